#pragma once
// The effect objects of the support layer: the descriptor the describe actions fill, the instance
// object the host's instance actions are routed to, and the arguments of those actions.

#include <map>
#include <memory>
#include <string>

#include "ofx_image_effect.h"
#include "ofxs_clip.h"
#include "ofxs_enums.h"
#include "ofxs_param.h"
#include "ofxs_param_descriptor.h"
#include "ofxs_property_set.h"

namespace OFX {

class ImageEffectDescriptor {
public:
    explicit ImageEffectDescriptor(OfxImageEffectHandle handle);
    ~ImageEffectDescriptor();
    ImageEffectDescriptor(const ImageEffectDescriptor&) = delete;
    ImageEffectDescriptor& operator=(const ImageEffectDescriptor&) = delete;

    OfxImageEffectHandle getHandle() const { return handle_; }
    PropertySet& getPropertySet() { return props_; }

    void setLabel(const std::string& label);
    void setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel);
    void setPluginGrouping(const std::string& grouping);
    void setPluginDescription(const std::string& description);
    // Sends major.minor.micro, and the build number only when it is not 0; the label only when not empty.
    void setVersion(int major, int minor, int micro = 0, int build = 0, const std::string& versionLabel = {});
    // Each adds its value once: describing a second time on the same descriptor changes nothing.
    void addSupportedContext(ContextEnum context);
    void addSupportedBitDepth(BitDepthEnum depth);
    void setRenderThreadSafety(RenderSafetyEnum safety);
    void setSingleInstance(bool v);
    void setHostFrameThreading(bool v);
    void setSupportsMultiResolution(bool v);
    void setSupportsTiles(bool v);
    void setTemporalClipAccess(bool v);
    void setRenderTwiceAlways(bool v);
    void setSupportsMultipleClipPARs(bool v);
    void setSupportsMultipleClipDepths(bool v);

    // Definitions; the descriptor owns the returned objects until it is destroyed.
    ClipDescriptor* defineClip(const std::string& name);
    GroupParamDescriptor* defineGroupParam(const std::string& name);
    PushButtonParamDescriptor* definePushButtonParam(const std::string& name);
    RGBParamDescriptor* defineRGBParam(const std::string& name);
    RGBAParamDescriptor* defineRGBAParam(const std::string& name);
    IntParamDescriptor* defineIntParam(const std::string& name);
    DoubleParamDescriptor* defineDoubleParam(const std::string& name);
    Double2DParamDescriptor* defineDouble2DParam(const std::string& name);
    BooleanParamDescriptor* defineBooleanParam(const std::string& name);
    ChoiceParamDescriptor* defineChoiceParam(const std::string& name);

private:
    template <class T>
    T* defineParam(const std::string& name, const char* type);

    OfxImageEffectHandle handle_;
    PropertySet props_;
    OfxParamSetHandle paramSet_ = nullptr;
    std::map<std::string, std::unique_ptr<ClipDescriptor>> clips_;
    std::map<std::string, std::unique_ptr<ParamDescriptor>> params_;
};

struct RenderArguments {
    double time = 0;
    OfxPointD renderScale{1, 1};
    OfxRectI renderWindow{0, 0, 0, 0};
    FieldEnum fieldToRender = eFieldNone;
    bool sequentialRenderStatus = false;
    bool interactiveRenderStatus = false;
    bool renderQualityDraft = false;
};

struct RegionOfDefinitionArguments {
    double time = 0;
    OfxPointD renderScale{1, 1};
};

struct RegionsOfInterestArguments {
    double time = 0;
    OfxPointD renderScale{1, 1};
    OfxRectD regionOfInterest{0, 0, 0, 0}; // the region the host wants rendered, canonical
};

struct FramesNeededArguments {
    double time = 0;
};

struct InstanceChangedArgs {
    InstanceChangeReason reason = eChangeUserEdit;
    double time = 0;
    OfxPointD renderScale{1, 1};
};

