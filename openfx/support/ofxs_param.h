#pragma once
// Parameter instances of an effect instance: typed reads and writes through the parameter suite.
// getValue reads the current value (for instance-changed actions); getValueAtTime is the render-path read.

#include <string>

#include "ofx_param.h"
#include "ofxs_property_set.h"

namespace OFX {

class Param {
public:
    Param(const std::string& name, const std::string& type, OfxParamHandle handle);
    virtual ~Param() = default;
    Param(const Param&) = delete;
    Param& operator=(const Param&) = delete;

    const std::string& getName() const { return name_; }
    const std::string& getType() const { return type_; }
    OfxParamHandle getHandle() const { return handle_; }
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
    PropertySet props_;
};

class GroupParam : public Param {
public:
    using Param::Param;
};

class PushButtonParam : public Param {
public:
    using Param::Param;
};

class IntParam : public Param {
public:
    using Param::Param;
    void getValue(int& v) const;
    int getValue() const;
    void getValueAtTime(double t, int& v) const;
    int getValueAtTime(double t) const;
    void setValue(int v);
    void setValueAtTime(double t, int v);
    void getDefault(int& v) const;
    void getRange(int& min, int& max) const;
    void getDisplayRange(int& min, int& max) const;
    void setRange(int min, int max);
    void setDisplayRange(int min, int max);
};

class DoubleParam : public Param {
public:
    using Param::Param;
    void getValue(double& v) const;
    double getValue() const;
    void getValueAtTime(double t, double& v) const;
    double getValueAtTime(double t) const;
    void setValue(double v);
    void setValueAtTime(double t, double v);
    void getDefault(double& v) const;
    void getRange(double& min, double& max) const;
    void getDisplayRange(double& min, double& max) const;
    void setRange(double min, double max);
    void setDisplayRange(double min, double max);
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
    int getNOptions() const;
    void getOption(int index, std::string& label) const;
};

} // namespace OFX
