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

// Options of "show".
enum class Zonaris_View : int {
    normal_blur = 0,
    iris = 1,
    depth_buffer = 2,
    highlight_selection = 3,
    highlight_selection_only = 4,
    info_density = 5,
    sharp_zone = 6,
};

// Options of "outside horizontal" and "outside vertical"; the numbers are those of Edge_Mode.
enum class Zonaris_Outside : int {
    border_color = 0,
    mirrored_image = 1,
    repeated_image = 2,
    color = 3,
};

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
