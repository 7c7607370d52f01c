#include "ofxs_param.h"

#include "ofxs_exception.h"
#include "ofxs_suites.h"

namespace OFX {
namespace {

const OfxParameterSuiteV1& suite()
{
    return Private::parameterSuite();
}

OfxPropertySetHandle propertiesOf(OfxParamHandle handle)
{
    OfxPropertySetHandle props = nullptr;
    throwOnError(suite().paramGetPropertySet(handle, &props), "paramGetPropertySet");
    return props;
}

} // namespace

Param::Param(const std::string& name, const std::string& type, OfxParamHandle handle)
    : name_(name), type_(type), handle_(handle), props_(propertiesOf(handle))
{}

std::string Param::getLabel() const
{
    return props_.propGetString(kOfxPropLabel);
}
void Param::setLabel(const std::string& label)
{
    props_.propSetString(kOfxPropLabel, label);
}
bool Param::getIsEnable() const
{
    return props_.propGetInt(kOfxParamPropEnabled) != 0;
}
void Param::setEnabled(bool enabled)
{
    props_.propSetInt(kOfxParamPropEnabled, enabled ? 1 : 0);
}
bool Param::getIsSecret() const
{
    return props_.propGetInt(kOfxParamPropSecret) != 0;
}
void Param::setIsSecret(bool secret)
{
    props_.propSetInt(kOfxParamPropSecret, secret ? 1 : 0);
}

// Integer ---------------------------------------------------------------------------------------
void IntParam::getValue(int& v) const
{
    throwOnError(suite().paramGetValue(handle_, &v), "paramGetValue");
}
int IntParam::getValue() const
{
    int v = 0;
    getValue(v);
    return v;
}
void IntParam::getValueAtTime(double t, int& v) const
{
    throwOnError(suite().paramGetValueAtTime(handle_, t, &v), "paramGetValueAtTime");
}
int IntParam::getValueAtTime(double t) const
{
    int v = 0;
    getValueAtTime(t, v);
    return v;
}
void IntParam::setValue(int v)
{
    throwOnError(suite().paramSetValue(handle_, v), "paramSetValue");
}
void IntParam::setValueAtTime(double t, int v)
{
    throwOnError(suite().paramSetValueAtTime(handle_, t, v), "paramSetValueAtTime");
}
void IntParam::getDefault(int& v) const
{
    v = props_.propGetInt(kOfxParamPropDefault);
}
void IntParam::getRange(int& min, int& max) const
{
    min = props_.propGetInt(kOfxParamPropMin);
    max = props_.propGetInt(kOfxParamPropMax);
}
void IntParam::getDisplayRange(int& min, int& max) const
{
    min = props_.propGetInt(kOfxParamPropDisplayMin);
    max = props_.propGetInt(kOfxParamPropDisplayMax);
}
void IntParam::setRange(int min, int max)
{
    props_.propSetInt(kOfxParamPropMin, min);
    props_.propSetInt(kOfxParamPropMax, max);
}
void IntParam::setDisplayRange(int min, int max)
{
    props_.propSetInt(kOfxParamPropDisplayMin, min);
    props_.propSetInt(kOfxParamPropDisplayMax, max);
}

// Double ----------------------------------------------------------------------------------------
void DoubleParam::getValue(double& v) const
{
    throwOnError(suite().paramGetValue(handle_, &v), "paramGetValue");
}
double DoubleParam::getValue() const
{
    double v = 0;
    getValue(v);
    return v;
}
void DoubleParam::getValueAtTime(double t, double& v) const
{
    throwOnError(suite().paramGetValueAtTime(handle_, t, &v), "paramGetValueAtTime");
}
double DoubleParam::getValueAtTime(double t) const
{
    double v = 0;
    getValueAtTime(t, v);
    return v;
}
void DoubleParam::setValue(double v)
{
    throwOnError(suite().paramSetValue(handle_, v), "paramSetValue");
}
void DoubleParam::setValueAtTime(double t, double v)
{
    throwOnError(suite().paramSetValueAtTime(handle_, t, v), "paramSetValueAtTime");
}
void DoubleParam::getDefault(double& v) const
{
    v = props_.propGetDouble(kOfxParamPropDefault);
}
void DoubleParam::getRange(double& min, double& max) const
{
    min = props_.propGetDouble(kOfxParamPropMin);
    max = props_.propGetDouble(kOfxParamPropMax);
}
void DoubleParam::getDisplayRange(double& min, double& max) const
{
    min = props_.propGetDouble(kOfxParamPropDisplayMin);
    max = props_.propGetDouble(kOfxParamPropDisplayMax);
}
void DoubleParam::setRange(double min, double max)
{
    props_.propSetDouble(kOfxParamPropMin, min);
    props_.propSetDouble(kOfxParamPropMax, max);
}
void DoubleParam::setDisplayRange(double min, double max)
{
    props_.propSetDouble(kOfxParamPropDisplayMin, min);
    props_.propSetDouble(kOfxParamPropDisplayMax, max);
}
void DoubleParam::setDigits(int digits)
{
    props_.propSetInt(kOfxParamPropDigits, digits);
}

// Double 2-D ------------------------------------------------------------------------------------
void Double2DParam::getValue(double& x, double& y) const
{
    throwOnError(suite().paramGetValue(handle_, &x, &y), "paramGetValue");
}
void Double2DParam::getValueAtTime(double t, double& x, double& y) const
{
    throwOnError(suite().paramGetValueAtTime(handle_, t, &x, &y), "paramGetValueAtTime");
}
void Double2DParam::setValue(double x, double y)
{
    throwOnError(suite().paramSetValue(handle_, x, y), "paramSetValue");
}
void Double2DParam::setValueAtTime(double t, double x, double y)
{
    throwOnError(suite().paramSetValueAtTime(handle_, t, x, y), "paramSetValueAtTime");
}

// Colours ---------------------------------------------------------------------------------------
void RGBParam::getValue(double& r, double& g, double& b) const
{
    throwOnError(suite().paramGetValue(handle_, &r, &g, &b), "paramGetValue");
}
void RGBParam::getValueAtTime(double t, double& r, double& g, double& b) const
{
    throwOnError(suite().paramGetValueAtTime(handle_, t, &r, &g, &b), "paramGetValueAtTime");
}
void RGBParam::setValue(double r, double g, double b)
{
    throwOnError(suite().paramSetValue(handle_, r, g, b), "paramSetValue");
}
void RGBParam::setValueAtTime(double t, double r, double g, double b)
{
    throwOnError(suite().paramSetValueAtTime(handle_, t, r, g, b), "paramSetValueAtTime");
}
void RGBAParam::getValue(double& r, double& g, double& b, double& a) const
{
    throwOnError(suite().paramGetValue(handle_, &r, &g, &b, &a), "paramGetValue");
}
void RGBAParam::getValueAtTime(double t, double& r, double& g, double& b, double& a) const
{
    throwOnError(suite().paramGetValueAtTime(handle_, t, &r, &g, &b, &a), "paramGetValueAtTime");
}
void RGBAParam::setValue(double r, double g, double b, double a)
{
    throwOnError(suite().paramSetValue(handle_, r, g, b, a), "paramSetValue");
}
void RGBAParam::setValueAtTime(double t, double r, double g, double b, double a)
{
    throwOnError(suite().paramSetValueAtTime(handle_, t, r, g, b, a), "paramSetValueAtTime");
}

// Boolean ---------------------------------------------------------------------------------------
void BooleanParam::getValue(bool& v) const
{
    int i = 0;
    throwOnError(suite().paramGetValue(handle_, &i), "paramGetValue");
    v = i != 0;
}
bool BooleanParam::getValue() const
{
    bool v = false;
    getValue(v);
    return v;
}
void BooleanParam::getValueAtTime(double t, bool& v) const
{
    int i = 0;
    throwOnError(suite().paramGetValueAtTime(handle_, t, &i), "paramGetValueAtTime");
    v = i != 0;
}
bool BooleanParam::getValueAtTime(double t) const
{
    bool v = false;
    getValueAtTime(t, v);
    return v;
}
void BooleanParam::setValue(bool v)
{
    throwOnError(suite().paramSetValue(handle_, v ? 1 : 0), "paramSetValue");
}
void BooleanParam::setValueAtTime(double t, bool v)
{
    throwOnError(suite().paramSetValueAtTime(handle_, t, v ? 1 : 0), "paramSetValueAtTime");
}

// Choice ----------------------------------------------------------------------------------------
void ChoiceParam::getValue(int& v) const
{
    throwOnError(suite().paramGetValue(handle_, &v), "paramGetValue");
}
int ChoiceParam::getValue() const
{
    int v = 0;
    getValue(v);
    return v;
}
void ChoiceParam::getValueAtTime(double t, int& v) const
{
    throwOnError(suite().paramGetValueAtTime(handle_, t, &v), "paramGetValueAtTime");
}
int ChoiceParam::getValueAtTime(double t) const
{
    int v = 0;
    getValueAtTime(t, v);
    return v;
}
void ChoiceParam::setValue(int v)
{
    throwOnError(suite().paramSetValue(handle_, v), "paramSetValue");
}
void ChoiceParam::setValueAtTime(double t, int v)
{
    throwOnError(suite().paramSetValueAtTime(handle_, t, v), "paramSetValueAtTime");
}
int ChoiceParam::getNOptions() const
{
    return props_.propGetDimension(kOfxParamPropChoiceOption);
}
void ChoiceParam::getOption(int index, std::string& label) const
{
    label = props_.propGetString(kOfxParamPropChoiceOption, index);
}

} // namespace OFX
