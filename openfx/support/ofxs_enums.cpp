/*
 * Converts between the typed enumerations and the string constants of the OpenFX API, in both
 * directions. String-to-enum functions test the known constants one by one and fall back to a
 * default, and enum-to-string functions switch on the value with a default branch. Neither
 * direction throws. A value that has no string of its own comes back as the default string, so not
 * every enum survives a round trip.
 */
#include "ofxs_enums.h"

#include "ofx_api.h"

namespace OFX {

// Both the None constant and an empty string give eBitDepthNone. Any other string that matches
// none of the four depths, such as a depth only one host knows, gives eBitDepthCustom rather than
// None.
BitDepthEnum mapBitDepthStringToEnum(const std::string& s)
{
    if (s == kOfxBitDepthByte) return eBitDepthUByte;
    if (s == kOfxBitDepthShort) return eBitDepthUShort;
    if (s == kOfxBitDepthHalf) return eBitDepthHalf;
    if (s == kOfxBitDepthFloat) return eBitDepthFloat;
    if (s == kOfxBitDepthNone || s.empty()) return eBitDepthNone;
    return eBitDepthCustom;
}

// Works like the bit-depth mapping: None or empty gives ePixelComponentNone, and any other
// unmatched string gives ePixelComponentCustom.
PixelComponentEnum mapPixelComponentStringToEnum(const std::string& s)
{
    if (s == kOfxImageComponentRGBA) return ePixelComponentRGBA;
    if (s == kOfxImageComponentRGB) return ePixelComponentRGB;
    if (s == kOfxImageComponentAlpha) return ePixelComponentAlpha;
    if (s == kOfxImageComponentNone || s.empty()) return ePixelComponentNone;
    return ePixelComponentCustom;
}

// There is no Custom value here, so empty and unknown context strings both end in eContextNone.
ContextEnum mapContextStringToEnum(const std::string& s)
{
    if (s == kOfxImageEffectContextGenerator) return eContextGenerator;
    if (s == kOfxImageEffectContextFilter) return eContextFilter;
    if (s == kOfxImageEffectContextTransition) return eContextTransition;
    if (s == kOfxImageEffectContextPaint) return eContextPaint;
    if (s == kOfxImageEffectContextGeneral) return eContextGeneral;
    if (s == kOfxImageEffectContextRetimer) return eContextRetimer;
    return eContextNone;
}

// Only the opaque and unpremultiplied strings are tested. The premultiplied constant, an empty
// string and any unknown string all reach the final return.
PreMultiplicationEnum mapPreMultiplicationStringToEnum(const std::string& s)
{
    if (s == kOfxImageOpaque) return eImageOpaque;
    if (s == kOfxImageUnPreMultiplied) return eImageUnPreMultiplied;
    return eImagePreMultiplied;
}

// The None field constant is not tested and falls through to eFieldNone like any unknown string.
FieldEnum mapFieldStringToEnum(const std::string& s)
{
    if (s == kOfxImageFieldBoth) return eFieldBoth;
    if (s == kOfxImageFieldLower) return eFieldLower;
    if (s == kOfxImageFieldUpper) return eFieldUpper;
    return eFieldNone;
}

// Anything that is neither a plugin edit nor a time change counts as a user edit, including an
// empty reason.
InstanceChangeReason mapInstanceChangedReasonStringToEnum(const std::string& s)
{
    if (s == kOfxChangePluginEdited) return eChangePluginEdit;
    if (s == kOfxChangeTime) return eChangeTime;
    return eChangeUserEdit;
}

// Both eBitDepthCustom and eBitDepthNone take the default branch, so
// mapBitDepthStringToEnum(mapBitDepthEnumToString(eBitDepthCustom)) yields eBitDepthNone.
const char* mapBitDepthEnumToString(BitDepthEnum e)
{
    switch (e) {
        case eBitDepthUByte: return kOfxBitDepthByte;
        case eBitDepthUShort: return kOfxBitDepthShort;
        case eBitDepthHalf: return kOfxBitDepthHalf;
        case eBitDepthFloat: return kOfxBitDepthFloat;
        default: return kOfxBitDepthNone;
    }
}

// ePixelComponentCustom falls into the default branch here and comes back as the None component
// string.
const char* mapPixelComponentEnumToString(PixelComponentEnum e)
{
    switch (e) {
        case ePixelComponentRGBA: return kOfxImageComponentRGBA;
        case ePixelComponentRGB: return kOfxImageComponentRGB;
        case ePixelComponentAlpha: return kOfxImageComponentAlpha;
        default: return kOfxImageComponentNone;
    }
}

const char* mapContextEnumToString(ContextEnum e)
{
    switch (e) {
        case eContextGenerator: return kOfxImageEffectContextGenerator;
        case eContextFilter: return kOfxImageEffectContextFilter;
        case eContextTransition: return kOfxImageEffectContextTransition;
        case eContextPaint: return kOfxImageEffectContextPaint;
        case eContextGeneral: return kOfxImageEffectContextGeneral;
        case eContextRetimer: return kOfxImageEffectContextRetimer;
        // eContextNone and any out-of-range value have no API constant, so the caller gets an
        // empty C string, never null.
        default: return "";
    }
}

const char* mapPreMultiplicationEnumToString(PreMultiplicationEnum e)
{
    switch (e) {
        case eImageOpaque: return kOfxImageOpaque;
        case eImageUnPreMultiplied: return kOfxImageUnPreMultiplied;
        default: return kOfxImagePreMultiplied;
    }
}

const char* mapFieldEnumToString(FieldEnum e)
{
    switch (e) {
        case eFieldBoth: return kOfxImageFieldBoth;
        case eFieldLower: return kOfxImageFieldLower;
        case eFieldUpper: return kOfxImageFieldUpper;
        default: return kOfxImageFieldNone;
    }
}

// eRenderInstanceSafe is served by the default branch together with any out-of-range value.
const char* mapRenderSafetyEnumToString(RenderSafetyEnum e)
{
    switch (e) {
        case eRenderUnsafe: return kOfxImageEffectRenderUnsafe;
        case eRenderFullySafe: return kOfxImageEffectRenderFullySafe;
        default: return kOfxImageEffectRenderInstanceSafe;
    }
}

// eDoubleTypePlain has no case of its own and is reached through the default branch.
const char* mapDoubleTypeEnumToString(DoubleTypeEnum e)
{
    switch (e) {
        case eDoubleTypeAngle: return kOfxParamDoubleTypeAngle;
        case eDoubleTypeScale: return kOfxParamDoubleTypeScale;
        case eDoubleTypeTime: return kOfxParamDoubleTypeTime;
        case eDoubleTypeAbsoluteTime: return kOfxParamDoubleTypeAbsoluteTime;
        case eDoubleTypeX: return kOfxParamDoubleTypeX;
        case eDoubleTypeXAbsolute: return kOfxParamDoubleTypeXAbsolute;
        case eDoubleTypeY: return kOfxParamDoubleTypeY;
        case eDoubleTypeYAbsolute: return kOfxParamDoubleTypeYAbsolute;
        case eDoubleTypeXY: return kOfxParamDoubleTypeXY;
        case eDoubleTypeXYAbsolute: return kOfxParamDoubleTypeXYAbsolute;
        default: return kOfxParamDoubleTypePlain;
    }
}

const char* mapCoordinateSystemEnumToString(CoordinateSystemEnum e)
{
    // Every value other than eCoordinatesNormalised, including out-of-range ones, maps to the
    // canonical constant.
    return e == eCoordinatesNormalised ? kOfxParamCoordinatesNormalised : kOfxParamCoordinatesCanonical;
}

} // namespace OFX
