/*
 * Carries out one Zonaris render for one pixel type. It builds typed views of the output, the
 * source and the connected clips, runs any deferred action, reads every parameter once into
 * Zonaris_Render_Values, fetches the depth buffer and hands off to one view function chosen by
 * "show". Each view function fills the input record of one CPU kernel from those views and values,
 * then runs it over the render context. read_render_values is the only place a render reads
 * parameters, so a deferred pick or "auto range" has to finish before it is called.
 */
#include "plugins/zonaris/zonaris_render.h"

#include "plugins/common/effect_helpers.h"
#include "plugins/zonaris/kernel_show_depth_cpu.h"
#include "plugins/zonaris/kernel_show_sharp_zone_cpu.h"
#include "plugins/zonaris/tiles/kernel_zonaris_cpu.h"
#include "plugins/zonaris/zonaris_actions.h"
#include "plugins/zonaris/zonaris_views.h"
#include "util/kernel/kernel_copy_cpu.h"
#include "util/kernel/kernel_draw_iris_cpu.h"
#include "util/kernel/kernel_hsl_selection_cpu.h"

namespace kv {

namespace {

// The depth clip, the depth buffer and the depth settings of a view kernel's record, the points and
// the curve in single precision.
template <class Record, class P>
void set_depth_settings(Record& in, const Zonaris_Views<P>& views, const Zonaris_Render_Values& values)
{
    // Shared by the depth view and the sharp-zone view, so both kernels get identical depth
    // inputs. The double-precision points and curve are narrowed to float here.
    in.depth = views.depth;
    in.depth_buffer = views.depth_buffer;
    in.black_point = static_cast<float>(values.black_point);
    in.white_point = static_cast<float>(values.white_point);
    in.depth_channel = values.depth_channel;
    in.depth_invert = values.depth_invert;
    in.depth_curve = static_cast<float>(values.depth_curve);
}

template <class P>
void show_depth_view(const Zonaris_Views<P>& views, const Zonaris_Render_Values& values,
                     Render_Context render_context)
{
    Kernel_Show_Depth<Layer<P>, Cpu_Pixel> kernel;
    kernel.in.output = views.output;
    set_depth_settings(kernel.in, views, values);
    kernel.run(render_context);
}

template <class P>
void show_sharp_zone_view(const Zonaris_Views<P>& views, const Zonaris_Render_Values& values,
                          Render_Context render_context)
{
    Kernel_Show_Sharp_Zone<Layer<P>, Cpu_Pixel> kernel;
    kernel.in.source = views.source;
    kernel.in.output = views.output;
    set_depth_settings(kernel.in, views, values);
    // Beyond the depth settings, the sharp-zone kernel also needs the focus settings and the iris
    // aspect, all narrowed to float.
    kernel.in.radius = static_cast<float>(values.radius);
    kernel.in.focal_distance = static_cast<float>(values.focal_distance);
    kernel.in.iris_aspect = static_cast<float>(values.iris.aspect);
    kernel.run(render_context);
}

// The polygon iris (or the "Iris" clip, shown in grey) centred on the output.
template <class P>
void iris_view(const Zonaris_Views<P>& views, const Zonaris_Render_Values& values,
               Render_Context render_context)
{
    // The radius comes from the output's size and render scales, so the drawn iris follows the
    // frame it fills.
    const Layer<P>& output = views.output;
    Kernel_Draw_Iris<Layer<P>, Layer<P>, Cpu_Pixel> draw;
    draw.in.image.out = output;
    draw.in.image.iris = views.iris;
    draw.in.radius = iris_view_radius(static_cast<float>(output.width()), static_cast<float>(output.height()),
                                      output.scale_x, output.scale_y);
    draw.in.shape = in_single_precision(values.iris);
    draw.in.soften = 0.0f;
    draw.run(render_context);
    // With no Iris clip the polygon keeps the colours the kernel wrote. Only a connected clip's
    // result is turned to grey.
    if (views.iris.empty()) return;

    show_in_grey(output, render_context);
}

// The highlight selection measured on the "Highlight" clip, or on the source without one.
template <class P>
void selection_view(const Zonaris_Views<P>& views, const Zonaris_Render_Values& values, bool show_only,
                    Render_Context render_context)
{
    // The selection is measured on the "Highlight" clip when one is connected, otherwise on the
    // source itself. `show_only` is set on the kernel's copy of the settings, so `values` stays
    // untouched.
    Kernel_Hsl_Selection<Layer<P>, Cpu_Pixel> kernel;
    kernel.in.image.in = views.source;
    kernel.in.image.out = views.output;
    kernel.in.image.selection = views.highlight.empty() ? views.source : views.highlight;
    kernel.in.settings = values.selection;
    kernel.in.settings.show_only = show_only;
    kernel.run(render_context);
}

// Transparent black over the whole output, for a "show" value that names no view (a bad project), so
// that no stale memory reaches the host.
template <class P>
void clear_view(const Zonaris_Views<P>& views, Render_Context render_context)
{
    Kernel_Copy<Layer<P>, Layer<P>, Cpu_Pixel> clear;
    clear.in.image.out = views.output; // no input: every pixel is the outside pixel
    clear.in.outside_pixel = P{};
    clear.run(render_context);
}

// The depth-driven blur for "normal blur" and "info density".
template <class P>
void blur_view(const Zonaris_Views<P>& views, const Zonaris_Render_Values& values, bool info_density,
               Render_Context render_context)
{
    Kernel_Zonaris<Layer<P>, Cpu_Pixel> kernel;
    auto& in = kernel.in;
    in.source = views.source;
    in.output = views.output;
    // Same fallback as the selection view: without a "Highlight" clip the source drives the
    // selection.
    in.selection = views.highlight.empty() ? views.source : views.highlight;
    in.iris = views.iris;
    in.depth = views.depth;
    in.depth_buffer = views.depth_buffer;
    in.info_density = info_density;
    in.gamma = values.gamma_correction;
    in.radius = values.radius;
    in.shape = values.iris;
    in.depth_invert = values.depth_invert;
    in.depth_curve = values.depth_curve;
    in.depth_channel = values.depth_channel;
    in.focal_distance = values.focal_distance;
    in.black_point = static_cast<float>(values.black_point);
    in.white_point = static_cast<float>(values.white_point);
    in.highlight_intensity = values.highlight_intensity;
    in.selection_settings = values.selection;
    in.outside_horizontal = values.outside_horizontal;
    in.outside_vertical = values.outside_vertical;
    // The RGBA parameter is unpacked into the kernel's four-channel record in r, g, b, a order.
    in.outside_color = {values.outside_color.r(), values.outside_color.g(), values.outside_color.b(),
                        values.outside_color.a()};
    kernel.run(render_context);
}

} // namespace

// Reads every parameter the views use, then derives the values that depend on several of them. The
// angle is kept in degrees in `angle` and stored in radians in `iris.angle`.
Zonaris_Render_Values read_render_values(Zonaris_Parameter_Set& set)
{
    Zonaris_Render_Values v;
    v.show = static_cast<Zonaris_View>(set.show->get_value());
    v.radius = set.radius->get_value();
    v.focal_distance = set.focal_distance->get_value();
    v.highlight_intensity = set.highlight_intensity->get_value();
    v.gamma_correction = set.gamma_correction->get_value();
    v.depth_invert = set.depth_invert->get_value();
    v.depth_curve = set.depth_curve->get_value();
    v.black_point = set.black_point->get_value();
    v.white_point = set.white_point->get_value();
    v.iris.rounded = set.rounded->get_value();
    v.iris.facets = set.facets->get_value();
    v.angle = set.angle->get_value();
    v.iris.border_thickness = set.border_thickness->get_value();
    v.iris.border_brightness = set.border_brightness->get_value();
    v.iris.aspect = set.aspect->get_value();
    v.lightness_start = set.lightness_start->get_value();
    v.lightness_end = set.lightness_end->get_value();
    v.lightness_soften = set.lightness_soften->get_value();
    v.outside_horizontal = set.outside_horizontal->get_value();
    v.outside_vertical = set.outside_vertical->get_value();
    v.outside_color = set.outside_color->get_value();

    // With "normal blur" and highlight intensity 0, the selection is off. Either highlight view,
    // or any intensity above 0, turns it on, and lightness_selection is built with that flag.
    v.highlight_active = v.show == Zonaris_View::highlight_selection ||
                         v.show == Zonaris_View::highlight_selection_only || v.highlight_intensity > 0.0;
    v.selection =
        lightness_selection(v.highlight_active, v.lightness_start, v.lightness_end, v.lightness_soften);
    v.iris.angle = iris_angle_radians(v.angle);
    return v;
}

// Runs the steps in a fixed order: geometry checks, clip views, the deferred action, the parameter
// read, the depth buffer, then the chosen view.
template <class P>
void Zonaris_Typed_Render::render_typed(Host_Context host_context, Plugin_Context plugin_context,
                                        Render_Context render_context, Zonaris_Parameter_Set* set,
                                        Layer_Description source, Layer_Description output,
                                        std::map<std::string, Layer_Description> layers,
                                        std::atomic<std::int32_t>& pending_action, std::clock_t action_clock,
                                        std::clock_t render_clock)
{
    // Kernels divide by the render scales and the pixel aspect: refuse odd ones before any runs.
    assert_render_geometry(output, "the output");
    // A render may have no source image; its geometry is checked only when data is present.
    if (source.data != nullptr) assert_render_geometry(source, "the source");
    Zonaris_Views<P> views;
    // Depth is viewed first so that its geometry is checked through the same map entry before
    // anything else runs.
    views.depth = clip_view<P>(layers, *set->depth);
    if (!views.depth.empty()) assert_render_geometry(layers[set->depth->description().unique_name], "Depth");
    views.source = layer_from_description<P>(source);
    views.output = layer_from_description<P>(output);
    views.iris = clip_view<P>(layers, *set->iris);
    views.highlight = clip_view<P>(layers, *set->highlight);

    // A pick or "auto range" left for this render sets parameters: before anything reads them.
    run_pending_action(host_context, plugin_context, *set, views.depth, pending_action, action_clock,
                       render_clock);

    // Read after run_pending_action, so a pick or "auto range" carried out in this render already
    // shows in the values.
    const Zonaris_Render_Values values = read_render_values(*set);
    // `depth_buffer` stays in scope to the end of the function, which covers every kernel that
    // reads views.depth_buffer.
    const Depth_Buffer depth_buffer = fetch_depth_buffer(host_context, plugin_context);
    views.depth_buffer = depth_buffer.view;

    // Pairs of views share one function and pass a flag. A "show" value outside 0..6, such as 7
    // from a damaged project, reaches the default and clears the output.
    switch (values.show) {
        case Zonaris_View::normal_blur:
        case Zonaris_View::info_density:
            blur_view(views, values, values.show == Zonaris_View::info_density, render_context);
            break;
        case Zonaris_View::iris: iris_view(views, values, render_context); break;
        case Zonaris_View::depth_buffer: show_depth_view(views, values, render_context); break;
        case Zonaris_View::highlight_selection:
        case Zonaris_View::highlight_selection_only:
            selection_view(views, values, values.show == Zonaris_View::highlight_selection_only,
                           render_context);
            break;
        case Zonaris_View::sharp_zone: show_sharp_zone_view(views, values, render_context); break;
        default: clear_view(views, render_context); break;
    }
}

// render_typed is compiled for these three pixel types only; the translation's dispatch links
// against these definitions.
template void Zonaris_Typed_Render::render_typed<Pixel_Rgba_F32>(Host_Context, Plugin_Context, Render_Context,
                                                                 Zonaris_Parameter_Set*, Layer_Description,
                                                                 Layer_Description,
                                                                 std::map<std::string, Layer_Description>,
                                                                 std::atomic<std::int32_t>&, std::clock_t,
                                                                 std::clock_t);
template void Zonaris_Typed_Render::render_typed<Pixel_Rgba_U16>(Host_Context, Plugin_Context, Render_Context,
                                                                 Zonaris_Parameter_Set*, Layer_Description,
                                                                 Layer_Description,
                                                                 std::map<std::string, Layer_Description>,
                                                                 std::atomic<std::int32_t>&, std::clock_t,
                                                                 std::clock_t);
template void Zonaris_Typed_Render::render_typed<Pixel_Rgba_U8>(Host_Context, Plugin_Context, Render_Context,
                                                                Zonaris_Parameter_Set*, Layer_Description,
                                                                Layer_Description,
                                                                std::map<std::string, Layer_Description>,
                                                                std::atomic<std::int32_t>&, std::clock_t,
                                                                std::clock_t);

} // namespace kv
