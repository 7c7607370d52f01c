/*
 * Implements PropertySet by forwarding each call to the host's property suite with the wrapped
 * handle, the property name and, where given, the value index. Every call's status goes through
 * check, so any result other than kOfxStatOK throws instead of returning a partly filled value.
 * Getters copy the value out before returning.
 */
#include "ofxs_property_set.h"

#include "ofxs_exception.h"
#include "ofxs_suites.h"

namespace OFX {
namespace {

// Builds the exception text from the call and the property name; for example, a failed propSetInt
// on "size" gives "propSetInt 'size'".
void check(OfxStatus status, const char* call, const std::string& name)
{
    if (status != kOfxStatOK) throwSuiteStatusException(status, std::string(call) + " '" + name + "'");
}

} // namespace

void PropertySet::propSetPointer(const std::string& name, void* value, int index)
{
    // The suite takes the index before the value, the reverse of this method's parameter order.
    check(Private::propertySuite().propSetPointer(handle_, name.c_str(), index, value), "propSetPointer",
          name);
}

void PropertySet::propSetString(const std::string& name, const std::string& value, int index)
{
    check(Private::propertySuite().propSetString(handle_, name.c_str(), index, value.c_str()),
          "propSetString", name);
}

void PropertySet::propSetDouble(const std::string& name, double value, int index)
{
    check(Private::propertySuite().propSetDouble(handle_, name.c_str(), index, value), "propSetDouble", name);
}

void PropertySet::propSetInt(const std::string& name, int value, int index)
{
    check(Private::propertySuite().propSetInt(handle_, name.c_str(), index, value), "propSetInt", name);
}

void* PropertySet::propGetPointer(const std::string& name, int index) const
{
    // Set before the call so the result is defined even if the suite reports success without
    // writing the output.
    void* value = nullptr;
    check(Private::propertySuite().propGetPointer(handle_, name.c_str(), index, &value), "propGetPointer",
          name);
    return value;
}

std::string PropertySet::propGetString(const std::string& name, int index) const
{
    char* value = nullptr;
    check(Private::propertySuite().propGetString(handle_, name.c_str(), index, &value), "propGetString",
          name);
    // A null string pointer from the host becomes an empty string. Otherwise the characters are
    // copied at once, because the host owns that storage.
    return value ? std::string(value) : std::string();
}

double PropertySet::propGetDouble(const std::string& name, int index) const
{
    double value = 0;
    check(Private::propertySuite().propGetDouble(handle_, name.c_str(), index, &value), "propGetDouble",
          name);
    return value;
}

int PropertySet::propGetInt(const std::string& name, int index) const
{
    int value = 0;
    check(Private::propertySuite().propGetInt(handle_, name.c_str(), index, &value), "propGetInt", name);
    return value;
}

// Gives the number of values the property holds, which is the valid range of index for the getters
// above.
int PropertySet::propGetDimension(const std::string& name) const
{
    int count = 0;
    check(Private::propertySuite().propGetDimension(handle_, name.c_str(), &count), "propGetDimension", name);
    return count;
}

// Failures throw like any other call.
void PropertySet::propReset(const std::string& name)
{
    check(Private::propertySuite().propReset(handle_, name.c_str()), "propReset", name);
}

} // namespace OFX