// Answers of the regions-of-interest action, written into the action's out-arguments.
class RegionOfInterestSetter {
public:
    explicit RegionOfInterestSetter(OfxPropertySetHandle outArgs) : out_(outArgs) {}
    void setRegionOfInterest(const Clip& clip, const OfxRectD& roi);
    bool didSomething() const { return used_; }

private:
    PropertySet out_;
    bool used_ = false;
};

// Answers of the frames-needed action: one inclusive range per clip.
class FramesSetter {
public:
    explicit FramesSetter(OfxPropertySetHandle outArgs) : out_(outArgs) {}
    void setFramesNeeded(const Clip& clip, const OfxRangeD& range);
    bool didSomething() const { return used_; }

private:
    PropertySet out_;
    bool used_ = false;
};

// Answers of the clip-preferences action.
class ClipPreferencesSetter {
public:
    explicit ClipPreferencesSetter(OfxPropertySetHandle outArgs) : out_(outArgs) {}
    void setClipComponents(const Clip& clip, PixelComponentEnum components);
    void setClipBitDepth(const Clip& clip, BitDepthEnum depth);
    void setPixelAspectRatio(const Clip& clip, double par);
    void setOutputPremultiplication(PreMultiplicationEnum state);
    void setOutputFrameVarying(bool v);
    bool didSomething() const { return used_; }

private:
    PropertySet out_;
    bool used_ = false;
};

class ImageEffect {
public:
    explicit ImageEffect(OfxImageEffectHandle handle);
    virtual ~ImageEffect();
    ImageEffect(const ImageEffect&) = delete;
    ImageEffect& operator=(const ImageEffect&) = delete;

    OfxImageEffectHandle getHandle() const { return handle_; }
    PropertySet& getPropertySet() { return props_; }
    ContextEnum getContext() const { return context_; }

    // The clip of that name; throws Exception::Suite when the host does not know it. Owned by the effect.
    Clip* fetchClip(const std::string& name);
    // Typed parameter lookups; null when the host has no parameter of that name and type. Owned by the
    // effect.
    GroupParam* fetchGroupParam(const std::string& name);
    PushButtonParam* fetchPushButtonParam(const std::string& name);
    RGBParam* fetchRGBParam(const std::string& name);
    RGBAParam* fetchRGBAParam(const std::string& name);
    IntParam* fetchIntParam(const std::string& name);
    DoubleParam* fetchDoubleParam(const std::string& name);
    Double2DParam* fetchDouble2DParam(const std::string& name);
    BooleanParam* fetchBooleanParam(const std::string& name);
    ChoiceParam* fetchChoiceParam(const std::string& name);

    // True when the host asks the current render to stop.
    bool abort() const;

    OfxPointD getProjectSize() const;
    OfxPointD getProjectOffset() const;
    OfxPointD getProjectExtent() const;
    double getProjectPixelAspectRatio() const;

    // Instance actions. The defaults leave the host's answer standing.
    virtual void render(const RenderArguments& args) = 0;
    // True when `rod` was set.
    virtual bool getRegionOfDefinition(const RegionOfDefinitionArguments& args, OfxRectD& rod);
    virtual void getRegionsOfInterest(const RegionsOfInterestArguments& args, RegionOfInterestSetter& rois);
    virtual void getFramesNeeded(const FramesNeededArguments& args, FramesSetter& frames);
    virtual void getClipPreferences(ClipPreferencesSetter& preferences);
    virtual void changedParam(const InstanceChangedArgs& args, const std::string& paramName);
    virtual void changedClip(const InstanceChangedArgs& args, const std::string& clipName);

private:
    template <class T>
    T* fetchParam(const std::string& name, const char* type);

    OfxImageEffectHandle handle_;
    PropertySet props_;
    OfxParamSetHandle paramSet_ = nullptr;
    ContextEnum context_ = eContextNone;
    std::map<std::string, std::unique_ptr<Clip>> clips_;
    std::map<std::string, std::unique_ptr<Param>> params_;
};

} // namespace OFX
