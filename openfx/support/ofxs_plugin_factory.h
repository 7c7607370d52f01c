#pragma once
// Plug-in factories and the registration hook. The program defines OFX::Plugin::getPluginIDs; the
// support layer calls it once, on the first call of either exported entry point, and reports the
// factories it appended as the library's plug-ins.

#include <string>
#include <vector>

#include "ofx_core.h"
#include "ofx_image_effect.h"
#include "ofxs_enums.h"

namespace OFX {

class ImageEffect;
class ImageEffectDescriptor;

class PluginFactory {
public:
    virtual ~PluginFactory() = default;
    virtual void load() {}
    virtual void unload() {}
    virtual void describe(ImageEffectDescriptor& descriptor) = 0;
    virtual void describeInContext(ImageEffectDescriptor& descriptor, ContextEnum context) = 0;
    virtual ImageEffect* createInstance(OfxImageEffectHandle handle, ContextEnum context) = 0;
    virtual const std::string& getID() const = 0;
    virtual const std::string& getUID() const = 0;
    virtual unsigned int getMajorVersion() const = 0;
    virtual unsigned int getMinorVersion() const = 0;
    virtual OfxPluginEntryPoint* getMainEntry() const = 0;
};

using PluginFactoryArray = std::vector<PluginFactory*>;

namespace Private {
// Routes one action of the host to `factory` and its instances; never throws.
OfxStatus mainEntry(PluginFactory* factory, const char* action, const void* handle,
                    OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs);
} // namespace Private

// The factory of the effect type T. Each T has one factory object at a time; its main entry routes
// to that object.
template <class T>
class PluginFactoryHelper : public PluginFactory {
public:
    PluginFactoryHelper(const std::string& id, unsigned int majorVersion, unsigned int minorVersion)
        : id_(id),
          uid_(id + "." + std::to_string(majorVersion) + "." + std::to_string(minorVersion)),
          major_(majorVersion),
          minor_(minorVersion)
    {
        instance() = this;
    }
    ~PluginFactoryHelper() override
    {
        if (instance() == this) instance() = nullptr;
    }

    const std::string& getID() const override { return id_; }
    const std::string& getUID() const override { return uid_; }
    unsigned int getMajorVersion() const override { return major_; }
    unsigned int getMinorVersion() const override { return minor_; }
    OfxPluginEntryPoint* getMainEntry() const override { return &mainEntry; }

private:
    static PluginFactory*& instance()
    {
        static PluginFactory* factory = nullptr;
        return factory;
    }
    static OfxStatus mainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                               OfxPropertySetHandle outArgs)
    {
        return Private::mainEntry(instance(), action, handle, inArgs, outArgs);
    }

    std::string id_;
    std::string uid_;
    unsigned int major_;
    unsigned int minor_;
};

namespace Plugin {
// Defined by the program: append the library's factories to `ids`.
void getPluginIDs(PluginFactoryArray& ids);
} // namespace Plugin

} // namespace OFX
