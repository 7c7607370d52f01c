/*
 * Sets up parameter properties by type. shape_of maps each type to its value shape, and
 * init_param_descriptor defines the descriptor properties with defaults that suit that shape.
 * init_param_instance runs on a copy of a finished descriptor, marks it as an instance and loads
 * its default into the value it holds. is_known_param_type tells accepted types apart from
 * unsupported and unknown ones.
 */
#include "param_properties.h"

#include <cfloat>
#include <climits>

#include "ofx_api.h"

namespace kv::host {
namespace {

// The value shape of a parameter type: how many values it has, and whether they are integers or
// text.
struct Shape {
    int dimension;
    bool is_int;
    bool is_string;
};

// Group, page, push button and any unlisted type get dimension 0, so they define no default, no
// bounds and no value.
Shape shape_of(const std::string& t)
{
    if (t == kOfxParamTypeInteger || t == kOfxParamTypeBoolean || t == kOfxParamTypeChoice)
        return {1, true, false};
    if (t == kOfxParamTypeInteger2D) return {2, true, false};
    if (t == kOfxParamTypeInteger3D) return {3, true, false};
    if (t == kOfxParamTypeDouble) return {1, false, false};
    if (t == kOfxParamTypeDouble2D) return {2, false, false};
    if (t == kOfxParamTypeDouble3D || t == kOfxParamTypeRGB) return {3, false, false};
    if (t == kOfxParamTypeRGBA) return {4, false, false};
    if (t == kOfxParamTypeString || t == kOfxParamTypeCustom || t == kOfxParamTypeStrChoice)
        return {1, false, true};
    return {0, false, false};
}

} // namespace

// Bytes and parametric are reported as unsupported so a caller can tell them from unknown strings.
// unsupported is written on every call and is false for both known and unknown types.
bool is_known_param_type(const std::string& t, bool& unsupported)
{
    unsupported = t == kOfxParamTypeBytes || t == kOfxParamTypeParametric;
    if (unsupported) return false;
    return t == kOfxParamTypeInteger || t == kOfxParamTypeDouble || t == kOfxParamTypeBoolean ||
           t == kOfxParamTypeChoice || t == kOfxParamTypeStrChoice || t == kOfxParamTypeRGBA ||
           t == kOfxParamTypeRGB || t == kOfxParamTypeDouble2D || t == kOfxParamTypeInteger2D ||
           t == kOfxParamTypeDouble3D || t == kOfxParamTypeInteger3D || t == kOfxParamTypeString ||
           t == kOfxParamTypeCustom || t == kOfxParamTypeGroup || t == kOfxParamTypePage ||
           t == kOfxParamTypePushButton;
}

// Type and name properties are read-only, and labels and script name default to the parameter's
// name. Numeric bounds default to the full range of the type, so they restrict nothing until the
// plug-in sets them. Booleans get no bounds.
void init_param_descriptor(Param_Object& param, bool fusion_host)
{
    const Shape shape = shape_of(param.type);
    param.dimension = shape.dimension;
    param.is_int = shape.is_int;
    param.is_string = shape.is_string;
    Property_Set& p = param.props;
    p.define_string(kOfxPropType, {kOfxTypeParameter}, 1, true);
    p.define_string(kOfxPropName, {param.name}, 1, true);
    p.define_string(kOfxParamPropType, {param.type}, 1, true);
    p.define_string(kOfxPropLabel, {param.name});
    p.define_string(kOfxPropShortLabel, {param.name});
    p.define_string(kOfxPropLongLabel, {param.name});
    p.define_string(kOfxParamPropHint, {""});
    p.define_string(kOfxParamPropScriptName, {param.name});
    p.define_string(kOfxParamPropParent, {""});
    p.define_int(kOfxParamPropSecret, {0});
    p.define_int(kOfxParamPropEnabled, {1});
    p.define_int(kOfxParamPropCanUndo, {1});
    p.define_int(kOfxParamPropEvaluateOnChange, {1});
    p.define_int(kOfxParamPropPersistant, {1});
    p.define_int(kOfxParamPropAnimates, {1});
    p.define_pointer(kOfxParamPropDataPtr, nullptr);
    p.define_string(kOfxParamPropCacheInvalidation, {kOfxParamInvalidateValueChange});
    if (param.type == kOfxParamTypeGroup) p.define_int(kOfxParamPropGroupOpen, {1});
    // Page children, choice options, order and enum values all start as empty lists.
    if (param.type == kOfxParamTypePage) p.define_string(kOfxParamPropPageChild, {}, 0);
    const int n = shape.dimension;
    if (shape.is_string) {
        p.define_string(kOfxParamPropDefault, {""});
        if (param.type == kOfxParamTypeString)
            p.define_string(kOfxParamPropStringMode, {kOfxParamStringIsSingleLine});
    } else if (shape.is_int && n > 0) {
        p.define_int(kOfxParamPropDefault, std::vector<int>(static_cast<size_t>(n), 0));
        if (param.type != kOfxParamTypeBoolean) {
            p.define_int(kOfxParamPropMin, std::vector<int>(static_cast<size_t>(n), INT_MIN));
            p.define_int(kOfxParamPropMax, std::vector<int>(static_cast<size_t>(n), INT_MAX));
            p.define_int(kOfxParamPropDisplayMin, std::vector<int>(static_cast<size_t>(n), INT_MIN));
            p.define_int(kOfxParamPropDisplayMax, std::vector<int>(static_cast<size_t>(n), INT_MAX));
        }
    } else if (n > 0) {
        p.define_double(kOfxParamPropDefault, std::vector<double>(static_cast<size_t>(n), 0.0));
        p.define_double(kOfxParamPropMin, std::vector<double>(static_cast<size_t>(n), -DBL_MAX));
        p.define_double(kOfxParamPropMax, std::vector<double>(static_cast<size_t>(n), DBL_MAX));
        p.define_double(kOfxParamPropDisplayMin, std::vector<double>(static_cast<size_t>(n), -DBL_MAX));
        p.define_double(kOfxParamPropDisplayMax, std::vector<double>(static_cast<size_t>(n), DBL_MAX));
        p.define_double(kOfxParamPropIncrement, {1.0});
        p.define_int(kOfxParamPropDigits, {2});
        p.define_string(kOfxParamPropDoubleType, {kOfxParamDoubleTypePlain});
        // Only the plain double types get a default coordinate system; RGB and RGBA do not.
        if (param.type == kOfxParamTypeDouble2D || param.type == kOfxParamTypeDouble3D ||
            param.type == kOfxParamTypeDouble)
            p.define_string(kOfxParamPropDefaultCoordinateSystem, {kOfxParamCoordinatesCanonical});
    }
    if (param.type == kOfxParamTypeChoice || param.type == kOfxParamTypeStrChoice) {
        p.define_string(kOfxParamPropChoiceOption, {}, 0);
        p.define_int(kOfxParamPropChoiceOrder, {}, 0);
        if (param.type == kOfxParamTypeStrChoice) p.define_string(kOfxParamPropChoiceEnum, {}, 0);
    }
    // The host-specific tag a Fusion host accepts on 2-D points.
    if (fusion_host && param.type == kOfxParamTypeDouble2D)
        p.define_string("com.blackmagicdesign.Fusion.Tag.INPID_PreviewControl", {""});
}

// Depends on dimension, is_int and is_string having been copied from the descriptor. The value is
// rebuilt from the default, one entry per dimension. The conditional yields double, so integer
// defaults are stored as doubles. A dimension-0 parameter keeps whatever value it had.
void init_param_instance(Param_Object& param)
{
    Property_Set& p = param.props;
    // Only the type string changes; the copied descriptor properties stay, and the two animation
    // flags are added read-only.
    p.set_string(kOfxPropType, kOfxTypeParameterInstance);
    p.define_int(kOfxParamPropIsAnimating, {0}, 1, true);
    p.define_int(kOfxParamPropIsAutoKeying, {0}, 1, true);
    if (param.is_string) {
        param.text = p.get_string(kOfxParamPropDefault);
    } else if (param.dimension > 0) {
        param.value.clear();
        for (int i = 0; i < param.dimension; ++i)
            param.value.push_back(param.is_int ? p.get_int(kOfxParamPropDefault, i)
                                               : p.get_double(kOfxParamPropDefault, i));
    }
}

} // namespace kv::host
