/*
 * Typed wrappers over a host parameter. Values go through the parameter suite's variadic get and
 * set calls, while labels, flags, defaults and ranges go through the parameter's property set,
 * which the constructor fetches once. throwOnError turns every suite failure into an exception.
 * Integer and double parameters share one template, built for int and double below. The 2-D,
 * colour, boolean and choice classes pass one pointer or value per component, in order.
 */
#include "ofxs_param.h"

#include "ofxs_exception.h"
#include "ofxs_suites.h"

#include <type_traits>

namespace OFX {
namespace {

// Throws when the host gave no parameter suite, so a missing suite shows up as an exception
// instead of a null call.
const OfxParameterSuiteV1& suite()
{
    return Private::parameterSuite();
}

// Throws on a handle the host rejects, which makes the Param constructor throw too.
OfxPropertySetHandle propertiesOf(OfxParamHandle handle)
{
    OfxPropertySetHandle props = nullptr;
    throwOnError(suite().paramGetPropertySet(handle, &props), "paramGetPropertySet");
    return props;
}

} // namespace

// props_ comes from the host at construction, so later property reads and writes need no further
// lookup of the property set.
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
// Any nonzero enabled value counts as enabled; the setters write only 0 or 1.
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

// Integer and double ---------------------------------------------------------------------------
namespace {

// A number property typed as the parameter's value.
template <class T>
T getNumber(const PropertySet& props, const char* name)
{
    // Chosen at compile time, so an int parameter always uses the int accessor and a double
    // parameter the double one.
    if constexpr (std::is_same_v<T, int>)
        return props.propGetInt(name);
    else
        return props.propGetDouble(name);
}

// Write counterpart of getNumber, choosing propSetInt or propSetDouble from T.
template <class T>
void setNumber(PropertySet& props, const char* name, T value)
{
    if constexpr (std::is_same_v<T, int>)
        props.propSetInt(name, value);
    else
        props.propSetDouble(name, value);
}

} // namespace

// The suite's get call is variadic, so &v must point to the type the host fills, int for integer
// and double for double parameters; T fixes that.
template <class T>
void Number_Param<T>::getValue(T& v) const
{
    throwOnError(suite().paramGetValue(handle_, &v), "paramGetValue");
}
// Value-returning form of the reference overload; on a suite failure it throws before returning
// anything.
template <class T>
T Number_Param<T>::getValue() const
{
    T v = 0;
    getValue(v);
    return v;
}
template <class T>
void Number_Param<T>::getValueAtTime(double t, T& v) const
{
    throwOnError(suite().paramGetValueAtTime(handle_, t, &v), "paramGetValueAtTime");
}
template <class T>
T Number_Param<T>::getValueAtTime(double t) const
{
    T v = 0;
    getValueAtTime(t, v);
    return v;
}
// v passes through the variadic call as an int or a double, the same type getValue reads back.
template <class T>
void Number_Param<T>::setValue(T v)
{
    throwOnError(suite().paramSetValue(handle_, v), "paramSetValue");
}
template <class T>
void Number_Param<T>::setValueAtTime(double t, T v)
{
    throwOnError(suite().paramSetValueAtTime(handle_, t, v), "paramSetValueAtTime");
}
// Reads the default from the property set, not through the suite.
template <class T>
void Number_Param<T>::getDefault(T& v) const
{
    v = getNumber<T>(props_, kOfxParamPropDefault);
}
template <class T>
void Number_Param<T>::getRange(T& min, T& max) const
{
    min = getNumber<T>(props_, kOfxParamPropMin);
    max = getNumber<T>(props_, kOfxParamPropMax);
}
template <class T>
void Number_Param<T>::getDisplayRange(T& min, T& max) const
{
    min = getNumber<T>(props_, kOfxParamPropDisplayMin);
    max = getNumber<T>(props_, kOfxParamPropDisplayMax);
}
template <class T>
void Number_Param<T>::setRange(T min, T max)
{
    setNumber(props_, kOfxParamPropMin, min);
    setNumber(props_, kOfxParamPropMax, max);
}
template <class T>
void Number_Param<T>::setDisplayRange(T min, T max)
{
    setNumber(props_, kOfxParamPropDisplayMin, min);
    setNumber(props_, kOfxParamPropDisplayMax, max);
}

// Member definitions live only in this file, so these explicit instantiations make
// Number_Param<int> and Number_Param<double> usable from other files.
template class Number_Param<int>;
template class Number_Param<double>;

void DoubleParam::setDigits(int digits)
{
    props_.propSetInt(kOfxParamPropDigits, digits);
}

// Double 2-D ------------------------------------------------------------------------------------
void Double2DParam::getValue(double& x, double& y) const
{
    // Passes two double pointers in x, y order.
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
    // Components are passed in r, g, b order, and the RGBA methods add a as the fourth.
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
    // Boolean values travel through the suite as int, so the value is read into an int and any
    // nonzero value is true.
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
    // bool is written as 1 or 0 so the variadic argument is an int.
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
// The option count is the dimension of the choice-option property; getOption reads element index,
// from 0 to count minus 1.
int ChoiceParam::getNOptions() const
{
    return props_.propGetDimension(kOfxParamPropChoiceOption);
}
void ChoiceParam::getOption(int index, std::string& label) const
{
    label = props_.propGetString(kOfxParamPropChoiceOption, index);
}

} // namespace OFX
