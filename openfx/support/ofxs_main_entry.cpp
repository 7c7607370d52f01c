// The exported entry points and the routing of the host's actions to the factory and to the
// instance objects. Every exception stops here and becomes a status code.
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "ofx_api.h"
#include "ofxs_exception.h"
#include "ofxs_host_description.h"
#include "ofxs_image_effect.h"
#include "ofxs_plugin_factory.h"
#include "ofxs_suites.h"

namespace OFX {
namespace Private {

// One process-wide table of host suite pointers, built on first use; load fills it and every
// wrapper reads from it.
Suites& suites()
{
    static Suites s;
    return s;
}

// Each accessor throws Exception::Suite with kOfxStatErrMissingHostFeature when that suite was not
// fetched, and mainEntry turns this back into the same status code.
const OfxPropertySuiteV1& propertySuite()
{
    if (!suites().property) throw Exception::Suite(kOfxStatErrMissingHostFeature, "no property suite");
    return *suites().property;
}

const OfxImageEffectSuiteV1& imageEffectSuite()
{
    if (!suites().imageEffect) throw Exception::Suite(kOfxStatErrMissingHostFeature, "no image effect suite");
    return *suites().imageEffect;
}

const OfxParameterSuiteV1& parameterSuite()
{
    if (!suites().parameter) throw Exception::Suite(kOfxStatErrMissingHostFeature, "no parameter suite");
    return *suites().parameter;
}

namespace {

// Holds the host description that load builds; it is null until a load succeeds, and each later
// successful load replaces it.
std::unique_ptr<ImageEffectHostDescription>& hostDescription()
{
    static std::unique_ptr<ImageEffectHostDescription> description;
    return description;
}

// Factories and the OfxPlugin records the host reads, filled together in the same order.
struct Registry {
    PluginFactoryArray factories;
    std::vector<OfxPlugin> plugins;
};

// Installed as every plug-in's setHost, so all plug-ins share one host pointer; load needs it
// before it can fetch any suite.
void setHost(OfxHost* host)
{
    suites().host = host;
}

Registry& registry()
{
    static Registry r;
    static std::once_flag once;
    // call_once builds the list on the first call to either exported function, so the count and
    // the records the host reads come from the same list.
    std::call_once(once, [] {
        try {
            Plugin::getPluginIDs(r.factories);
            for (PluginFactory* f : r.factories) {
                OfxPlugin p{};
                p.pluginApi = kOfxImageEffectPluginApi;
                p.apiVersion = kOfxImageEffectPluginApiVersion;
                p.pluginIdentifier = f->getID().c_str();
                p.pluginVersionMajor = f->getMajorVersion();
                p.pluginVersionMinor = f->getMinorVersion();
                p.setHost = &setHost;
                p.mainEntry = f->getMainEntry();
                r.plugins.push_back(p);
            }
        } catch (...) {
            // A failed registration offers no plug-in rather than a half-built list.
            r.factories.clear();
            r.plugins.clear();
        }
    });
    return r;
}

// Reads one property element and returns fallback when the property call throws Exception::Suite,
// for example when the host lacks that property; other exceptions pass through.
template <class T>
T optional(const PropertySet& props, const char* name, T fallback, int index = 0)
{
    try {
        if constexpr (std::is_same_v<T, int>) return props.propGetInt(name, index);
        if constexpr (std::is_same_v<T, double>) return props.propGetDouble(name, index);
        if constexpr (std::is_same_v<T, std::string>) return props.propGetString(name, index);
    } catch (const Exception::Suite&) {}
    return fallback;
}

// Only the property, image effect and parameter suites are required; the memory, multi-thread and
// message suites may stay null after a successful load.
OfxStatus load()
{
    Suites& s = suites();
    if (!s.host || !s.host->fetchSuite) return kOfxStatErrMissingHostFeature;
    auto fetch = [&](const char* name, int version) {
        return s.host->fetchSuite(s.host->host, name, version);
    };
    s.property = static_cast<const OfxPropertySuiteV1*>(fetch(kOfxPropertySuite, 1));
    s.imageEffect = static_cast<const OfxImageEffectSuiteV1*>(fetch(kOfxImageEffectSuite, 1));
    s.parameter = static_cast<const OfxParameterSuiteV1*>(fetch(kOfxParameterSuite, 1));
    s.memory = static_cast<const OfxMemorySuiteV1*>(fetch(kOfxMemorySuite, 1));
    s.multiThread = static_cast<const OfxMultiThreadSuiteV1*>(fetch(kOfxMultiThreadSuite, 1));
    s.message = static_cast<const OfxMessageSuiteV1*>(fetch(kOfxMessageSuite, 1));
    if (!s.property || !s.imageEffect || !s.parameter) return kOfxStatErrMissingHostFeature;

    PropertySet props(s.host->host);
    auto description = std::make_unique<ImageEffectHostDescription>();
    description->hostName = optional<std::string>(props, kOfxPropName, "");
    description->hostLabel = optional<std::string>(props, kOfxPropLabel, "");
    // A missing version property leaves n at 0, so hostVersion stays empty; a version of dimension
    // 3 gives three entries, each 0 if its own read fails.
    int n = 0;
    try {
        n = props.propGetDimension(kOfxPropVersion);
    } catch (const Exception::Suite&) {}
    for (int i = 0; i < n; ++i)
        description->hostVersion.push_back(optional<int>(props, kOfxPropVersion, 0, i));
    description->isBackground = optional<int>(props, kOfxImageEffectHostPropIsBackground, 0) != 0;
    // Tiles and multi-resolution default to supported when the host omits them; the other
    // capabilities default to off.
    description->supportsTiles = optional<int>(props, kOfxImageEffectPropSupportsTiles, 1) != 0;
    description->supportsMultiResolution =
        optional<int>(props, kOfxImageEffectPropSupportsMultiResolution, 1) != 0;
    description->temporalClipAccess = optional<int>(props, kOfxImageEffectPropTemporalClipAccess, 0) != 0;
    description->supportsMultipleClipDepths =
        optional<int>(props, kOfxImageEffectPropSupportsMultipleClipDepths, 0) != 0;
    description->supportsMultipleClipPARs =
        optional<int>(props, kOfxImageEffectPropSupportsMultipleClipPARs, 0) != 0;
    // The description is built in a local and moved in only at the end, so a throw midway leaves
    // the previous description in place.
    hostDescription() = std::move(description);
    return kOfxStatOK;
}

// Recovers the effect object stored in the instance's property set at creation; the cast holds
// because create stores an ImageEffect* there.
ImageEffect* instanceOf(OfxImageEffectHandle handle)
{
    OfxPropertySetHandle props = nullptr;
    throwOnError(imageEffectSuite().getPropertySet(handle, &props), "getPropertySet");
    return static_cast<ImageEffect*>(PropertySet(props).propGetPointer(kOfxPropInstanceData));
}

OfxPointD renderScaleOf(const PropertySet& in)
{
    return {in.propGetDouble(kOfxImageEffectPropRenderScale, 0),
            in.propGetDouble(kOfxImageEffectPropRenderScale, 1)};
}

// Handles actions that need a live instance, reading typed arguments from inArgs; an unknown
// action returns kOfxStatReplyDefault so the host applies its own behaviour.
OfxStatus instanceAction(const std::string& action, ImageEffect& effect, OfxPropertySetHandle inArgs,
                         OfxPropertySetHandle outArgs)
{
    const PropertySet in(inArgs);
    PropertySet out(outArgs);
    if (action == kOfxImageEffectActionRender) {
        RenderArguments args;
        args.time = in.propGetDouble(kOfxPropTime);
        args.renderScale = renderScaleOf(in);
        args.renderWindow = {in.propGetInt(kOfxImageEffectPropRenderWindow, 0),
                             in.propGetInt(kOfxImageEffectPropRenderWindow, 1),
                             in.propGetInt(kOfxImageEffectPropRenderWindow, 2),
                             in.propGetInt(kOfxImageEffectPropRenderWindow, 3)};
        // The field property is optional; when it is absent, an empty string goes to the mapping.
        args.fieldToRender =
            mapFieldStringToEnum(optional<std::string>(in, kOfxImageEffectPropFieldToRender, ""));
        // Absent status flags read as 0, that is false.
        args.sequentialRenderStatus = optional<int>(in, kOfxImageEffectPropSequentialRenderStatus, 0) != 0;
        args.interactiveRenderStatus = optional<int>(in, kOfxImageEffectPropInteractiveRenderStatus, 0) != 0;
        args.renderQualityDraft = optional<int>(in, kOfxImageEffectPropRenderQualityDraft, 0) != 0;
        effect.render(args);
        return kOfxStatOK;
    }
    if (action == kOfxImageEffectActionGetRegionOfDefinition) {
        RegionOfDefinitionArguments args;
        args.time = in.propGetDouble(kOfxPropTime);
        args.renderScale = renderScaleOf(in);
        const char* name = kOfxImageEffectPropRegionOfDefinition;
        // Seeds rod with the host's default from outArgs, so the effect adjusts it instead of
        // building it; when the effect returns false nothing is written and the host keeps its
        // default.
        OfxRectD rod{out.propGetDouble(name, 0), out.propGetDouble(name, 1), out.propGetDouble(name, 2),
                     out.propGetDouble(name, 3)};
        if (!effect.getRegionOfDefinition(args, rod)) return kOfxStatReplyDefault;
        out.propSetDouble(name, rod.x1, 0);
        out.propSetDouble(name, rod.y1, 1);
        out.propSetDouble(name, rod.x2, 2);
        out.propSetDouble(name, rod.y2, 3);
        return kOfxStatOK;
    }
    if (action == kOfxImageEffectActionGetRegionsOfInterest) {
        RegionsOfInterestArguments args;
        args.time = in.propGetDouble(kOfxPropTime);
        args.renderScale = renderScaleOf(in);
        const char* name = kOfxImageEffectPropRegionOfInterest;
        args.regionOfInterest = {in.propGetDouble(name, 0), in.propGetDouble(name, 1),
                                 in.propGetDouble(name, 2), in.propGetDouble(name, 3)};
        // The setter writes into outArgs; reporting OK only when it wrote something lets the host
        // fall back to its defaults otherwise.
        RegionOfInterestSetter setter(outArgs);
        effect.getRegionsOfInterest(args, setter);
        return setter.didSomething() ? kOfxStatOK : kOfxStatReplyDefault;
    }
    if (action == kOfxImageEffectActionGetFramesNeeded) {
        FramesNeededArguments args;
        args.time = in.propGetDouble(kOfxPropTime);
        FramesSetter setter(outArgs);
        effect.getFramesNeeded(args, setter);
        return setter.didSomething() ? kOfxStatOK : kOfxStatReplyDefault;
    }
    if (action == kOfxImageEffectActionGetClipPreferences) {
        ClipPreferencesSetter setter(outArgs);
        effect.getClipPreferences(setter);
        return setter.didSomething() ? kOfxStatOK : kOfxStatReplyDefault;
    }
    if (action == kOfxActionInstanceChanged) {
        InstanceChangedArgs args;
        args.reason = mapInstanceChangedReasonStringToEnum(in.propGetString(kOfxPropChangeReason));
        args.time = in.propGetDouble(kOfxPropTime);
        args.renderScale = renderScaleOf(in);
        const std::string type = in.propGetString(kOfxPropType);
        const std::string name = in.propGetString(kOfxPropName);
        // Any target whose type is not a clip goes to changedParam.
        if (type == kOfxTypeClip)
            effect.changedClip(args, name);
        else
            effect.changedParam(args, name);
        return kOfxStatOK;
    }
    return kOfxStatReplyDefault;
}

// Load and unload go to the factory, describe actions build a descriptor on the handle, create and
// destroy manage the instance object, and every other action needs an existing instance.
OfxStatus dispatch(PluginFactory* factory, const std::string& action, const void* handle,
                   OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs)
{
    auto effectHandle = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
    // Handled before the factory check, so suites and the host description load even without a
    // factory; the factory's own load runs only after that succeeds.
    if (action == kOfxActionLoad) {
        const OfxStatus status = load();
        if (status == kOfxStatOK && factory) factory->load();
        return status;
    }
    if (!factory) return kOfxStatFailed;
    if (action == kOfxActionUnload) {
        factory->unload();
        return kOfxStatOK;
    }
    if (action == kOfxActionDescribe) {
        ImageEffectDescriptor descriptor(effectHandle);
        factory->describe(descriptor);
        return kOfxStatOK;
    }
    if (action == kOfxImageEffectActionDescribeInContext) {
        const ContextEnum context =
            mapContextStringToEnum(PropertySet(inArgs).propGetString(kOfxImageEffectPropContext));
        ImageEffectDescriptor descriptor(effectHandle);
        factory->describeInContext(descriptor, context);
        return kOfxStatOK;
    }
    if (action == kOfxActionCreateInstance) {
        OfxPropertySetHandle props = nullptr;
        throwOnError(imageEffectSuite().getPropertySet(effectHandle, &props), "getPropertySet");
        const ContextEnum context =
            mapContextStringToEnum(PropertySet(props).propGetString(kOfxImageEffectPropContext));
        // The unique_ptr deletes the effect if storing its pointer throws; release then leaves
        // ownership with the instance's property set until destroy.
        std::unique_ptr<ImageEffect> effect(factory->createInstance(effectHandle, context));
        if (!effect) return kOfxStatFailed;
        PropertySet(props).propSetPointer(kOfxPropInstanceData, effect.get());
        effect.release();
        return kOfxStatOK;
    }
    if (action == kOfxActionDestroyInstance) {
        ImageEffect* effect = instanceOf(effectHandle);
        OfxPropertySetHandle props = nullptr;
        // Clears the stored pointer before deleting, so the handle no longer carries the object's
        // address; a failed lookup here is ignored and the object is still deleted.
        if (imageEffectSuite().getPropertySet(effectHandle, &props) == kOfxStatOK)
            suites().property->propSetPointer(props, kOfxPropInstanceData, 0, nullptr);
        delete effect;
        return kOfxStatOK;
    }
    // With no handle, any action not handled above is left to the host.
    if (!handle) return kOfxStatReplyDefault;
    ImageEffect* effect = instanceOf(effectHandle);
    if (!effect) return kOfxStatErrBadHandle;
    return instanceAction(action, *effect, inArgs, outArgs);
}

} // namespace

// Catches everything so no C++ exception crosses into the host; a Suite exception carrying
// kOfxStatOK becomes kOfxStatFailed so a failure never reads as success, and bad_alloc becomes
// kOfxStatErrMemory.
OfxStatus mainEntry(PluginFactory* factory, const char* action, const void* handle,
                    OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs)
{
    if (!action) return kOfxStatErrValue;
    try {
        return dispatch(factory, action, handle, inArgs, outArgs);
    } catch (const Exception::Suite& e) {
        return e.status() == kOfxStatOK ? kOfxStatFailed : e.status();
    } catch (const std::bad_alloc&) {
        return kOfxStatErrMemory;
    } catch (...) {
        return kOfxStatFailed;
    }
}

} // namespace Private

// Returns null before the first successful load action.
const ImageEffectHostDescription* getImageEffectHostDescription()
{
    return Private::hostDescription().get();
}

} // namespace OFX

extern "C" {

OfxExport int OfxGetNumberOfPlugins(void)
{
    try {
        return static_cast<int>(OFX::Private::registry().plugins.size());
    } catch (...) {
        return 0;
    }
}

OfxExport OfxPlugin* OfxGetPlugin(int nth)
{
    try {
        auto& plugins = OFX::Private::registry().plugins;
        // Indices outside 0 to count minus 1 give null instead of an out-of-range read.
        if (nth < 0 || nth >= static_cast<int>(plugins.size())) return nullptr;
        return &plugins[static_cast<size_t>(nth)];
    } catch (...) {
        return nullptr;
    }
}

} // extern "C"
