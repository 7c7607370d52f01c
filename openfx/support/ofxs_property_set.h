#pragma once
// A property set of the host seen through the property suite. Every failed call throws (see
// ofxs_exception.h); strings are copied out at once, since the host owns them.

#include <string>

#include "ofx_core.h"

namespace OFX {

class PropertySet {
public:
    explicit PropertySet(OfxPropertySetHandle handle = nullptr) : handle_(handle) {}

    OfxPropertySetHandle propSetHandle() const { return handle_; }
    void propSetHandle(OfxPropertySetHandle handle) { handle_ = handle; }

    void propSetPointer(const std::string& name, void* value, int index = 0);
    void propSetString(const std::string& name, const std::string& value, int index = 0);
    void propSetDouble(const std::string& name, double value, int index = 0);
    void propSetInt(const std::string& name, int value, int index = 0);

    void* propGetPointer(const std::string& name, int index = 0) const;
    std::string propGetString(const std::string& name, int index = 0) const;
    double propGetDouble(const std::string& name, int index = 0) const;
    int propGetInt(const std::string& name, int index = 0) const;

    int propGetDimension(const std::string& name) const;
    void propReset(const std::string& name);

private:
    OfxPropertySetHandle handle_;
};

} // namespace OFX
