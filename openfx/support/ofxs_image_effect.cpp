/*
 * Implements the describe-time descriptor and the run-time instance on top of the host's image
 * effect and parameter suites. Both constructors fetch the effect's property set and parameter set
 * straight away and throw if the host refuses either. The descriptor writes plugin properties and
 * creates clip and parameter descriptors. The instance lazily looks up clips and parameters and
 * caches them by name in maps that own them. The three setter classes write an action's answers
 * into its out-arguments, under property names formed by a prefix plus the clip name, and record
 * whether anything was written so the action can tell an answer from the default.
 */
#include "ofxs_image_effect.h"

#include "ofxs_exception.h"
#include "ofxs_suites.h"

namespace OFX {
namespace {

// Any status other than OK throws, so a returned handle comes from a successful call.
OfxPropertySetHandle effectProperties(OfxImageEffectHandle handle)
{
    OfxPropertySetHandle props = nullptr;
    throwOnError(Private::imageEffectSuite().getPropertySet(handle, &props), "getPropertySet");
    return props;
}

OfxParamSetHandle effectParamSet(OfxImageEffectHandle handle)
{
    OfxParamSetHandle params = nullptr;
    throwOnError(Private::imageEffectSuite().getParamSet(handle, &params), "getParamSet");
    return params;
}

// Appends `value` to the string list `name` unless the list holds it already: a host may run
// Describe a second time on the same descriptor, and that must leave what one run leaves.
void appendOnce(PropertySet& props, const char* name, const std::string& value)
{
    // Scans the n existing entries and writes the new value at index n, one past the last. For
    // example, a list holding the filter and general contexts has n = 2, so a third context goes
    // to index 2.
    const int n = props.propGetDimension(name);
    for (int i = 0; i < n; ++i) {
        if (props.propGetString(name, i) == value) return;
    }
    props.propSetString(name, value, n);
}

} // namespace

// Descriptor ------------------------------------------------------------------------------------
ImageEffectDescriptor::ImageEffectDescriptor(OfxImageEffectHandle handle)
    : handle_(handle), props_(effectProperties(handle)), paramSet_(effectParamSet(handle))
{}

// Defaulted out of line, so the owning maps of clip and parameter descriptors are destroyed where
// those types are complete.
ImageEffectDescriptor::~ImageEffectDescriptor() = default;

void ImageEffectDescriptor::setLabel(const std::string& label)
{
    props_.propSetString(kOfxPropLabel, label);
}

void ImageEffectDescriptor::setLabels(const std::string& label, const std::string& shortLabel,
                                      const std::string& longLabel)
{
    props_.propSetString(kOfxPropLabel, label);
    props_.propSetString(kOfxPropShortLabel, shortLabel);
    props_.propSetString(kOfxPropLongLabel, longLabel);
}

void ImageEffectDescriptor::setPluginGrouping(const std::string& grouping)
{
    props_.propSetString(kOfxImageEffectPluginPropGrouping, grouping);
}

void ImageEffectDescriptor::setPluginDescription(const std::string& description)
{
    props_.propSetString(kOfxPropPluginDescription, description);
}

void ImageEffectDescriptor::setVersion(int major, int minor, int micro, int build,
                                       const std::string& versionLabel)
{
    props_.propSetInt(kOfxPropVersion, major, 0);
    props_.propSetInt(kOfxPropVersion, minor, 1);
    props_.propSetInt(kOfxPropVersion, micro, 2);
    // Index 3 is written only for a non-zero build, so setVersion(1, 2) sends three values.
    if (build != 0) props_.propSetInt(kOfxPropVersion, build, 3);
    if (!versionLabel.empty()) props_.propSetString(kOfxPropVersionLabel, versionLabel);
}

void ImageEffectDescriptor::addSupportedContext(ContextEnum context)
{
    // Duplicates are skipped, so calling this twice with the filter context leaves a single entry.
    appendOnce(props_, kOfxImageEffectPropSupportedContexts, mapContextEnumToString(context));
}

void ImageEffectDescriptor::addSupportedBitDepth(BitDepthEnum depth)
{
    appendOnce(props_, kOfxImageEffectPropSupportedPixelDepths, mapBitDepthEnumToString(depth));
}

void ImageEffectDescriptor::setRenderThreadSafety(RenderSafetyEnum safety)
{
    props_.propSetString(kOfxImageEffectPluginRenderThreadSafety, mapRenderSafetyEnumToString(safety));
}

void ImageEffectDescriptor::setSingleInstance(bool v)
{
    props_.propSetInt(kOfxImageEffectPluginPropSingleInstance, v);
}
void ImageEffectDescriptor::setHostFrameThreading(bool v)
{
    props_.propSetInt(kOfxImageEffectPluginPropHostFrameThreading, v);
}
void ImageEffectDescriptor::setSupportsMultiResolution(bool v)
{
    props_.propSetInt(kOfxImageEffectPropSupportsMultiResolution, v);
}
void ImageEffectDescriptor::setSupportsTiles(bool v)
{
    props_.propSetInt(kOfxImageEffectPropSupportsTiles, v);
}
void ImageEffectDescriptor::setTemporalClipAccess(bool v)
{
    props_.propSetInt(kOfxImageEffectPropTemporalClipAccess, v);
}
void ImageEffectDescriptor::setRenderTwiceAlways(bool v)
{
    props_.propSetInt(kOfxImageEffectPluginPropFieldRenderTwiceAlways, v);
}
void ImageEffectDescriptor::setSupportsMultipleClipPARs(bool v)
{
    props_.propSetInt(kOfxImageEffectPropSupportsMultipleClipPARs, v);
}
void ImageEffectDescriptor::setSupportsMultipleClipDepths(bool v)
{
    props_.propSetInt(kOfxImageEffectPropSupportsMultipleClipDepths, v);
}

ClipDescriptor* ImageEffectDescriptor::defineClip(const std::string& name)
{
    OfxPropertySetHandle props = nullptr;
    throwOnError(Private::imageEffectSuite().clipDefine(handle_, name.c_str(), &props), "clipDefine");
    // A second definition under the same name replaces the stored object and destroys the one the
    // earlier call returned.
    auto& slot = clips_[name];
    slot = std::make_unique<ClipDescriptor>(name, props);
    return slot.get();
}

template <class T>
T* ImageEffectDescriptor::defineParam(const std::string& name, const char* type)
{
    OfxPropertySetHandle props = nullptr;
    // The host creates the parameter first, so if it refuses, nothing is stored in params_.
    throwOnError(Private::parameterSuite().paramDefine(paramSet_, type, name.c_str(), &props), "paramDefine");
    auto param = std::make_unique<T>(name, type, props);
    T* result = param.get();
    // The map takes ownership, and a repeated name replaces and destroys the earlier descriptor.
    params_[name] = std::move(param);
    return result;
}

GroupParamDescriptor* ImageEffectDescriptor::defineGroupParam(const std::string& name)
{
    return defineParam<GroupParamDescriptor>(name, kOfxParamTypeGroup);
}
PushButtonParamDescriptor* ImageEffectDescriptor::definePushButtonParam(const std::string& name)
{
    return defineParam<PushButtonParamDescriptor>(name, kOfxParamTypePushButton);
}
RGBParamDescriptor* ImageEffectDescriptor::defineRGBParam(const std::string& name)
{
    return defineParam<RGBParamDescriptor>(name, kOfxParamTypeRGB);
}
RGBAParamDescriptor* ImageEffectDescriptor::defineRGBAParam(const std::string& name)
{
    return defineParam<RGBAParamDescriptor>(name, kOfxParamTypeRGBA);
}
IntParamDescriptor* ImageEffectDescriptor::defineIntParam(const std::string& name)
{
    return defineParam<IntParamDescriptor>(name, kOfxParamTypeInteger);
}
DoubleParamDescriptor* ImageEffectDescriptor::defineDoubleParam(const std::string& name)
{
    return defineParam<DoubleParamDescriptor>(name, kOfxParamTypeDouble);
}
Double2DParamDescriptor* ImageEffectDescriptor::defineDouble2DParam(const std::string& name)
{
    return defineParam<Double2DParamDescriptor>(name, kOfxParamTypeDouble2D);
}
BooleanParamDescriptor* ImageEffectDescriptor::defineBooleanParam(const std::string& name)
{
    return defineParam<BooleanParamDescriptor>(name, kOfxParamTypeBoolean);
}
ChoiceParamDescriptor* ImageEffectDescriptor::defineChoiceParam(const std::string& name)
{
    return defineParam<ChoiceParamDescriptor>(name, kOfxParamTypeChoice);
}

// Action answers --------------------------------------------------------------------------------
namespace {

// Writes the rectangle as four doubles in the order x1, y1, x2, y2 at indices 0 to 3.
void setRect(PropertySet& props, const std::string& name, const OfxRectD& r)
{
    props.propSetDouble(name, r.x1, 0);
    props.propSetDouble(name, r.y1, 1);
    props.propSetDouble(name, r.x2, 2);
    props.propSetDouble(name, r.y2, 3);
}

} // namespace

void RegionOfInterestSetter::setRegionOfInterest(const Clip& clip, const OfxRectD& roi)
{
    // The property name is the prefix followed by the clip's name, so a clip named "Source" gets
    // its own entry, and a second call for that clip overwrites it.
    setRect(out_, kOfxImageClipPropRoI_ + clip.name(), roi);
    used_ = true;
}

void FramesSetter::setFramesNeeded(const Clip& clip, const OfxRangeD& range)
{
    // Index 0 holds the first frame and index 1 the last, so a range of 10 to 12 needs frames 10,
    // 11 and 12 of that clip.
    const std::string name = kOfxImageClipPropFrameRange_ + clip.name();
    out_.propSetDouble(name, range.min, 0);
    out_.propSetDouble(name, range.max, 1);
    used_ = true;
}

void ClipPreferencesSetter::setClipComponents(const Clip& clip, PixelComponentEnum components)
{
    out_.propSetString(kOfxImageClipPropComponents_ + clip.name(), mapPixelComponentEnumToString(components));
    used_ = true;
}

void ClipPreferencesSetter::setClipBitDepth(const Clip& clip, BitDepthEnum depth)
{
    out_.propSetString(kOfxImageClipPropDepth_ + clip.name(), mapBitDepthEnumToString(depth));
    used_ = true;
}

void ClipPreferencesSetter::setPixelAspectRatio(const Clip& clip, double par)
{
    out_.propSetDouble(kOfxImageClipPropPAR_ + clip.name(), par);
    used_ = true;
}

void ClipPreferencesSetter::setOutputPremultiplication(PreMultiplicationEnum state)
{
    // Output premultiplication and frame varying belong to the effect as a whole, so their
    // property names take no clip suffix.
    out_.propSetString(kOfxImageEffectPropPreMultiplication, mapPreMultiplicationEnumToString(state));
    used_ = true;
}

void ClipPreferencesSetter::setOutputFrameVarying(bool v)
{
    out_.propSetInt(kOfxImageEffectFrameVarying, v);
    used_ = true;
}

// Instance --------------------------------------------------------------------------------------
ImageEffect::ImageEffect(OfxImageEffectHandle handle)
    : handle_(handle), props_(effectProperties(handle)), paramSet_(effectParamSet(handle))
{
    // The context is read once at construction and kept; an unknown context string gives
    // eContextNone.
    context_ = mapContextStringToEnum(props_.propGetString(kOfxImageEffectPropContext));
}

ImageEffect::~ImageEffect() = default;

Clip* ImageEffect::fetchClip(const std::string& name)
{
    auto found = clips_.find(name);
    // Repeated lookups return the cached object without calling the host again.
    if (found != clips_.end()) return found->second.get();
    OfxImageClipHandle clip = nullptr;
    OfxPropertySetHandle props = nullptr;
    throwOnError(Private::imageEffectSuite().clipGetHandle(handle_, name.c_str(), &clip, &props),
                 ("clipGetHandle '" + name + "'").c_str());
    // Some hosts may fill only the clip handle, so the property set is then fetched separately.
    if (!props)
        throwOnError(Private::imageEffectSuite().clipGetPropertySet(clip, &props), "clipGetPropertySet");
    auto& slot = clips_[name];
    slot = std::make_unique<Clip>(name, clip, props);
    return slot.get();
}

template <class T>
T* ImageEffect::fetchParam(const std::string& name, const char* type)
{
    auto found = params_.find(name);
    // A cached parameter asked for under a different type yields null, and the cached object is
    // kept.
    if (found != params_.end())
        return found->second->getType() == type ? static_cast<T*>(found->second.get()) : nullptr;
    OfxParamHandle param = nullptr;
    OfxPropertySetHandle props = nullptr;
    const OfxStatus status =
        Private::parameterSuite().paramGetHandle(paramSet_, name.c_str(), &param, &props);
    // An unknown name is the one failure that returns null instead of throwing.
    if (status == kOfxStatErrUnknown) return nullptr; // the host has no parameter of that name
    throwOnError(status, ("paramGetHandle '" + name + "'").c_str());
    if (!props)
        throwOnError(Private::parameterSuite().paramGetPropertySet(param, &props), "paramGetPropertySet");
    // The host's declared type is compared with the requested one, and a mismatch returns null
    // without caching, so a later call asks the host again.
    const std::string actual = PropertySet(props).propGetString(kOfxParamPropType);
    if (actual != type) return nullptr;
    auto made = std::make_unique<T>(name, actual, param);
    T* result = made.get();
    params_[name] = std::move(made);
    return result;
}

GroupParam* ImageEffect::fetchGroupParam(const std::string& name)
{
    return fetchParam<GroupParam>(name, kOfxParamTypeGroup);
}
PushButtonParam* ImageEffect::fetchPushButtonParam(const std::string& name)
{
    return fetchParam<PushButtonParam>(name, kOfxParamTypePushButton);
}
RGBParam* ImageEffect::fetchRGBParam(const std::string& name)
{
    return fetchParam<RGBParam>(name, kOfxParamTypeRGB);
}
RGBAParam* ImageEffect::fetchRGBAParam(const std::string& name)
{
    return fetchParam<RGBAParam>(name, kOfxParamTypeRGBA);
}
IntParam* ImageEffect::fetchIntParam(const std::string& name)
{
    return fetchParam<IntParam>(name, kOfxParamTypeInteger);
}
DoubleParam* ImageEffect::fetchDoubleParam(const std::string& name)
{
    return fetchParam<DoubleParam>(name, kOfxParamTypeDouble);
}
Double2DParam* ImageEffect::fetchDouble2DParam(const std::string& name)
{
    return fetchParam<Double2DParam>(name, kOfxParamTypeDouble2D);
}
BooleanParam* ImageEffect::fetchBooleanParam(const std::string& name)
{
    return fetchParam<BooleanParam>(name, kOfxParamTypeBoolean);
}
ChoiceParam* ImageEffect::fetchChoiceParam(const std::string& name)
{
    return fetchParam<ChoiceParam>(name, kOfxParamTypeChoice);
}

bool ImageEffect::abort() const
{
    // Any non-zero value from the suite's abort counts as a request to stop.
    return Private::imageEffectSuite().abort(handle_) != 0;
}

OfxPointD ImageEffect::getProjectSize() const
{
    // Reads the two components of the size property at indices 0 and 1; the offset and extent
    // getters below work the same way.
    return {props_.propGetDouble(kOfxImageEffectPropProjectSize, 0),
            props_.propGetDouble(kOfxImageEffectPropProjectSize, 1)};
}
OfxPointD ImageEffect::getProjectOffset() const
{
    return {props_.propGetDouble(kOfxImageEffectPropProjectOffset, 0),
            props_.propGetDouble(kOfxImageEffectPropProjectOffset, 1)};
}
OfxPointD ImageEffect::getProjectExtent() const
{
    return {props_.propGetDouble(kOfxImageEffectPropProjectExtent, 0),
            props_.propGetDouble(kOfxImageEffectPropProjectExtent, 1)};
}
double ImageEffect::getProjectPixelAspectRatio() const
{
    return props_.propGetDouble(kOfxImageEffectPropProjectPixelAspectRatio);
}

bool ImageEffect::getRegionOfDefinition(const RegionOfDefinitionArguments&, OfxRectD&)
{
    // Returning false tells the caller that rod was left untouched, so the host's own region
    // stands.
    return false;
}
// These defaults write nothing, so each setter's didSomething() stays false and the caller can
// leave the host's defaults in place.
void ImageEffect::getRegionsOfInterest(const RegionsOfInterestArguments&, RegionOfInterestSetter&) {}
void ImageEffect::getFramesNeeded(const FramesNeededArguments&, FramesSetter&) {}
void ImageEffect::getClipPreferences(ClipPreferencesSetter&) {}
void ImageEffect::changedParam(const InstanceChangedArgs&, const std::string&) {}
void ImageEffect::changedClip(const InstanceChangedArgs&, const std::string&) {}

} // namespace OFX
