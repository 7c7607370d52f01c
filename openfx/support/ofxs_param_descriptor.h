/*
 * Declares the descriptors a plug-in fills in while describing its parameters. Each descriptor
 * holds its parameter's name, its type string and a PropertySet over the host's property handle.
 * Subclasses add setters for one kind of parameter, such as defaults, ranges, options or
 * coordinate systems. Descriptors cannot be copied, so callers pass them around by pointer or
 * reference. setParent nests one parameter under a group descriptor.
 */
#pragma once
// Parameter descriptors: what a plug-in declares about its parameters in the describe actions.

#include <string>

#include "ofx_param.h"
#include "ofxs_enums.h"
#include "ofxs_property_set.h"

namespace OFX {

// Forward declared because ParamDescriptor::setParent refers to the group type before it is
// defined below.
class GroupParamDescriptor;

class ParamDescriptor {
public:
    ParamDescriptor(const std::string& name, const std::string& type, OfxPropertySetHandle props);
    virtual ~ParamDescriptor() = default;
    // Copying is deleted, so each descriptor stays a single object and the describe code passes
    // them around as pointers.
    ParamDescriptor(const ParamDescriptor&) = delete;
    ParamDescriptor& operator=(const ParamDescriptor&) = delete;

    const std::string& getName() const { return name_; }
    const std::string& getType() const { return type_; }
    // Returns a mutable reference so callers can set properties that have no setter, as
    // declare_parameters does for a Fusion-only tag.
    PropertySet& getPropertySet() { return props_; }

    void setLabel(const std::string& label);
    void setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel);
    void setHint(const std::string& hint);
    void setIsSecret(bool secret);
    void setEnabled(bool enabled);
    void setParent(const GroupParamDescriptor& parent);

protected:
    std::string name_;
    std::string type_;
    // Wraps the handle given to the constructor; every setter of the subclasses can reach the host
    // through it.
    PropertySet props_;
};

// The only type setParent accepts, so only groups can hold other parameters.
class GroupParamDescriptor : public ParamDescriptor {
public:
    using ParamDescriptor::ParamDescriptor;
    void setOpen(bool open);
};

class PushButtonParamDescriptor : public ParamDescriptor {
public:
    using ParamDescriptor::ParamDescriptor;
};

class RGBParamDescriptor : public ParamDescriptor {
public:
    using ParamDescriptor::ParamDescriptor;
    void setDefault(double r, double g, double b);
};

class RGBAParamDescriptor : public ParamDescriptor {
public:
    using ParamDescriptor::ParamDescriptor;
    void setDefault(double r, double g, double b, double a);
};

class IntParamDescriptor : public ParamDescriptor {
public:
    using ParamDescriptor::ParamDescriptor;
    void setDefault(int v);
    void setRange(int min, int max);
    void setDisplayRange(int min, int max);
};

class DoubleParamDescriptor : public ParamDescriptor {
public:
    using ParamDescriptor::ParamDescriptor;
    void setDefault(double v);
    void setRange(double min, double max);
    void setDisplayRange(double min, double max);
    void setDoubleType(DoubleTypeEnum type);
    void setDigits(int digits);
    void setIncrement(double increment);
};

class Double2DParamDescriptor : public ParamDescriptor {
public:
    using ParamDescriptor::ParamDescriptor;
    void setDefault(double x, double y);
    void setDoubleType(DoubleTypeEnum type);
    void setDefaultCoordinateSystem(CoordinateSystemEnum system);
};

class BooleanParamDescriptor : public ParamDescriptor {
public:
    using ParamDescriptor::ParamDescriptor;
    void setDefault(bool v);
};

class ChoiceParamDescriptor : public ParamDescriptor {
public:
    using ParamDescriptor::ParamDescriptor;
    // Options are numbered in the order they are appended, and setDefault takes one of those
    // numbers, so the options are appended first.
    void appendOption(const std::string& label);
    int getNOptions() const;
    void setDefault(int index);
};

} // namespace OFX
