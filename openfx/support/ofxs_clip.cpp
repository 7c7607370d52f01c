/*
 * Wraps clip descriptors, clip instances and fetched images over the host's image-effect suite and
 * property sets. A ClipDescriptor writes labels and flags into the properties the host handed out
 * during description; a Clip reads a clip instance's properties and fetches images by time; an
 * Image reads its whole layout once from the image's property set and gives the image back to the
 * host when destroyed. Failing suite statuses go through throwOnError, and Image also releases the
 * image when reading its properties throws.
 */
#include "ofxs_clip.h"

#include "ofxs_exception.h"
#include "ofxs_suites.h"

namespace OFX {

// Clip descriptor -------------------------------------------------------------------------------
ClipDescriptor::ClipDescriptor(const std::string& name, OfxPropertySetHandle props)
    : name_(name), props_(props)
{}

void ClipDescriptor::setLabel(const std::string& label)
{
    props_.propSetString(kOfxPropLabel, label);
}

void ClipDescriptor::setLabels(const std::string& label, const std::string& shortLabel,
                               const std::string& longLabel)
{
    props_.propSetString(kOfxPropLabel, label);
    props_.propSetString(kOfxPropShortLabel, shortLabel);
    props_.propSetString(kOfxPropLongLabel, longLabel);
}

void ClipDescriptor::addSupportedComponent(PixelComponentEnum component)
{
    // Appends instead of replacing: the current dimension is the next free index, so adding RGBA
    // then Alpha leaves both, in that order.
    const int n = props_.propGetDimension(kOfxImageEffectPropSupportedComponents);
    props_.propSetString(kOfxImageEffectPropSupportedComponents, mapPixelComponentEnumToString(component), n);
}

void ClipDescriptor::setTemporalClipAccess(bool v)
{
    // The bool goes in as an int, 0 or 1.
    props_.propSetInt(kOfxImageEffectPropTemporalClipAccess, v);
}
void ClipDescriptor::setOptional(bool v)
{
    props_.propSetInt(kOfxImageClipPropOptional, v);
}
void ClipDescriptor::setSupportsTiles(bool v)
{
    props_.propSetInt(kOfxImageEffectPropSupportsTiles, v);
}
void ClipDescriptor::setIsMask(bool v)
{
    props_.propSetInt(kOfxImageClipPropIsMask, v);
}

// Image -----------------------------------------------------------------------------------------
Image::Image(OfxPropertySetHandle props) : props_(props)
{
    try {
        // Every read is in the try: a throw from any of them leaves the object unbuilt, so no
        // destructor would release the image.
        data_ = props_.propGetPointer(kOfxImagePropData);
        // Indices 0 to 3 give x1, y1, x2, y2; getPixelAddress treats x2 and y2 as one past the
        // last pixel.
        bounds_ = {props_.propGetInt(kOfxImagePropBounds, 0), props_.propGetInt(kOfxImagePropBounds, 1),
                   props_.propGetInt(kOfxImagePropBounds, 2), props_.propGetInt(kOfxImagePropBounds, 3)};
        rod_ = {props_.propGetInt(kOfxImagePropRegionOfDefinition, 0),
                props_.propGetInt(kOfxImagePropRegionOfDefinition, 1),
                props_.propGetInt(kOfxImagePropRegionOfDefinition, 2),
                props_.propGetInt(kOfxImagePropRegionOfDefinition, 3)};
        rowBytes_ = props_.propGetInt(kOfxImagePropRowBytes);
        depth_ = mapBitDepthStringToEnum(props_.propGetString(kOfxImageEffectPropPixelDepth));
        components_ = mapPixelComponentStringToEnum(props_.propGetString(kOfxImageEffectPropComponents));
        premult_ =
            mapPreMultiplicationStringToEnum(props_.propGetString(kOfxImageEffectPropPreMultiplication));
        pixelAspectRatio_ = props_.propGetDouble(kOfxImagePropPixelAspectRatio);
        renderScale_ = {props_.propGetDouble(kOfxImageEffectPropRenderScale, 0),
                        props_.propGetDouble(kOfxImageEffectPropRenderScale, 1)};
    } catch (...) {
        // The image was handed to us: give it back even when its description is unreadable.
        Private::imageEffectSuite().clipReleaseImage(props);
        // Rethrows the original exception once the image is returned.
        throw;
    }
    // Unknown components or depth give 0, and so pixelBytes_ 0; RGBA float gives 4 * 4 = 16 bytes,
    // RGB byte 3 * 1 = 3.
    const int channels = components_ == ePixelComponentRGBA    ? 4
                         : components_ == ePixelComponentRGB   ? 3
                         : components_ == ePixelComponentAlpha ? 1
                                                               : 0;
    const int channelBytes = depth_ == eBitDepthUByte                               ? 1
                             : depth_ == eBitDepthUShort || depth_ == eBitDepthHalf ? 2
                             : depth_ == eBitDepthFloat                             ? 4
                                                                                    : 0;
    pixelBytes_ = channels * channelBytes;
}

Image::~Image()
{
    // The release is skipped when no image-effect suite is set.
    if (const OfxImageEffectSuiteV1* suite = Private::suites().imageEffect)
        suite->clipReleaseImage(props_.propSetHandle());
}

void* Image::getPixelAddress(int x, int y) const
{
    // Null data or a point outside the half-open bounds gives null.
    if (!data_ || x < bounds_.x1 || x >= bounds_.x2 || y < bounds_.y1 || y >= bounds_.y2) return nullptr;
    // Worked in ptrdiff_t so large images do not overflow int and a negative row stride works;
    // bounds from (10, 20), rowBytes 4096 and 16-byte pixels put (12, 25) at 5 * 4096 + 2 * 16 =
    // 20512 bytes.
    const std::ptrdiff_t offset =
        std::ptrdiff_t(y - bounds_.y1) * rowBytes_ + std::ptrdiff_t(x - bounds_.x1) * pixelBytes_;
    return static_cast<unsigned char*>(data_) + offset;
}

// Clip ------------------------------------------------------------------------------------------
Clip::Clip(const std::string& name, OfxImageClipHandle handle, OfxPropertySetHandle props)
    : name_(name), handle_(handle), props_(props)
{}

bool Clip::isConnected() const
{
    return props_.propGetInt(kOfxImageClipPropConnected) != 0;
}

BitDepthEnum Clip::getPixelDepth() const
{
    return mapBitDepthStringToEnum(props_.propGetString(kOfxImageEffectPropPixelDepth));
}

PixelComponentEnum Clip::getPixelComponents() const
{
    return mapPixelComponentStringToEnum(props_.propGetString(kOfxImageEffectPropComponents));
}

BitDepthEnum Clip::getUnmappedPixelDepth() const
{
    return mapBitDepthStringToEnum(props_.propGetString(kOfxImageClipPropUnmappedPixelDepth));
}

PixelComponentEnum Clip::getUnmappedPixelComponents() const
{
    return mapPixelComponentStringToEnum(props_.propGetString(kOfxImageClipPropUnmappedComponents));
}

PreMultiplicationEnum Clip::getPreMultiplication() const
{
    return mapPreMultiplicationStringToEnum(props_.propGetString(kOfxImageEffectPropPreMultiplication));
}

double Clip::getPixelAspectRatio() const
{
    return props_.propGetDouble(kOfxImagePropPixelAspectRatio);
}
double Clip::getFrameRate() const
{
    return props_.propGetDouble(kOfxImageEffectPropFrameRate);
}

OfxRangeD Clip::getFrameRange() const
{
    return {props_.propGetDouble(kOfxImageEffectPropFrameRange, 0),
            props_.propGetDouble(kOfxImageEffectPropFrameRange, 1)};
}

OfxRectD Clip::getRegionOfDefinition(double t) const
{
    OfxRectD rod{0, 0, 0, 0};
    throwOnError(Private::imageEffectSuite().clipGetRegionOfDefinition(handle_, t, &rod),
                 "clipGetRegionOfDefinition");
    return rod;
}

namespace {

Image* fetch(OfxImageClipHandle handle, double t, const OfxRectD* region)
{
    OfxPropertySetHandle image = nullptr;
    const OfxStatus status = Private::imageEffectSuite().clipGetImage(handle, t, region, &image);
    // Not treated as an error: the caller gets null here, while every other failing status throws
    // just below.
    if (status == kOfxStatFailed) return nullptr; // no image at that time
    throwOnError(status, "clipGetImage");
    if (!image) return nullptr;
    // The caller owns the Image; deleting it gives the image back to the host.
    return new Image(image);
}

} // namespace

Image* Clip::fetchImage(double t)
{
    return fetch(handle_, t, nullptr);
}
Image* Clip::fetchImage(double t, const OfxRectD& region)
{
    return fetch(handle_, t, &region);
}

} // namespace OFX
