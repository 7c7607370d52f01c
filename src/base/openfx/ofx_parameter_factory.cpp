/*
 * Builds the objects that wrap one effect's host parameters from their descriptions. Each create_
 * function looks the host parameter or clip up by the description's unique_name and asserts that
 * it was found. It then wraps the result in the matching _OFX class and records a raw pointer
 * through keep before handing ownership to the caller. Group ends and custom parameters have no
 * host counterpart, so they are only wrapped. Point parameters also carry the effect, so that
 * their reads can fetch the source clip.
 */
#include "base/openfx/ofx_parameter_factory.h"

#include "base/openfx/ofx_parameter.h"
#include "ofxs_exception.h"
#include "util/assert.h"

namespace kv {

// keep records the object's address in creation order while ownership passes back to the caller.
// The entry stays usable only as long as the returned object lives.
template <class Concrete>
std::unique_ptr<Concrete> Parameter_Factory_OpenFX::keep(std::unique_ptr<Concrete> parameter)
{
    // The address is taken before the return; moving the unique_ptr out does not move the object,
    // so the stored pointer and the caller's object match.
    parameters_.push_back(parameter.get());
    return parameter;
}

std::unique_ptr<Group_Parameter> Parameter_Factory_OpenFX::create_group(const Group_Parameter_Description& d)
{
    OFX::GroupParam* ofx_param = effect_->fetchGroupParam(d.unique_name);
    ASSERT(ofx_param != nullptr, "can't retrieve Group parameter: '" << d.unique_name << "' from host");
    // The unique_ptr to the concrete _OFX type converts to the abstract Group_Parameter pointer on
    // return.
    return keep(std::make_unique<Group_Parameter_OFX>(d, ofx_param));
}

std::unique_ptr<Group_End_Parameter> Parameter_Factory_OpenFX::create_group_end(
    const Group_End_Parameter_Description& d)
{
    // No host lookup happens here: the wrapper binds a null host parameter, so set_enabled and
    // set_secret do nothing for it.
    return keep(std::make_unique<Group_End_Parameter_OFX>(d));
}

std::unique_ptr<Rgb_Parameter> Parameter_Factory_OpenFX::create_rgb(const Rgb_Parameter_Description& d)
{
    OFX::RGBParam* ofx_param = effect_->fetchRGBParam(d.unique_name);
    ASSERT(ofx_param != nullptr, "can't retrieve RGB parameter: '" << d.unique_name << "' from host");
    return keep(std::make_unique<Rgb_Parameter_OFX>(d, ofx_param));
}

std::unique_ptr<Rgba_Parameter> Parameter_Factory_OpenFX::create_rgba(const Rgba_Parameter_Description& d)
{
    OFX::RGBAParam* ofx_param = effect_->fetchRGBAParam(d.unique_name);
    ASSERT(ofx_param != nullptr, "can't retrieve RGBA parameter: '" << d.unique_name << "' from host");
    return keep(std::make_unique<Rgba_Parameter_OFX>(d, ofx_param));
}

std::unique_ptr<Int_Parameter> Parameter_Factory_OpenFX::create_int(const Int_Parameter_Description& d)
{
    OFX::IntParam* ofx_param = effect_->fetchIntParam(d.unique_name);
    // The message names both the kind and the unique_name, so a mismatch between description and
    // host shows which parameter failed.
    ASSERT(ofx_param != nullptr, "can't retrieve Int parameter: '" << d.unique_name << "' from host");
    return keep(std::make_unique<Int_Parameter_OFX>(d, ofx_param));
}

std::unique_ptr<Float_Parameter> Parameter_Factory_OpenFX::create_float(const Float_Parameter_Description& d)
{
    OFX::DoubleParam* ofx_param = effect_->fetchDoubleParam(d.unique_name);
    ASSERT(ofx_param != nullptr, "can't retrieve Float parameter: '" << d.unique_name << "' from host");
    return keep(std::make_unique<Float_Parameter_OFX>(d, ofx_param));
}

std::unique_ptr<Angle_Parameter> Parameter_Factory_OpenFX::create_angle(const Angle_Parameter_Description& d)
{
    // Angles fetch the same host double parameter type as floats; only the wrapper class tells
    // them apart.
    OFX::DoubleParam* ofx_param = effect_->fetchDoubleParam(d.unique_name);
    ASSERT(ofx_param != nullptr, "can't retrieve Angle parameter: '" << d.unique_name << "' from host");
    return keep(std::make_unique<Angle_Parameter_OFX>(d, ofx_param));
}

std::unique_ptr<Checkbox_Parameter> Parameter_Factory_OpenFX::create_checkbox(
    const Checkbox_Parameter_Description& d)
{
    OFX::BooleanParam* ofx_param = effect_->fetchBooleanParam(d.unique_name);
    ASSERT(ofx_param != nullptr, "can't retrieve Checkbox parameter: '" << d.unique_name << "' from host");
    return keep(std::make_unique<Checkbox_Parameter_OFX>(d, ofx_param));
}

std::unique_ptr<Button_Parameter> Parameter_Factory_OpenFX::create_button(
    const Button_Parameter_Description& d)
{
    OFX::PushButtonParam* ofx_param = effect_->fetchPushButtonParam(d.unique_name);
    ASSERT(ofx_param != nullptr, "can't retrieve Button parameter: '" << d.unique_name << "' from host");
    return keep(std::make_unique<Button_Parameter_OFX>(d, ofx_param));
}

std::unique_ptr<Choice_Parameter> Parameter_Factory_OpenFX::create_choice(
    const Choice_Parameter_Description& d)
{
    OFX::ChoiceParam* ofx_param = effect_->fetchChoiceParam(d.unique_name);
    ASSERT(ofx_param != nullptr, "can't retrieve Choice parameter: '" << d.unique_name << "' from host");
    return keep(std::make_unique<Choice_Parameter_OFX>(d, ofx_param));
}

std::unique_ptr<Point_2d_Parameter> Parameter_Factory_OpenFX::create_point_2d(
    const Point_2d_Parameter_Description& d)
{
    OFX::Double2DParam* ofx_param = effect_->fetchDouble2DParam(d.unique_name);
    ASSERT(ofx_param != nullptr, "can't retrieve Point2d parameter: '" << d.unique_name << "' from host");
    // The effect goes along because reading a point fetches the source clip and converts the value
    // into that clip's region.
    return keep(std::make_unique<Point_2d_Parameter_OFX>(d, ofx_param, effect_));
}

std::unique_ptr<Layer_Parameter> Parameter_Factory_OpenFX::create_layer(const Layer_Parameter_Description& d)
{
    // The support layer throws for a clip the host does not know; that is the same "nothing found".
    OFX::Clip* ofx_clip = nullptr;
    try {
        ofx_clip = effect_->fetchClip(d.unique_name);
    } catch (const OFX::Exception::Suite&) {
        ofx_clip = nullptr;
    }
    // After the catch, a clip the host does not know reaches the same assertion as a missing
    // parameter of any other kind.
    ASSERT(ofx_clip != nullptr, "can't retrieve Layer parameter: '" << d.unique_name << "' from host");
    return keep(std::make_unique<Layer_Parameter_OFX>(d, ofx_clip));
}

std::unique_ptr<Custom_Parameter> Parameter_Factory_OpenFX::create_custom(
    Custom_Parameter_Implementation& implementation, const Custom_Parameter_Description& d)
{
    // The link back to the parameter is set after keep, so the implementation can reach it. That
    // link is a raw pointer, valid only while the returned object lives.
    auto parameter = keep(std::make_unique<Custom_Parameter_OFX>(d, implementation));
    implementation.parameter = parameter.get();
    return parameter;
}

} // namespace kv
