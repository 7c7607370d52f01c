#pragma once
// Every parameter of the Nebulite effect, created through the factory the framework hands over, in
// the order the host lists them (groups close at their group ends). The plug-in and its render read
// the values through the members; `parameters` is what Plugin::parameters() returns.

#include <list>
#include <memory>

#include "base/host_context.h"
#include "base/parameter.h"
#include "base/parameter_factory.h"

namespace kv {

// Options of "show".
enum class Nebulite_View : int {
    normal_blur = 0,
    iris = 1,
    highlight_selection = 2,
    highlight_selection_only = 3,
};

// Options of "outside horizontal" and "outside vertical"; the numbers are those of Edge_Mode.
enum class Nebulite_Outside : int {
    border_color = 0,
    mirrored_image = 1,
    repeated_image = 2,
    color = 3,
};

struct Nebulite_Parameter_Set {
    Nebulite_Parameter_Set(Parameter_Factory& factory, Host_Context host_context);
    ~Nebulite_Parameter_Set();
    Nebulite_Parameter_Set(const Nebulite_Parameter_Set&) = delete;
    Nebulite_Parameter_Set& operator=(const Nebulite_Parameter_Set&) = delete;

    std::unique_ptr<Choice_Parameter> show;
    std::unique_ptr<Float_Parameter> radius;
    std::unique_ptr<Float_Parameter> preservative_highlight;
    std::unique_ptr<Float_Parameter> additive_highlight;
    std::unique_ptr<Checkbox_Parameter> gamma_correction;
    std::unique_ptr<Layer_Parameter> background;
    std::unique_ptr<Float_Parameter> background_distortion;
    std::unique_ptr<Int_Parameter> distortion_antialias;
    std::unique_ptr<Group_Parameter> iris_group;
    std::unique_ptr<Layer_Parameter> iris;
    std::unique_ptr<Float_Parameter> soften;
    std::unique_ptr<Float_Parameter> rounded;
    std::unique_ptr<Int_Parameter> facets;
    std::unique_ptr<Angle_Parameter> angle;
    std::unique_ptr<Float_Parameter> border_thickness;
    std::unique_ptr<Float_Parameter> border_brightness;
    std::unique_ptr<Float_Parameter> aspect;
    std::unique_ptr<Checkbox_Parameter> colored_iris;
    std::unique_ptr<Group_End_Parameter> iris_group_end;
    std::unique_ptr<Group_Parameter> highlight_group;
    std::unique_ptr<Layer_Parameter> highlight;
    std::unique_ptr<Float_Parameter> lightness_start;
    std::unique_ptr<Float_Parameter> lightness_end;
    std::unique_ptr<Float_Parameter> lightness_soften;
    std::unique_ptr<Group_End_Parameter> highlight_group_end;
    std::unique_ptr<Group_Parameter> outside_group;
    std::unique_ptr<Checkbox_Parameter> extend;
    std::unique_ptr<Choice_Parameter> outside_horizontal;
    std::unique_ptr<Choice_Parameter> outside_vertical;
    std::unique_ptr<Rgba_Parameter> outside_color;
    std::unique_ptr<Group_End_Parameter> outside_group_end;

    // Non-owning, all 31 in declaration order. Declared last so that it is emptied before the
    // parameters are destroyed.
    std::list<Parameter*> parameters;
};

} // namespace kv
