/*
 * Builds every Zonaris parameter through the given factory and stores each one in its owning
 * member. For each parameter the constructor fills a description (label, unique name, numeric id
 * and, for numbers, a default, a hard range and a slider range), hands it to the matching create
 * call and keeps what comes back. `parameters` is copied from the factory only after the last
 * create call, so it holds all of them. The destructor empties that list before the owning members
 * are destroyed, since member destruction runs after the destructor body.
 */
#include "plugins/zonaris/zonaris_parameter_set.h"

#include <cfloat>

namespace kv {

namespace {

// Builds a float description in one call. `min` and `max` bound the value and `display_min` and
// `display_max` bound the slider: "radius" accepts 0 to 999, but its slider spans 0 to 100.
Float_Parameter_Description float_description(const char* label, const char* unique_name, std::uint64_t id,
                                              double default_value, double min, double max,
                                              double display_min, double display_max)
{
    Float_Parameter_Description d(label, unique_name, id);
    d.default_value = default_value;
    d.min = min;
    d.max = max;
    d.display_min = display_min;
    d.display_max = display_max;
    return d;
}

// The four labels shared by both "outside" choices, so the two lists cannot drift apart. Positions
// 0 to 3 are the Zonaris_Outside values that update_parameter_states compares against.
const std::list<std::string> outside_options = {"border color", "mirrored image", "repeated image", "color"};

} // namespace

// The host context is unnamed and unused. Everything comes from `factory`.
Zonaris_Parameter_Set::Zonaris_Parameter_Set(Parameter_Factory& factory, Host_Context)
{
    // One block per parameter, in declaration order; the unique name is given only where it is not
    // the label with blanks turned into underscores.
    Choice_Parameter_Description show_d("show", "", 1);
    // An option's position is its value: update_parameter_states and read_render_values cast it to
    // Zonaris_View, so "depth-buffer" at index 2 becomes Zonaris_View::depth_buffer. Reordering
    // these labels changes every saved choice.
    show_d.options = {
        "normal blur",  "iris",      "depth-buffer", "highlight, selection", "highlight, selection only",
        "info density", "sharp zone"};
    // The default comes from the enum rather than a bare number, so it follows Zonaris_View.
    show_d.default_value = static_cast<int>(Zonaris_View::normal_blur);
    show = factory.create_choice(show_d);

    depth = factory.create_layer(Layer_Parameter_Description("Depth", "", 2));
    radius = factory.create_float(float_description("radius", "", 3, 0.0, 0.0, 999.0, 0.0, 100.0));
    // The default of 255 is the top of the scale the pick writes (255 times a normalised depth of
    // 1). The slider runs 100 beyond each end of 0..255, from -100 to 355.
    focal_distance = factory.create_float(
        float_description("focal distance", "", 4, 255.0, -1000.0, 1000.0, -100.0, 355.0));
    // The unique name "focal_point" differs from the label and the id 56 is out of sequence.
    // parameter_changed therefore matches this parameter through description().unique_name, never
    // through the label.
    pick_focal_distance =
        factory.create_point_2d(Point_2d_Parameter_Description("pick focal distance", "focal_point", 56));
    highlight_intensity =
        factory.create_float(float_description("highlight intensity", "", 5, 0.0, 0.0, 9999.0, 0.0, 5.0));

    Checkbox_Parameter_Description gamma_d("gamma correction", "", 7);
    gamma_d.default_value = true;
    gamma_correction = factory.create_checkbox(gamma_d);

    depth_buffer_group = factory.create_group(Group_Parameter_Description("-> Depth Buffer...", "", 8));
    depth_invert = factory.create_checkbox(Checkbox_Parameter_Description("depth invert", "", 9));
    depth_curve =
        factory.create_float(float_description("depth curve", "", 10, 1.0, 0.0, 9999999.0, 0.0, 3.0));
    // The hard range is ±1,000,000 while the slider shows 0..1. "auto range" writes raw depth
    // values and new slider ranges into both points, so depths far outside 0..1 must fit.
    black_point =
        factory.create_float(float_description("black point", "", 48, 0.0, -1000000.0, 1000000.0, 0.0, 1.0));
    white_point =
        factory.create_float(float_description("white point", "", 49, 1.0, -1000000.0, 1000000.0, 0.0, 1.0));
    // parameter_changed recognises this button only by its unique name "auto_range".
    auto_range = factory.create_button(Button_Parameter_Description("", "auto_range", "auto range", 57));
    // Each group is bracketed by a Group create call and a Group_End create call; the parameters
    // created between them belong to it.
    depth_buffer_group_end = factory.create_group_end(Group_End_Parameter_Description("", "", 12));

    iris_group = factory.create_group(Group_Parameter_Description("-> Iris...", "", 13));
    iris = factory.create_layer(Layer_Parameter_Description("Iris", "", 58));
    // "rounded" is created before "facets", even though the header lists "facets" first. The
    // create order is the one the factory records.
    rounded = factory.create_float(float_description("rounded", "iris_rounded", 16, 1.0, 0.0, 1.0, 0.0, 1.0));

    // An iris needs at least 3 facets. Values up to 999 are accepted, but the slider stops at 10.
    Int_Parameter_Description facets_d("facets", "iris_facets", 14);
    facets_d.default_value = 3;
    facets_d.min = 3;
    facets_d.max = 999;
    facets_d.display_min = 3;
    facets_d.display_max = 10;
    facets = factory.create_int(facets_d);

    angle = factory.create_angle(Angle_Parameter_Description("angle", "iris_angle", 15));
    border_thickness = factory.create_float(
        float_description("border thickness", "iris_border_thickness", 18, 0.3, 0.0, 1.0, 0.0, 1.0));
    border_brightness = factory.create_float(
        float_description("border brightness", "iris_border_brightness", 17, 0.0, -1.0, 1.0, -1.0, 1.0));
    aspect = factory.create_float(
        float_description("x/y aspect", "iris_aspect", 19, 0.0, -0.75, 0.75, -0.75, 0.75));
    iris_group_end = factory.create_group_end(Group_End_Parameter_Description("", "", 20));

    highlight_group = factory.create_group(Group_Parameter_Description("-> Highlight Selection...", "", 21));
    highlight = factory.create_layer(Layer_Parameter_Description("Highlight", "", 24));
    // The lightness bounds are unlimited (±DBL_MAX) while their sliders show 0..1. "lightness
    // soften" only has a floor of 0.
    lightness_start =
        factory.create_float(float_description("lightness start", "", 27, 0.8, -DBL_MAX, DBL_MAX, 0.0, 1.0));
    lightness_end =
        factory.create_float(float_description("lightness end", "", 28, 1.0, -DBL_MAX, DBL_MAX, 0.0, 1.0));
    lightness_soften =
        factory.create_float(float_description("lightness soften", "", 30, 0.0, 0.0, DBL_MAX, 0.0, 3.0));
    highlight_group_end = factory.create_group_end(Group_End_Parameter_Description("", "", 47));

    outside_group = factory.create_group(Group_Parameter_Description("-> Outside Image...", "", 50));
    Choice_Parameter_Description horizontal_d("outside horizontal", "", 51);
    horizontal_d.options = outside_options;
    outside_horizontal = factory.create_choice(horizontal_d);
    Choice_Parameter_Description vertical_d("outside vertical", "", 52);
    vertical_d.options = outside_options;
    outside_vertical = factory.create_choice(vertical_d);
    // This description takes two ids, 53 and 54. Its default is opaque black.
    Rgba_Parameter_Description color_d("outside color", "", 53, 54);
    color_d.default_value = {0.0, 0.0, 0.0, 1.0};
    outside_color = factory.create_rgba(color_d);
    outside_group_end = factory.create_group_end(Group_End_Parameter_Description("", "", 55));

    // Taken after the final create call, so the list covers every parameter above.
    parameters = factory.parameters();
}

Zonaris_Parameter_Set::~Zonaris_Parameter_Set()
{
    // Drops the non-owning pointers while the unique_ptr members that own the parameters are still
    // alive.
    parameters.clear();
}

} // namespace kv
