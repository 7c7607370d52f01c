#pragma once
// The library's one OpenFX plug-in factory: describes the effect, declares its clips and parameters,
// and creates instances.

#include "base/plugin_description.h"
#include "ofxs_image_effect.h"
#include "ofxs_plugin_factory.h"

namespace kv {

class Plugin_Factory_OFX : public OFX::PluginFactoryHelper<Plugin_Factory_OFX> {
public:
    explicit Plugin_Factory_OFX(const Plugin_Description& description);

    void load() override {}
    void unload() override {}
    void describe(OFX::ImageEffectDescriptor& descriptor) override;
    void describeInContext(OFX::ImageEffectDescriptor& descriptor, OFX::ContextEnum context) override;
    OFX::ImageEffect* createInstance(OfxImageEffectHandle handle, OFX::ContextEnum context) override;

    const Plugin_Description& description() const { return description_; }

private:
    Plugin_Description description_;
};

} // namespace kv
