/*
 * Declares the parameter classes an effect instance uses. Param holds the name, type, host handle
 * and property set, and each subclass adds value access typed to its kind. The integer and double
 * classes come from one template, and the 2-D and colour classes take one argument per component.
 */
#pragma once
// Parameter instances of an effect instance: typed reads and writes through the parameter suite.
// getValue reads the current value (for instance-changed actions); getValueAtTime is the render-path read.

#include <string>

#include "ofx_param.h"
#include "ofxs_property_set.h"

namespace OFX {

// Copying is deleted so each object keeps its one host handle and property set; the virtual
// destructor allows deletion through a Param pointer.
class Param {
public:
    Param(const std::string& name, const std::string& type, OfxParamHandle handle);
    virtual ~Param() = default;
    Param(const Param&) = delete;
    Param& operator=(const Param&) = delete;

    const std::string& getName() const { return name_; }
    const std::string& getType() const { return type_; }
    OfxParamHandle getHandle() const { return handle_; }
    // Gives a non-const reference to the cached set, for properties this class has no accessor
    // for.
    PropertySet& getPropertySet() { return props_; }

    std::string getLabel() const;
    void setLabel(const std::string& label);
    bool getIsEnable() const;
    void setEnabled(bool enabled);
    bool getIsSecret() const;
    void setIsSecret(bool secret);

protected:
    std::string name_;
    std::string type_;
    OfxParamHandle handle_;
    // Fetched from the host in the constructor and used by every property accessor here and in the
    // subclasses.
    PropertySet props_;
};

// Adds nothing to Param, so only the shared label, enable and secret accessors apply;
// PushButtonParam below is the same.
class GroupParam : public Param {
public:
    using Param::Param;
};

class PushButtonParam : public Param {
public:
    using Param::Param;
};

// What integer and double parameters share: the value (current or at a time), the default and the two
// ranges, typed as the parameter's value. Built for int and double.
template <class T>
class Number_Param : public Param {
public:
    using Param::Param;
    void getValue(T& v) const;
    T getValue() const;
    void getValueAtTime(double t, T& v) const;
    T getValueAtTime(double t) const;
    void setValue(T v);
    void setValueAtTime(double t, T v);
    void getDefault(T& v) const;
    void getRange(T& min, T& max) const;
    void getDisplayRange(T& min, T& max) const;
    void setRange(T min, T max);
    void setDisplayRange(T min, T max);
};

class IntParam : public Number_Param<int> {
public:
    using Number_Param::Number_Param;
};

// Adds only the digits property; everything else comes from Number_Param<double>.
class DoubleParam : public Number_Param<double> {
public:
    using Number_Param::Number_Param;
    void setDigits(int digits);
};

class Double2DParam : public Param {
public:
    using Param::Param;
    void getValue(double& x, double& y) const;
    void getValueAtTime(double t, double& x, double& y) const;
    void setValue(double x, double y);
    void setValueAtTime(double t, double x, double y);
};

class RGBParam : public Param {
public:
    using Param::Param;
    void getValue(double& r, double& g, double& b) const;
    void getValueAtTime(double t, double& r, double& g, double& b) const;
    void setValue(double r, double g, double b);
    void setValueAtTime(double t, double r, double g, double b);
};

class RGBAParam : public Param {
public:
    using Param::Param;
    void getValue(double& r, double& g, double& b, double& a) const;
    void getValueAtTime(double t, double& r, double& g, double& b, double& a) const;
    void setValue(double r, double g, double b, double a);
    void setValueAtTime(double t, double r, double g, double b, double a);
};

// Exposes bool while the suite calls carry the value as an int.
class BooleanParam : public Param {
public:
    using Param::Param;
    void getValue(bool& v) const;
    bool getValue() const;
    void getValueAtTime(double t, bool& v) const;
    bool getValueAtTime(double t) const;
    void setValue(bool v);
    void setValueAtTime(double t, bool v);
};

class ChoiceParam : public Param {
public:
    using Param::Param;
    void getValue(int& v) const;
    int getValue() const;
    void getValueAtTime(double t, int& v) const;
    int getValueAtTime(double t) const;
    void setValue(int v);
    void setValueAtTime(double t, int v);
    // The option count and labels both come from the choice-option property.
    int getNOptions() const;
    void getOption(int index, std::string& label) const;
};

} // namespace OFX
