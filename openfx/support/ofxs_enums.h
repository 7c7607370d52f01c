/*
 * Declares the typed enumerations that stand in for OpenFX string properties, together with the
 * functions in both directions. Where a string is unknown, the fallback depends on the
 * enumeration, as each enumeration shows.
 */
#pragma once
// Typed forms of the string enumerations of the OpenFX API, with their conversions.

#include <string>

namespace OFX {

// Any unrecognised non-empty depth string maps to eBitDepthCustom, but converting Custom back to a
// string gives the None constant.
enum BitDepthEnum {
    eBitDepthNone,
    eBitDepthUByte,
    eBitDepthUShort,
    eBitDepthHalf,
    eBitDepthFloat,
    eBitDepthCustom
};
enum PixelComponentEnum {
    ePixelComponentNone,
    ePixelComponentRGBA,
    ePixelComponentRGB,
    ePixelComponentAlpha,
    ePixelComponentCustom
};
// An unknown context string becomes eContextNone, and eContextNone converts back to an empty
// string.
enum ContextEnum {
    eContextNone,
    eContextGenerator,
    eContextFilter,
    eContextTransition,
    eContextPaint,
    eContextGeneral,
    eContextRetimer
};
// An unknown string maps to eImagePreMultiplied, not to the first value, and Image starts out with
// that same default.
enum PreMultiplicationEnum { eImageOpaque, eImagePreMultiplied, eImageUnPreMultiplied };
// An out-of-range value converts to the instance-safe string.
enum RenderSafetyEnum { eRenderUnsafe, eRenderInstanceSafe, eRenderFullySafe };
enum FieldEnum { eFieldNone, eFieldBoth, eFieldLower, eFieldUpper };
enum DoubleTypeEnum {
    eDoubleTypePlain,
    eDoubleTypeAngle,
    eDoubleTypeScale,
    eDoubleTypeTime,
    eDoubleTypeAbsoluteTime,
    eDoubleTypeX,
    eDoubleTypeXAbsolute,
    eDoubleTypeY,
    eDoubleTypeYAbsolute,
    eDoubleTypeXY,
    eDoubleTypeXYAbsolute
};
// Only eCoordinatesNormalised selects the normalised string, and every other value gives
// canonical.
enum CoordinateSystemEnum { eCoordinatesCanonical, eCoordinatesNormalised };
// The reason an unknown or empty reason string falls back to is eChangeUserEdit.
enum InstanceChangeReason { eChangeUserEdit, eChangePluginEdit, eChangeTime };

// String to enum: unknown strings give the None / Custom / first value of the enumeration.
BitDepthEnum mapBitDepthStringToEnum(const std::string& s);
PixelComponentEnum mapPixelComponentStringToEnum(const std::string& s);
ContextEnum mapContextStringToEnum(const std::string& s);
PreMultiplicationEnum mapPreMultiplicationStringToEnum(const std::string& s);
FieldEnum mapFieldStringToEnum(const std::string& s);
InstanceChangeReason mapInstanceChangedReasonStringToEnum(const std::string& s);

// Enum to string.
const char* mapBitDepthEnumToString(BitDepthEnum e);
const char* mapPixelComponentEnumToString(PixelComponentEnum e);
const char* mapContextEnumToString(ContextEnum e);
const char* mapPreMultiplicationEnumToString(PreMultiplicationEnum e);
const char* mapFieldEnumToString(FieldEnum e);
const char* mapRenderSafetyEnumToString(RenderSafetyEnum e);
const char* mapDoubleTypeEnumToString(DoubleTypeEnum e);
const char* mapCoordinateSystemEnumToString(CoordinateSystemEnum e);

} // namespace OFX
