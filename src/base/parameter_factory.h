#pragma once
// Creates the parameters of an effect's parameter set, one operation per kind. The caller owns what
// it gets; the factory remembers every object it made, in creation order, without owning it.

#include <list>
#include <memory>

#include "base/parameter.h"

namespace kv {

class Parameter_Factory {
public:
    virtual ~Parameter_Factory() = default;
    virtual std::unique_ptr<Group_Parameter> create_group(const Group_Parameter_Description&) = 0;
    virtual std::unique_ptr<Group_End_Parameter> create_group_end(const Group_End_Parameter_Description&) = 0;
    virtual std::unique_ptr<Rgb_Parameter> create_rgb(const Rgb_Parameter_Description&) = 0;
    virtual std::unique_ptr<Rgba_Parameter> create_rgba(const Rgba_Parameter_Description&) = 0;
    virtual std::unique_ptr<Int_Parameter> create_int(const Int_Parameter_Description&) = 0;
    virtual std::unique_ptr<Float_Parameter> create_float(const Float_Parameter_Description&) = 0;
    virtual std::unique_ptr<Angle_Parameter> create_angle(const Angle_Parameter_Description&) = 0;
    virtual std::unique_ptr<Checkbox_Parameter> create_checkbox(const Checkbox_Parameter_Description&) = 0;
    virtual std::unique_ptr<Button_Parameter> create_button(const Button_Parameter_Description&) = 0;
    virtual std::unique_ptr<Choice_Parameter> create_choice(const Choice_Parameter_Description&) = 0;
    virtual std::unique_ptr<Point_2d_Parameter> create_point_2d(const Point_2d_Parameter_Description&) = 0;
    virtual std::unique_ptr<Layer_Parameter> create_layer(const Layer_Parameter_Description&) = 0;
    virtual std::unique_ptr<Custom_Parameter> create_custom(Custom_Parameter_Implementation& implementation,
                                                            const Custom_Parameter_Description&) = 0;
    // A copy of the list of created parameters, in creation order.
    virtual std::list<Parameter*> parameters() const = 0;

protected:
    Parameter_Factory() = default;
    Parameter_Factory(const Parameter_Factory&) = delete;
    Parameter_Factory& operator=(const Parameter_Factory&) = delete;
};

} // namespace kv
