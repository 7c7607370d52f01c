/*
 * Registers the library's single OpenFX plug-in with the host. getPluginIDs hands over one static
 * factory built from plugin_description(). describe sets the effect's labels, version, contexts
 * and bit depths. describeInContext defines RGBA source and output clips and declares the
 * parameters from a plug-in object made only for that. createInstance builds a Plugin_OFX whose
 * Plugin has its parameters bound to that instance, so create_plugin runs once per context
 * description and once per instance.
 */
#include "base/openfx/plugin_factory_ofx.h"

#include <memory>

#include "base/openfx/ofx_declare_parameters.h"
#include "base/openfx/ofx_host_context.h"
#include "base/openfx/ofx_parameter_factory.h"
#include "base/openfx/plugin_ofx.h"
#include "base/plugin.h"
#include "base/void_parameter.h"

namespace kv {

// Only the first two version components reach the helper, as major and minor.
Plugin_Factory_OFX::Plugin_Factory_OFX(const Plugin_Description& description)
    : PluginFactoryHelper<Plugin_Factory_OFX>(description.identifier, description.version[0],
                                              description.version[1]),
      description_(description)
{}

void Plugin_Factory_OFX::describe(OFX::ImageEffectDescriptor& descriptor)
{
    // Read afresh from plugin_description(), the same call getPluginIDs builds the factory from,
    // rather than from description_.
    const Plugin_Description& d = plugin_description();
    descriptor.setLabels(d.label, d.label, d.label);
    descriptor.setPluginGrouping(d.grouping);
    descriptor.setVersion(static_cast<int>(d.version[0]), static_cast<int>(d.version[1]),
                          static_cast<int>(d.version[2]), 0, "");
    descriptor.setPluginDescription(d.description);
    descriptor.addSupportedContext(OFX::eContextFilter);
    descriptor.addSupportedContext(OFX::eContextGeneral);
    descriptor.addSupportedBitDepth(OFX::eBitDepthUByte);
    descriptor.addSupportedBitDepth(OFX::eBitDepthUShort);
    descriptor.addSupportedBitDepth(OFX::eBitDepthFloat);
    // One render at a time per instance, and the effect does its own threading instead of the
    // host's frame threading.
    descriptor.setRenderThreadSafety(OFX::eRenderInstanceSafe);
    descriptor.setSingleInstance(true);
    descriptor.setHostFrameThreading(false);
    descriptor.setSupportsMultiResolution(true);
    // Without tiles or multiple pixel aspects and depths, each render gets whole images that share
    // one aspect and one depth.
    descriptor.setSupportsTiles(false);
    descriptor.setTemporalClipAccess(false);
    descriptor.setRenderTwiceAlways(false);
    descriptor.setSupportsMultipleClipPARs(false);
    descriptor.setSupportsMultipleClipDepths(false);
}

void Plugin_Factory_OFX::describeInContext(OFX::ImageEffectDescriptor& descriptor, OFX::ContextEnum)
{
    OFX::ClipDescriptor* source = descriptor.defineClip(source_clip_name());
    source->addSupportedComponent(OFX::ePixelComponentRGBA);
    source->setTemporalClipAccess(false);
    source->setSupportsTiles(false);
    source->setIsMask(false);
    source->setTemporalClipAccess(false);

    OFX::ClipDescriptor* output = descriptor.defineClip(output_clip_name());
    output->addSupportedComponent(OFX::ePixelComponentRGBA);
    output->setSupportsTiles(false);
    output->setIsMask(false);

    // The parameters come from a plug-in object whose parameters only carry their descriptions.
    Parameter_Factory_Void factory;
    std::unique_ptr<Plugin> plugin(create_plugin(factory));
    declare_parameters(plugin->parameters(), descriptor);
}

OFX::ImageEffect* Plugin_Factory_OFX::createInstance(OfxImageEffectHandle handle, OFX::ContextEnum)
{
    // Held by unique_ptr until the end, so an exception from create_plugin deletes the effect;
    // release hands ownership to the support library.
    auto effect = std::make_unique<Plugin_OFX>(handle);
    Parameter_Factory_OpenFX factory(effect.get());
    std::unique_ptr<Plugin> plugin(create_plugin(factory));
    effect->set_plugin(plugin);
    return effect.release();
}

} // namespace kv

// Referenced from the link line (src/CMakeLists.txt) so that this object, and the hook with it, is
// linked into every plug-in.
extern "C" void kv_openfx_registration_anchor() {}

namespace OFX {
namespace Plugin {

void getPluginIDs(PluginFactoryArray& ids)
{
    const kv::Plugin_Description description = kv::plugin_description();
    // Installed before the factory exists, on every call, while the static factory below is built
    // only once.
    kv::ofx::install_host_name_source();
    // Built from the first call's description; later calls push the same address, which stays
    // valid while the library is loaded.
    static kv::Plugin_Factory_OFX factory(description);
    ids.push_back(&factory);
}

} // namespace Plugin
} // namespace OFX
