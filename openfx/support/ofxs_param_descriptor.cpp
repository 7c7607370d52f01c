/*
 * Describe-time setters for parameters: each writes one or more properties into the descriptor's
 * property set. Multi-component defaults are written one element per index, and enum settings are
 * stored as the strings the mapping functions return.
 */
#include "ofxs_param_descriptor.h"

namespace OFX {

ParamDescriptor::ParamDescriptor(const std::string& name, const std::string& type, OfxPropertySetHandle props)
    : name_(name), type_(type), props_(props)
{}

void ParamDescriptor::setLabel(const std::string& label)
{
    props_.propSetString(kOfxPropLabel, label);
}

// Sets all three label lengths in one call, while setLabel writes only the main label.
void ParamDescriptor::setLabels(const std::string& label, const std::string& shortLabel,
                                const std::string& longLabel)
{
    props_.propSetString(kOfxPropLabel, label);
    props_.propSetString(kOfxPropShortLabel, shortLabel);
    props_.propSetString(kOfxPropLongLabel, longLabel);
}

void ParamDescriptor::setHint(const std::string& hint)
{
    props_.propSetString(kOfxParamPropHint, hint);
}
void ParamDescriptor::setIsSecret(bool secret)
{
    props_.propSetInt(kOfxParamPropSecret, secret ? 1 : 0);
}
void ParamDescriptor::setEnabled(bool enabled)
{
    props_.propSetInt(kOfxParamPropEnabled, enabled ? 1 : 0);
}

// Links a parameter to its group only by the group's name string.
void ParamDescriptor::setParent(const GroupParamDescriptor& parent)
{
    props_.propSetString(kOfxParamPropParent, parent.getName());
}

void GroupParamDescriptor::setOpen(bool open)
{
    props_.propSetInt(kOfxParamPropGroupOpen, open ? 1 : 0);
}

// Components go to indices 0, 1 and 2 of the default property, in r, g, b order; the RGBA setter
// adds a at index 3.
void RGBParamDescriptor::setDefault(double r, double g, double b)
{
    props_.propSetDouble(kOfxParamPropDefault, r, 0);
    props_.propSetDouble(kOfxParamPropDefault, g, 1);
    props_.propSetDouble(kOfxParamPropDefault, b, 2);
}

void RGBAParamDescriptor::setDefault(double r, double g, double b, double a)
{
    props_.propSetDouble(kOfxParamPropDefault, r, 0);
    props_.propSetDouble(kOfxParamPropDefault, g, 1);
    props_.propSetDouble(kOfxParamPropDefault, b, 2);
    props_.propSetDouble(kOfxParamPropDefault, a, 3);
}

void IntParamDescriptor::setDefault(int v)
{
    props_.propSetInt(kOfxParamPropDefault, v);
}

void IntParamDescriptor::setRange(int min, int max)
{
    props_.propSetInt(kOfxParamPropMin, min);
    props_.propSetInt(kOfxParamPropMax, max);
}

void IntParamDescriptor::setDisplayRange(int min, int max)
{
    props_.propSetInt(kOfxParamPropDisplayMin, min);
    props_.propSetInt(kOfxParamPropDisplayMax, max);
}

void DoubleParamDescriptor::setDefault(double v)
{
    props_.propSetDouble(kOfxParamPropDefault, v);
}

void DoubleParamDescriptor::setRange(double min, double max)
{
    props_.propSetDouble(kOfxParamPropMin, min);
    props_.propSetDouble(kOfxParamPropMax, max);
}

void DoubleParamDescriptor::setDisplayRange(double min, double max)
{
    props_.propSetDouble(kOfxParamPropDisplayMin, min);
    props_.propSetDouble(kOfxParamPropDisplayMax, max);
}

// Stored as the string that mapDoubleTypeEnumToString returns, not as a number.
void DoubleParamDescriptor::setDoubleType(DoubleTypeEnum type)
{
    props_.propSetString(kOfxParamPropDoubleType, mapDoubleTypeEnumToString(type));
}

void DoubleParamDescriptor::setDigits(int digits)
{
    props_.propSetInt(kOfxParamPropDigits, digits);
}
void DoubleParamDescriptor::setIncrement(double increment)
{
    props_.propSetDouble(kOfxParamPropIncrement, increment);
}

void Double2DParamDescriptor::setDefault(double x, double y)
{
    props_.propSetDouble(kOfxParamPropDefault, x, 0);
    props_.propSetDouble(kOfxParamPropDefault, y, 1);
}

void Double2DParamDescriptor::setDoubleType(DoubleTypeEnum type)
{
    props_.propSetString(kOfxParamPropDoubleType, mapDoubleTypeEnumToString(type));
}

void Double2DParamDescriptor::setDefaultCoordinateSystem(CoordinateSystemEnum system)
{
    props_.propSetString(kOfxParamPropDefaultCoordinateSystem, mapCoordinateSystemEnumToString(system));
}

// Booleans are stored as the integer 1 or 0.
void BooleanParamDescriptor::setDefault(bool v)
{
    props_.propSetInt(kOfxParamPropDefault, v ? 1 : 0);
}

// Writes at index getNOptions(), the first index past the current options, so with two options the
// new label goes to index 2.
void ChoiceParamDescriptor::appendOption(const std::string& label)
{
    props_.propSetString(kOfxParamPropChoiceOption, label, getNOptions());
}

int ChoiceParamDescriptor::getNOptions() const
{
    return props_.propGetDimension(kOfxParamPropChoiceOption);
}

// The default is an option index counted from 0 in appendOption order.
void ChoiceParamDescriptor::setDefault(int index)
{
    props_.propSetInt(kOfxParamPropDefault, index);
}

} // namespace OFX
