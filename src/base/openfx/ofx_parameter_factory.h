/*
 * Declares the factory that creates an effect instance's parameters. It holds the effect whose
 * parameters it fetches and a list of every parameter created so far, in creation order, which
 * parameters() reports. The callers own the objects, and the list only points at them.
 */
#pragma once
// Builds an instance's parameters by looking each one up on the host under its unique name.

#include <list>
#include <memory>

#include "base/parameter_factory.h"
#include "ofxs_image_effect.h"

namespace kv {

class Parameter_Factory_OpenFX : public Parameter_Factory {
public:
    // Point parameters keep this pointer and use it on every read, so the effect must outlive
    // them.
    explicit Parameter_Factory_OpenFX(OFX::ImageEffect* effect) : effect_(effect) {}

    // Each lookup that finds nothing on the host fails with an assertion naming the parameter.
    std::unique_ptr<Group_Parameter> create_group(const Group_Parameter_Description&) override;
    std::unique_ptr<Group_End_Parameter> create_group_end(const Group_End_Parameter_Description&) override;
    std::unique_ptr<Rgb_Parameter> create_rgb(const Rgb_Parameter_Description&) override;
    std::unique_ptr<Rgba_Parameter> create_rgba(const Rgba_Parameter_Description&) override;
    std::unique_ptr<Int_Parameter> create_int(const Int_Parameter_Description&) override;
    std::unique_ptr<Float_Parameter> create_float(const Float_Parameter_Description&) override;
    std::unique_ptr<Angle_Parameter> create_angle(const Angle_Parameter_Description&) override;
    std::unique_ptr<Checkbox_Parameter> create_checkbox(const Checkbox_Parameter_Description&) override;
    std::unique_ptr<Button_Parameter> create_button(const Button_Parameter_Description&) override;
    std::unique_ptr<Choice_Parameter> create_choice(const Choice_Parameter_Description&) override;
    std::unique_ptr<Point_2d_Parameter> create_point_2d(const Point_2d_Parameter_Description&) override;
    std::unique_ptr<Layer_Parameter> create_layer(const Layer_Parameter_Description&) override;
    std::unique_ptr<Custom_Parameter> create_custom(Custom_Parameter_Implementation& implementation,
                                                    const Custom_Parameter_Description&) override;
    // A copy of the list is returned, so callers cannot change the record kept here.
    std::list<Parameter*> parameters() const override { return parameters_; }

private:
    template <class Concrete>
    std::unique_ptr<Concrete> keep(std::unique_ptr<Concrete> parameter);

    OFX::ImageEffect* effect_;
    // Filled only by keep, one entry per create_ call.
    std::list<Parameter*> parameters_;
};

} // namespace kv
