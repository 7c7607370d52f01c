#pragma once
// Clips: descriptors declared in describe-in-context, instances of an effect, and the images fetched
// from them. An Image releases itself to the host when it is deleted.

#include <string>

#include "ofx_image_effect.h"
#include "ofxs_enums.h"
#include "ofxs_property_set.h"

namespace OFX {

class ClipDescriptor {
public:
    ClipDescriptor(const std::string& name, OfxPropertySetHandle props);
    ClipDescriptor(const ClipDescriptor&) = delete;
    ClipDescriptor& operator=(const ClipDescriptor&) = delete;

    const std::string& getName() const { return name_; }
    PropertySet& getPropertySet() { return props_; }

    void setLabel(const std::string& label);
    void setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel);
    void addSupportedComponent(PixelComponentEnum component);
    void setTemporalClipAccess(bool v);
    void setOptional(bool v);
    void setSupportsTiles(bool v);
    void setIsMask(bool v);

private:
    std::string name_;
    PropertySet props_;
};

class Image {
public:
    // Takes over an image the host handed out; the destructor releases it.
    explicit Image(OfxPropertySetHandle props);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    PropertySet& getPropertySet() { return props_; }
    void* getPixelData() const { return data_; }
    const OfxRectI& getBounds() const { return bounds_; }
    const OfxRectI& getRegionOfDefinition() const { return rod_; }
    int getRowBytes() const { return rowBytes_; }
    BitDepthEnum getPixelDepth() const { return depth_; }
    PixelComponentEnum getPixelComponents() const { return components_; }
    PreMultiplicationEnum getPreMultiplication() const { return premult_; }
    double getPixelAspectRatio() const { return pixelAspectRatio_; }
    OfxPointD getRenderScale() const { return renderScale_; }
    // Address of pixel (x, y) in pixel coordinates, or null outside the bounds.
    void* getPixelAddress(int x, int y) const;

private:
    PropertySet props_;
    void* data_ = nullptr;
    OfxRectI bounds_{0, 0, 0, 0};
    OfxRectI rod_{0, 0, 0, 0};
    int rowBytes_ = 0;
    BitDepthEnum depth_ = eBitDepthNone;
    PixelComponentEnum components_ = ePixelComponentNone;
    PreMultiplicationEnum premult_ = eImagePreMultiplied;
    double pixelAspectRatio_ = 1.0;
    OfxPointD renderScale_{1.0, 1.0};
    int pixelBytes_ = 0;
};

class Clip {
public:
    Clip(const std::string& name, OfxImageClipHandle handle, OfxPropertySetHandle props);
    Clip(const Clip&) = delete;
    Clip& operator=(const Clip&) = delete;

    const std::string& name() const { return name_; }
    const std::string& getName() const { return name_; }
    OfxImageClipHandle getHandle() const { return handle_; }
    PropertySet& getPropertySet() { return props_; }

    bool isConnected() const;
    BitDepthEnum getPixelDepth() const;
    PixelComponentEnum getPixelComponents() const;
    BitDepthEnum getUnmappedPixelDepth() const;
    PixelComponentEnum getUnmappedPixelComponents() const;
    PreMultiplicationEnum getPreMultiplication() const;
    double getPixelAspectRatio() const;
    double getFrameRate() const;
    OfxRangeD getFrameRange() const;
    // The clip's region of definition at time t, in canonical coordinates.
    OfxRectD getRegionOfDefinition(double t) const;
    // The image at time t, owned by the caller; null when the host has no image there.
    Image* fetchImage(double t);
    Image* fetchImage(double t, const OfxRectD& region);

private:
    std::string name_;
    OfxImageClipHandle handle_;
    PropertySet props_;
};

} // namespace OFX
