/*
 * Builds the effect's parameter table. Four local helpers fill description records with a default,
 * a hard range and a slider range. The constructor hands each record to the factory in the order
 * the parameters appear, with group and group-end pairs around the iris, highlight selection and
 * outside image sections. The factory's list of created parameters is taken once at the end, and
 * the destructor empties it.
 */
#include "plugins/nebulite/nebulite_parameter_set.h"

#include <cfloat>
#include <string>

namespace kv {
namespace {

// min and max bound the value itself, while display_min and display_max only set the slider. E.g.
// radius accepts up to 999, but its slider stops at 100.
Float_Parameter_Description real(const char* label, const char* unique_name, std::uint64_t id,
                                 double default_value, double min, double max, double display_min,
                                 double display_max)
{
    Float_Parameter_Description d(label, unique_name, id);
    d.default_value = default_value;
    d.min = min;
    d.max = max;
    d.display_min = display_min;
    d.display_max = display_max;
    return d;
}

Int_Parameter_Description integer(const char* label, const char* unique_name, std::uint64_t id,
                                  std::int32_t default_value, std::int32_t min, std::int32_t max,
                                  std::int32_t display_min, std::int32_t display_max)
{
    Int_Parameter_Description d(label, unique_name, id);
    d.default_value = default_value;
    d.min = min;
    d.max = max;
    d.display_min = display_min;
    d.display_max = display_max;
    return d;
}

// Checkboxes and choices get an empty unique name, so theirs derive from the label. A choice
// always defaults to its first option.
Checkbox_Parameter_Description checkbox(const char* label, std::uint64_t id, bool default_value)
{
    Checkbox_Parameter_Description d(label, "", id);
    d.default_value = default_value;
    return d;
}

Choice_Parameter_Description choice(const char* label, std::uint64_t id, std::list<std::string> options)
{
    Choice_Parameter_Description d(label, "", id);
    d.options = std::move(options);
    d.default_value = 0;
    return d;
}

// Shared by both outside choices and listed in the order of outside rules 0 to 3 in
// nebulite_copy_to_pow.h, so the default, border color, is the clamp rule.
const std::list<std::string> outside_options = {"border color", "mirrored image", "repeated image", "color"};

} // namespace

Nebulite_Parameter_Set::Nebulite_Parameter_Set(Parameter_Factory& factory, Host_Context)
{
    // The table of the effect's parameters: label, unique name (empty: derived from the label), id,
    // default, range, display range.
    show = factory.create_choice(
        choice("show", 1, {"normal blur", "iris", "highlight, selection", "highlight, selection only"}));

    Float_Parameter_Description radius_d = real("radius", "", 2, 0.0, 0.0, 999.0, 0.0, 100.0);
    radius_d.collapsed = false;
    radius = factory.create_float(radius_d);
    preservative_highlight =
        factory.create_float(real("preservative highlight", "", 3, 0.0, 0.0, 9999.0, 0.0, 5.0));
    additive_highlight = factory.create_float(real("additive highlight", "", 4, 0.0, 0.0, 9999.0, 0.0, 5.0));
    gamma_correction = factory.create_checkbox(checkbox("gamma correction", 5, true));
    background = factory.create_layer(Layer_Parameter_Description("Background", "", 6));
    background_distortion =
        factory.create_float(real("background distortion", "", 7, 10.0, -9999.0, 9999.0, -100.0, 100.0));
    distortion_antialias = factory.create_int(integer("distortion antialias", "", 8, 1, 0, 10, 0, 3));

    iris_group = factory.create_group(Group_Parameter_Description("-> Iris...", "", 9));
    iris = factory.create_layer(Layer_Parameter_Description("Iris", "", 10));
    // The hard maximum is DBL_MAX, while the slider stops at 50.
    soften = factory.create_float(real("soften", "iris_soften", 12, 0.0, 0.0, DBL_MAX, 0.0, 50.0));
    rounded = factory.create_float(real("rounded", "iris_rounded", 15, 1.0, 0.0, 1.0, 0.0, 1.0));
    // At least three facets; the hard maximum of 999 is far past the slider's 10.
    facets = factory.create_int(integer("facets", "iris_facets", 13, 3, 3, 999, 3, 10));
    Angle_Parameter_Description angle_d("angle", "iris_angle", 14);
    angle_d.default_value = 0.0;
    angle_d.min = -DBL_MAX;
    angle_d.max = DBL_MAX;
    angle_d.display_min = 0.0;
    angle_d.display_max = 360.0;
    // Unbounded both ways, with a slider of one turn.
    angle = factory.create_angle(angle_d);
    border_thickness =
        factory.create_float(real("border thickness", "iris_border_thickness", 17, 0.3, 0.0, 1.0, 0.0, 1.0));
    border_brightness = factory.create_float(
        real("border brightness", "iris_border_brightness", 16, 0.0, -1.0, 1.0, -1.0, 1.0));
    // Across this range, a + 1 and 1 - a, which the polygon reach in nebulite_margin multiplies
    // by, both stay between 0.25 and 1.75.
    aspect = factory.create_float(real("x/y aspect", "iris_aspect", 18, 0.0, -0.75, 0.75, -0.75, 0.75));
    // Ids here do not follow creation order (id 11 is created after 18), and none repeats. Outside
    // color takes both 49 and 50, and 21, 23, 24, 27 and 29 to 44 are unused.
    colored_iris = factory.create_checkbox(checkbox("colored iris", 11, false));
    iris_group_end = factory.create_group_end(Group_End_Parameter_Description("", "", 19));

    highlight_group = factory.create_group(Group_Parameter_Description("-> Highlight Selection...", "", 20));
    highlight = factory.create_layer(Layer_Parameter_Description("Highlight", "", 22));
    // Start and end accept any value, on a slider of 0 .. 1, and nothing here keeps start below
    // end.
    lightness_start = factory.create_float(real("lightness start", "", 25, 0.8, -DBL_MAX, DBL_MAX, 0.0, 1.0));
    lightness_end = factory.create_float(real("lightness end", "", 26, 1.0, -DBL_MAX, DBL_MAX, 0.0, 1.0));
    lightness_soften = factory.create_float(real("lightness soften", "", 28, 0.0, 0.0, DBL_MAX, 0.0, 3.0));
    highlight_group_end = factory.create_group_end(Group_End_Parameter_Description("", "", 45));

    outside_group = factory.create_group(Group_Parameter_Description("-> Outside Image...", "", 46));
    extend = factory.create_checkbox(checkbox("extend", 52, false));
    outside_horizontal = factory.create_choice(choice("outside horizontal", 47, outside_options));
    outside_vertical = factory.create_choice(choice("outside vertical", 48, outside_options));
    Rgba_Parameter_Description outside_color_d("outside color", "", 49, 50);
    outside_color_d.default_value = {0.0, 0.0, 0.0, 1.0};
    outside_color = factory.create_rgba(outside_color_d);
    outside_group_end = factory.create_group_end(Group_End_Parameter_Description("", "", 51));

    // Taken after every create call, so the list holds all the parameters above.
    parameters = factory.parameters();
}

Nebulite_Parameter_Set::~Nebulite_Parameter_Set()
{
    parameters.clear();
}

} // namespace kv
