#pragma once
// Zonaris_Parameter_Set: every parameter of the effect, created in declaration order through the
// factory it is given (declaration-only while the host asks for the description, host-backed for an
// instance). The members own the parameters and are read directly; `parameters` lists them for the
// framework in declaration order. Within the Iris group the members run in a different order from
// the declaration ("rounded", "facets", "angle", "border thickness", "border brightness", "x/y
// aspect" are declared; the members begin with "facets").

#include <list>
#include <memory>

#include "base/host_context.h"
#include "base/parameter.h"
#include "base/parameter_factory.h"

namespace kv {

// Option indices of "show".
enum Zonaris_Show : int {
    zonaris_show_normal_blur = 0,
    zonaris_show_iris = 1,
    zonaris_show_depth_buffer = 2,
    zonaris_show_selection = 3,
    zonaris_show_selection_only = 4,
    zonaris_show_info_density = 5,
    zonaris_show_sharp_zone = 6,
};

// Option index of "outside horizontal" and "outside vertical" that uses "outside color"; the indices
// are the Edge_Mode of their axis.
inline constexpr int zonaris_outside_color = 3;

class Zonaris_Parameter_Set {
public:
    Zonaris_Parameter_Set(Parameter_Factory& factory, Host_Context host_context);
    ~Zonaris_Parameter_Set();
    Zonaris_Parameter_Set(const Zonaris_Parameter_Set&) = delete;
    Zonaris_Parameter_Set& operator=(const Zonaris_Parameter_Set&) = delete;

    std::unique_ptr<Choice_Parameter> show;
    std::unique_ptr<Layer_Parameter> depth;
    std::unique_ptr<Float_Parameter> radius;
    std::unique_ptr<Float_Parameter> focal_distance;
    std::unique_ptr<Point_2d_Parameter> pick_focal_distance; // unique name "focal_point"
    std::unique_ptr<Float_Parameter> highlight_intensity;
    std::unique_ptr<Checkbox_Parameter> gamma_correction;

    std::unique_ptr<Group_Parameter> depth_buffer_group;
    std::unique_ptr<Checkbox_Parameter> depth_invert;
    std::unique_ptr<Float_Parameter> depth_curve;
    std::unique_ptr<Float_Parameter> black_point;
    std::unique_ptr<Float_Parameter> white_point;
    std::unique_ptr<Button_Parameter> auto_range; // unique name "auto_range"
    std::unique_ptr<Group_End_Parameter> depth_buffer_group_end;

    std::unique_ptr<Group_Parameter> iris_group;
    std::unique_ptr<Layer_Parameter> iris;
    std::unique_ptr<Int_Parameter> facets;
    std::unique_ptr<Angle_Parameter> angle; // degrees
    std::unique_ptr<Float_Parameter> rounded;
    std::unique_ptr<Float_Parameter> border_brightness;
    std::unique_ptr<Float_Parameter> border_thickness;
    std::unique_ptr<Float_Parameter> aspect; // "x/y aspect"
    std::unique_ptr<Group_End_Parameter> iris_group_end;

    std::unique_ptr<Group_Parameter> highlight_group;
    std::unique_ptr<Layer_Parameter> highlight;
    std::unique_ptr<Float_Parameter> lightness_start;
    std::unique_ptr<Float_Parameter> lightness_end;
    std::unique_ptr<Float_Parameter> lightness_soften;
    std::unique_ptr<Group_End_Parameter> highlight_group_end;

    std::unique_ptr<Group_Parameter> outside_group;
    std::unique_ptr<Choice_Parameter> outside_horizontal;
    std::unique_ptr<Choice_Parameter> outside_vertical;
    std::unique_ptr<Rgba_Parameter> outside_color;
    std::unique_ptr<Group_End_Parameter> outside_group_end;

    // Every parameter above, in declaration order; owns nothing.
    std::list<Parameter*> parameters;
};

} // namespace kv
