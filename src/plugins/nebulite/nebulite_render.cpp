/*
 * Renders one frame of the Nebulite effect on the CPU for the view chosen by "show". render_typed
 * checks the geometry of the source, the output and a non-empty iris clip, builds one lightness
 * selection, then calls one of three helpers. render_blur runs Kernel_Nebulite into the output
 * and, when a background clip has pixels, a refraction preparation and a refraction on that
 * output. render_iris draws the iris shape, then makes it solid or grey when an iris clip is
 * present. render_selection runs the HSL selection kernel. Each pipeline is instantiated for
 * 8-bit, 16-bit and float RGBA.
 */
#include "plugins/nebulite/nebulite_render.h"

#include <cmath>

#include "plugins/common/effect_helpers.h"
#include "plugins/nebulite/kernel_nebulite_cpu.h"
#include "plugins/nebulite/nebulite_margin.h"
#include "util/assert.h"
#include "util/kernel/kernel_draw_iris_cpu.h"
#include "util/kernel/kernel_hsl_selection_cpu.h"
#include "util/kernel/kernel_make_solid_cpu.h"
#include "util/kernel/kernel_refraction_cpu.h"
#include "util/kernel/kernel_refraction_preperation_cpu.h"

namespace kv {

// For example, radius 1.5 with value 0.4 gives 0.2; below radius 1 the result is 0, and from 2
// upward it is the value unchanged.
float nebulite_radius_ramp(float radius, float value)
{
    if (radius < 1.0f) return 0.0f;
    if (radius < 2.0f) return (radius - 1.0f) * value;
    return value;
}

namespace {

// Both the blur and the iris view take their shape from here, so the drawn iris and the blur shape
// agree; the angle is converted to radians.
Iris_Shape iris_shape(Nebulite_Parameter_Set& p)
{
    Iris_Shape s;
    s.rounded = p.rounded->get_value();
    s.border_thickness = p.border_thickness->get_value();
    s.border_brightness = p.border_brightness->get_value();
    s.aspect = p.aspect->get_value();
    s.angle = iris_angle_radians(p.angle->get_value());
    s.facets = p.facets->get_value();
    return in_single_precision(s);
}

// The soften parameter, before scaling.
float soften(Nebulite_Parameter_Set& p)
{
    return static_cast<float>(p.soften->get_value());
}

// Gives the blur and the refraction the same colour, in r, g, b, a order.
std::array<float, 4> outside_color(Nebulite_Parameter_Set& p)
{
    const auto c = p.outside_color->get_value();
    return {c.r(), c.g(), c.b(), c.a()};
}

// Relies on the options of Nebulite_Outside having the same numbers as Edge_Mode.
Edge_Mode edge_mode(int option)
{
    return static_cast<Edge_Mode>(static_cast<std::uint32_t>(option));
}

template <class Pixel>
void render_blur(Plugin_Context plugin_context, Render_Context render_context, Nebulite_Parameter_Set& p,
                 const Layer_Description& source, const Layer_Description& output,
                 std::map<std::string, Layer_Description>& layers, const Hsl_Selection_Settings& selection)
{
    using L = Layer<Pixel>;
    const std::array<float, 4> color = outside_color(p);
    const float radius = static_cast<float>(p.radius->get_value());
    // Only the additive highlight and the distortion fade in with small radii; the preservative
    // highlight is used as set.
    const float additive =
        nebulite_radius_ramp(radius, static_cast<float>(p.additive_highlight->get_value()));
    const float distortion =
        nebulite_radius_ramp(radius, static_cast<float>(p.background_distortion->get_value()));
    // std::map::operator[] inserts an empty description when the clip is missing, so an
    // unconnected highlight reads as empty.
    const Layer_Description& highlight = layers[p.highlight->description().unique_name];

    Kernel_Nebulite<L, Cpu_Pixel> blur;
    blur.in.image.source = layer_from_description<Pixel>(source);
    blur.in.image.output = layer_from_description<Pixel>(output);
    blur.in.image.iris = layer_from_description<Pixel>(layers[p.iris->description().unique_name]);
    // Without a highlight clip, the selection is taken from the source itself.
    blur.in.image.selection = layer_from_description<Pixel>(highlight.empty() ? source : highlight);
    blur.in.radius = radius;
    blur.in.shape = iris_shape(p);
    // Scaled from the source description, as margin does in the plug-in, so the blur stays inside
    // the reach computed there.
    blur.in.soften = scaled_soften(plugin_context.get_source_description(), radius, soften(p));
    blur.in.gamma = p.gamma_correction->get_value();
    blur.in.colored_iris = p.colored_iris->get_value();
    blur.in.preservative_highlight = static_cast<float>(p.preservative_highlight->get_value());
    blur.in.additive_highlight = additive;
    blur.in.outside_horizontal = edge_mode(p.outside_horizontal->get_value());
    blur.in.outside_vertical = edge_mode(p.outside_vertical->get_value());
    blur.in.outside_color = color;
    blur.in.selection_settings = selection;
    const Layer_Description& background = layers[p.background->description().unique_name];
    // The refraction's map reaches beyond the output, and its slopes further: keep the blurred alpha
    // there, so that no pixel depends on how far the output reaches.
    if (!background.empty()) blur.in.alpha_margin = refraction_map_reach + refraction_gradient_reach;
    // With extend, the blur sees transparent pixels beyond the source instead of border, mirrored,
    // repeated or coloured ones; the refraction below still uses the outside options.
    if (p.extend->get_value()) {
        blur.in.outside_horizontal = Edge_Mode::constant;
        blur.in.outside_vertical = Edge_Mode::constant;
        blur.in.outside_color = {0.0f, 0.0f, 0.0f, 0.0f};
    }
    // The blurred image goes into the output; blur.alpha is tested below because the kernel may
    // leave no alpha.
    blur.run(render_context);

    // Without background pixels, the blurred output is the result.
    if (background.empty()) return;
    Kernel_Refraction_Preperation<L, Cpu_Pixel> preparation;
    preparation.in.image.in = layer_from_description<Pixel>(output);
    if (blur.alpha) preparation.in.image.alpha = blur.alpha->layer();
    preparation.in.map_margin = refraction_map_reach;
    preparation.run(render_context);
    // The kept alpha is released once the map is built, before the refraction runs.
    blur.alpha.reset();

    // The blurred output is the foreground, and the background clip is displaced by the map,
    // scaled by the ramped distortion and sampled with distortion_antialias as its quality.
    Kernel_Refraction<L, Cpu_Pixel> refraction;
    refraction.in.image.foreground = layer_from_description<Pixel>(output);
    refraction.in.image.background = layer_from_description<Pixel>(background);
    refraction.in.map = preparation.map;
    refraction.in.map_margin = refraction_map_reach;
    refraction.in.amount = distortion;
    refraction.in.quality = p.distortion_antialias->get_value();
    refraction.in.edge_mode_x = edge_mode(p.outside_horizontal->get_value());
    refraction.in.edge_mode_y = edge_mode(p.outside_vertical->get_value());
    refraction.in.outside_color = color;
    refraction.run(render_context);
}

template <class Pixel>
void render_iris(Plugin_Context plugin_context, Render_Context render_context, Nebulite_Parameter_Set& p,
                 const Layer_Description& output, std::map<std::string, Layer_Description>& layers)
{
    using L = Layer<Pixel>;
    // The iris view ignores the radius parameter and sizes the iris from the output's dimensions
    // and scale.
    const float radius = iris_view_radius(static_cast<float>(output.width), static_cast<float>(output.height),
                                          output.scale_x, output.scale_y);
    const std::string iris_name = p.iris->description().unique_name;

    Kernel_Draw_Iris<L, L, Cpu_Pixel> draw;
    draw.in.image.out = layer_from_description<Pixel>(output);
    draw.in.image.iris = layer_from_description<Pixel>(layers[iris_name]);
    draw.in.radius = radius;
    draw.in.shape = iris_shape(p);
    // The softening is scaled with this view radius, not with the blur radius.
    draw.in.soften = scaled_soften(plugin_context.get_source_description(), radius, soften(p));
    draw.run(render_context);

    // Without an iris clip, the drawn shape stays as it is; with one, it is made solid when
    // colored_iris is on, otherwise shown in grey.
    if (layers[iris_name].empty()) return;
    if (p.colored_iris->get_value()) {
        Kernel_Make_Solid<L, Cpu_Pixel> solid;
        solid.in.image.io = layer_from_description<Pixel>(output);
        solid.run(render_context);
        return;
    }
    show_in_grey(layer_from_description<Pixel>(output), render_context);
}

template <class Pixel>
void render_selection(Render_Context render_context, Nebulite_Parameter_Set& p, Nebulite_View show,
                      const Layer_Description& source, const Layer_Description& output,
                      std::map<std::string, Layer_Description>& layers, Hsl_Selection_Settings selection)
{
    const Layer_Description& highlight = layers[p.highlight->description().unique_name];
    Kernel_Hsl_Selection<Layer<Pixel>, Cpu_Pixel> kernel;
    kernel.in.image.in = layer_from_description<Pixel>(source);
    kernel.in.image.out = layer_from_description<Pixel>(output);
    kernel.in.image.selection = layer_from_description<Pixel>(highlight.empty() ? source : highlight);
    kernel.in.settings = selection;
    // Both highlight views force the selection on, even when lightness_selection was told it is
    // off; only the "only" view sets show_only.
    kernel.in.settings.show_only = show == Nebulite_View::highlight_selection_only;
    kernel.in.settings.enabled = true;
    kernel.run(render_context);
}

} // namespace

template <class Pixel>
void Nebulite_Typed_Render::render_typed(Host_Context, Plugin_Context plugin_context,
                                         Render_Context render_context, Nebulite_Parameter_Set* parameters,
                                         Layer_Description source, Layer_Description output,
                                         std::map<std::string, Layer_Description> layers)
{
    // The pointer must be non-null: it is dereferenced without a check.
    Nebulite_Parameter_Set& p = *parameters;
    assert_render_geometry(source, "the source");
    assert_render_geometry(output, "the output");
    const Layer_Description& iris = layers[p.iris->description().unique_name];
    // An empty iris description means no iris clip, and only a present one is checked.
    if (!iris.empty()) assert_render_geometry(iris, "the iris clip");

    const auto show = static_cast<Nebulite_View>(p.show->get_value());
    // The selection is needed when a highlight view is shown or when either highlight amount is
    // above 0; otherwise lightness_selection is passed false.
    const bool selection_enabled =
        show == Nebulite_View::highlight_selection || show == Nebulite_View::highlight_selection_only ||
        p.preservative_highlight->get_value() > 0.0 || p.additive_highlight->get_value() > 0.0;
    const Hsl_Selection_Settings selection =
        lightness_selection(selection_enabled, p.lightness_start->get_value(), p.lightness_end->get_value(),
                            p.lightness_soften->get_value());

    // The default branch covers both highlight views and any other value of "show".
    switch (show) {
        case Nebulite_View::normal_blur:
            render_blur<Pixel>(plugin_context, render_context, p, source, output, layers, selection);
            break;
        case Nebulite_View::iris:
            render_iris<Pixel>(plugin_context, render_context, p, output, layers);
            break;
        default: render_selection<Pixel>(render_context, p, show, source, output, layers, selection); break;
    }
}

// These three match the extern declarations in the header, so the bodies are compiled only here.
template void Nebulite_Typed_Render::render_typed<Pixel_Rgba_U8>(Host_Context, Plugin_Context, Render_Context,
                                                                 Nebulite_Parameter_Set*, Layer_Description,
                                                                 Layer_Description,
                                                                 std::map<std::string, Layer_Description>);
template void Nebulite_Typed_Render::render_typed<Pixel_Rgba_U16>(Host_Context, Plugin_Context,
                                                                  Render_Context, Nebulite_Parameter_Set*,
                                                                  Layer_Description, Layer_Description,
                                                                  std::map<std::string, Layer_Description>);
template void Nebulite_Typed_Render::render_typed<Pixel_Rgba_F32>(Host_Context, Plugin_Context,
                                                                  Render_Context, Nebulite_Parameter_Set*,
                                                                  Layer_Description, Layer_Description,
                                                                  std::map<std::string, Layer_Description>);

} // namespace kv
