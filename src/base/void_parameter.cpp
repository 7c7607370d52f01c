/*
 * Bodies of the declaration-only parameters and their factory. Every value accessor and setter
 * asserts, and where a result is needed, returns zero or a default-built value after the assert.
 * The factory sends each kind through one template, make. It builds the void object, records a raw
 * pointer to it, and hands ownership to the caller.
 */
#include "base/void_parameter.h"

#include "util/assert.h"

namespace kv {

// Changing the enabled or secret state is refused in the same way as changing a value, for every
// kind at once.
void Parameter_Void::set_enabled(bool)
{
    ASSERT(false);
}
void Parameter_Void::set_secret(bool)
{
    ASSERT(false);
}

void Rgb_Parameter_Void::set_value(Rgb_Parameter_Pixel)
{
    ASSERT(false);
}
Rgb_Parameter_Pixel Rgb_Parameter_Void::get_value()
{
    ASSERT(false);
    // Gives the function a result after the assert: a default-built pixel.
    return {};
}

void Rgba_Parameter_Void::set_value(Rgba_Parameter_Pixel)
{
    ASSERT(false);
}
Rgba_Parameter_Pixel Rgba_Parameter_Void::get_value()
{
    ASSERT(false);
    return {};
}

int Int_Parameter_Void::get_value()
{
    ASSERT(false);
    return 0;
}
void Int_Parameter_Void::set_value(int)
{
    ASSERT(false);
}
void Int_Parameter_Void::set_display_range(int, int)
{
    ASSERT(false);
}
void Int_Parameter_Void::set_range(int, int)
{
    ASSERT(false);
}

double Float_Parameter_Void::get_value()
{
    ASSERT(false);
    return 0.0;
}
// The display bounds are refused too, although the description record holds them.
double Float_Parameter_Void::get_display_min()
{
    ASSERT(false);
    return 0.0;
}
double Float_Parameter_Void::get_display_max()
{
    ASSERT(false);
    return 0.0;
}
void Float_Parameter_Void::set_value(double)
{
    ASSERT(false);
}
void Float_Parameter_Void::set_range(double, double)
{
    ASSERT(false);
}
void Float_Parameter_Void::set_display_range(double, double)
{
    ASSERT(false);
}
void Float_Parameter_Void::set_precision(int)
{
    ASSERT(false);
}

double Angle_Parameter_Void::get_value()
{
    ASSERT(false);
    return 0.0;
}
void Angle_Parameter_Void::set_value(double)
{
    ASSERT(false);
}
void Angle_Parameter_Void::set_range(double, double)
{
    ASSERT(false);
}
void Angle_Parameter_Void::set_display_range(double, double)
{
    ASSERT(false);
}
void Angle_Parameter_Void::set_precision(int)
{
    ASSERT(false);
}

bool Checkbox_Parameter_Void::get_value()
{
    ASSERT(false);
    return false;
}
void Checkbox_Parameter_Void::set_value(bool)
{
    ASSERT(false);
}

int Choice_Parameter_Void::get_value()
{
    ASSERT(false);
    return 0;
}
void Choice_Parameter_Void::set_value(int)
{
    ASSERT(false);
}

Point_2d_Value Point_2d_Parameter_Void::get_value()
{
    ASSERT(false);
    return {};
}
// Takes the two coordinates separately, while get_value returns them together as a Point_2d_Value.
void Point_2d_Parameter_Void::set_value(double, double)
{
    ASSERT(false);
}

// Connection state cannot be asked while the effect is only being declared.
bool Layer_Parameter_Void::is_connected()
{
    ASSERT(false);
    return false;
}

// The parameter points at its own do-nothing implementation, whose fields stay null.
Custom_Parameter_Void::Custom_Parameter_Void(const Custom_Parameter_Description& d) : Custom_Parameter(d)
{
    // The pointer targets a member, so it stays valid for the object's whole life. It never points
    // at the implementation a caller passes to create_custom.
    implementation = &implementation_;
}

// Kind is the interface returned, Concrete the void class built, and Record the description passed
// to its constructor. The list keeps a non-owning pointer, so an entry dangles once the caller
// destroys the returned object.
template <class Kind, class Concrete, class Record>
std::unique_ptr<Kind> Parameter_Factory_Void::make(const Record& record)
{
    auto parameter = std::make_unique<Concrete>(record);
    parameters_.push_back(parameter.get()); // on bad_alloc the object is freed, the list unchanged
    // The unique_ptr<Concrete> converts to unique_ptr<Kind> on return, and ownership moves to the
    // caller.
    return parameter;
}

std::unique_ptr<Group_Parameter> Parameter_Factory_Void::create_group(const Group_Parameter_Description& d)
{
    return make<Group_Parameter, Group_Parameter_Void>(d);
}
std::unique_ptr<Group_End_Parameter> Parameter_Factory_Void::create_group_end(
    const Group_End_Parameter_Description& d)
{
    return make<Group_End_Parameter, Group_End_Parameter_Void>(d);
}
std::unique_ptr<Rgb_Parameter> Parameter_Factory_Void::create_rgb(const Rgb_Parameter_Description& d)
{
    return make<Rgb_Parameter, Rgb_Parameter_Void>(d);
}
std::unique_ptr<Rgba_Parameter> Parameter_Factory_Void::create_rgba(const Rgba_Parameter_Description& d)
{
    return make<Rgba_Parameter, Rgba_Parameter_Void>(d);
}
std::unique_ptr<Int_Parameter> Parameter_Factory_Void::create_int(const Int_Parameter_Description& d)
{
    return make<Int_Parameter, Int_Parameter_Void>(d);
}
std::unique_ptr<Float_Parameter> Parameter_Factory_Void::create_float(const Float_Parameter_Description& d)
{
    return make<Float_Parameter, Float_Parameter_Void>(d);
}
std::unique_ptr<Angle_Parameter> Parameter_Factory_Void::create_angle(const Angle_Parameter_Description& d)
{
    return make<Angle_Parameter, Angle_Parameter_Void>(d);
}
std::unique_ptr<Checkbox_Parameter> Parameter_Factory_Void::create_checkbox(
    const Checkbox_Parameter_Description& d)
{
    return make<Checkbox_Parameter, Checkbox_Parameter_Void>(d);
}
std::unique_ptr<Button_Parameter> Parameter_Factory_Void::create_button(const Button_Parameter_Description& d)
{
    return make<Button_Parameter, Button_Parameter_Void>(d);
}
std::unique_ptr<Choice_Parameter> Parameter_Factory_Void::create_choice(const Choice_Parameter_Description& d)
{
    return make<Choice_Parameter, Choice_Parameter_Void>(d);
}
std::unique_ptr<Point_2d_Parameter> Parameter_Factory_Void::create_point_2d(
    const Point_2d_Parameter_Description& d)
{
    return make<Point_2d_Parameter, Point_2d_Parameter_Void>(d);
}
std::unique_ptr<Layer_Parameter> Parameter_Factory_Void::create_layer(const Layer_Parameter_Description& d)
{
    return make<Layer_Parameter, Layer_Parameter_Void>(d);
}
// The given implementation is ignored; the void parameter always uses its own empty one.
std::unique_ptr<Custom_Parameter> Parameter_Factory_Void::create_custom(Custom_Parameter_Implementation&,
                                                                        const Custom_Parameter_Description& d)
{
    return make<Custom_Parameter, Custom_Parameter_Void>(d);
}

} // namespace kv
