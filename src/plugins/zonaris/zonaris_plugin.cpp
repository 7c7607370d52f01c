/*
 * Implements the Zonaris plug-in object behind the framework's calls for the parameter list,
 * parameter enabling, parameter changes, rendering and the region of definition. Every parameter
 * change except the two focal ones stamps a clock shared by the whole library. The focal-distance
 * pick and "auto range" either run at once on a Depth image fetched from the context, or, on hosts
 * that defer them, are recorded in `pending_action` with `action_clock`. A render passes the
 * pending action and both clocks to Zonaris_Typed_Render through the pixel-type translation and
 * then stamps `render_clock`.
 */
#include "plugins/zonaris/zonaris_plugin.h"

#include <cstdint>
#include <memory>

#include "base/openfx/ofx_dynamic_pixel_type_translation.h"
#include "plugins/common/effect_helpers.h"
#include "plugins/zonaris/processor_clock.h"
#include "plugins/zonaris/zonaris_actions.h"
#include "plugins/zonaris/zonaris_render.h"
#include "plugins/zonaris/zonaris_views.h"

namespace kv {

namespace {

// Processor clock of the last change of any parameter but the two focal ones, in any instance of the
// library; set when the library is loaded.
std::atomic<std::clock_t> parameter_change_clock{processor_clock()};

// The actions as typed calls of the pixel-type translation, on the Depth image handed as the output.
struct Pick_Typed {
    // parameter_changed passes the Depth description as both source and output. This function
    // reads the output slot and ignores the source and the layer map.
    template <class P>
    static void render_typed(Host_Context host_context, Plugin_Context plugin_context, Render_Context,
                             Zonaris_Parameter_Set* set, Layer_Description, Layer_Description depth,
                             std::map<std::string, Layer_Description>)
    {
        // The translation chose P from the Depth image's own pixel format, so the typed view
        // matches its memory.
        pick_focal_distance(host_context, plugin_context, *set, layer_from_description<P>(depth));
    }
};

// Stands in for "auto range" when a Depth image exists. It never falls back to the depth buffer,
// because parameter_changed only dispatches here with a non-empty Depth image.
struct Scan_Typed {
    template <class P>
    static void render_typed(Host_Context, Plugin_Context, Render_Context, Zonaris_Parameter_Set* set,
                             Layer_Description, Layer_Description depth,
                             std::map<std::string, Layer_Description>)
    {
        scan_depth_range(*set, layer_from_description<P>(depth));
    }
};

} // namespace

// Both clocks start at creation, so the first render compares against the moment the object was
// made.
template <class Pixel_Translation>
Zonaris_Plugin<Pixel_Translation>::Zonaris_Plugin(const Host_Context& host_context,
                                                  Parameter_Factory& factory)
    : Plugin(host_context), parameter_set(factory, host_context)
{
    action_clock = processor_clock();
    render_clock = processor_clock();
}

template <class Pixel_Translation>
Zonaris_Plugin<Pixel_Translation>::~Zonaris_Plugin() = default;

template <class Pixel_Translation>
std::list<Parameter*>& Zonaris_Plugin<Pixel_Translation>::parameters()
{
    return parameter_set.parameters;
}

// Enables controls by the chosen view and the connected clips. For example, with "show" set to
// "iris" only uses_iris is true: the Iris group is enabled, the shape controls only while no Iris
// clip is connected, and the depth, focus, selection and outside controls are disabled.
template <class Pixel_Translation>
void Zonaris_Plugin<Pixel_Translation>::update_parameter_states(Plugin_Context)
{
    Zonaris_Parameter_Set& p = parameter_set;
    // "outside vertical" is asked only when the horizontal choice alone does not decide.
    constexpr int color = static_cast<int>(Zonaris_Outside::color);
    bool outside_color = p.outside_horizontal->get_value() == color;
    if (!outside_color) outside_color = p.outside_vertical->get_value() == color;
    const auto s = static_cast<Zonaris_View>(p.show->get_value());
    const bool depth_connected = p.depth->is_connected();
    const bool iris_connected = p.iris->is_connected();

    // "info density" runs the same blur kernel, so it needs everything "normal blur" needs.
    const bool blur = s == Zonaris_View::normal_blur || s == Zonaris_View::info_density;
    const bool uses_depth = blur || s == Zonaris_View::depth_buffer || s == Zonaris_View::sharp_zone;
    const bool uses_focus = blur || s == Zonaris_View::sharp_zone;
    const bool uses_iris = blur || s == Zonaris_View::iris;
    const bool uses_selection =
        blur || s == Zonaris_View::highlight_selection || s == Zonaris_View::highlight_selection_only;
    const bool normal_blur = s == Zonaris_View::normal_blur;

    // The shape controls describe the drawn polygon; a connected Iris clip replaces the polygon,
    // so they are disabled.
    const bool iris_shape = uses_iris && !iris_connected;
    // The black point, white point and "auto range" act on a connected Depth clip, so they are
    // disabled without one, even in views that use depth.
    const bool depth_range = uses_depth && depth_connected;

    set_enabled({p.depth.get()}, uses_depth);
    set_enabled({p.highlight_intensity.get(), p.gamma_correction.get()}, blur);
    set_enabled({p.radius.get(), p.pick_focal_distance.get()}, uses_focus);
    set_enabled({p.depth_buffer_group.get(), p.depth_invert.get(), p.depth_curve.get()}, uses_depth);
    set_enabled({p.iris_group.get(), p.iris.get()}, uses_iris);
    set_enabled({p.facets.get(), p.angle.get(), p.rounded.get(), p.border_brightness.get(),
                 p.border_thickness.get(), p.aspect.get()},
                iris_shape);
    set_enabled({p.highlight_group.get(), p.highlight.get(), p.lightness_start.get(), p.lightness_end.get(),
                 p.lightness_soften.get()},
                uses_selection);
    set_enabled({p.outside_group.get(), p.outside_horizontal.get(), p.outside_vertical.get()}, normal_blur);
    // The outside colour matters only in "normal blur", and only when either direction is set to
    // "color".
    set_enabled({p.outside_color.get()}, normal_blur && outside_color);
    set_enabled({p.black_point.get(), p.white_point.get(), p.auto_range.get()}, depth_range);
}

// A parameter change either stamps the gate clock, records a deferred action or runs an action
// now. Only the pick and "auto range" go past the first checks.
template <class Pixel_Translation>
void Zonaris_Plugin<Pixel_Translation>::parameter_changed(Plugin_Context context,
                                                          Render_Context render_context, std::string name)
{
    Zonaris_Parameter_Set& p = parameter_set;
    const std::string& focal_point = p.pick_focal_distance->description().unique_name;
    const std::string& auto_range = p.auto_range->description().unique_name;
    // "focal distance" and the pick point are left out of the stamp. Otherwise writing "focal
    // distance", which the pick does, would renew the stamp and hold back the next pick. The "auto
    // range" button does renew it.
    if (name != p.focal_distance->description().unique_name && name != focal_point) {
        parameter_change_clock = processor_clock();
    }

    // On deferring hosts, any change returns here without fetching an image. A second request
    // before the next render overwrites the first, so only the latest action is kept.
    if (zonaris_defers_actions(host_context)) {
        if (name == auto_range || name == focal_point) {
            action_clock = processor_clock();
            pending_action = name == auto_range ? zonaris_action_auto_range : zonaris_action_pick;
        }
        return;
    }

    // Gate on the pick, in ticks since the last other change. If that change was at clock
    // 1,000,000, a pick at 1,250,000 is 250,000 ticks later, below 300,001, and is ignored. A pick
    // at 1,300,001 goes through.
    const bool pick =
        name == focal_point &&
        static_cast<std::uint64_t>(processor_clock() - parameter_change_clock) >= zonaris_pick_gate_ticks;
    if (!pick && name != auto_range) return;

    // The Depth image at the action's time and render scale, released when this returns.
    const std::shared_ptr<Layer_Typeless> depth = context.get_layer(p.depth->description().unique_name);
    // With no Depth image, both actions receive an empty layer and fall back to the depth buffer
    // (see zonaris_actions.h). The pixel type of that empty layer is arbitrary.
    if (!depth || depth->empty()) {
        if (pick)
            pick_focal_distance(host_context, context, p, Layer<Pixel_Rgba_F32>{});
        else
            run_auto_range(host_context, context, p, Layer<Pixel_Rgba_F32>{});
        return;
    }
    // Only the pick checks the Depth image's geometry; the scan reads every pixel regardless of
    // position.
    if (pick) assert_render_geometry(*depth, "Depth");
    // The Depth image's own pixel format selects P, and the same description fills both the source
    // and the output slot.
    const KV_Render_Pipeline pipeline = render_context.render_pipeline();
    if (pick) {
        Pixel_Translation::template translate_pixel_type<Pick_Typed>(
            depth->pixel_format, pipeline, host_context, context, render_context, &p, *depth, *depth,
            std::map<std::string, Layer_Description>());
    } else {
        Pixel_Translation::template translate_pixel_type<Scan_Typed>(
            depth->pixel_format, pipeline, host_context, context, render_context, &p, *depth, *depth,
            std::map<std::string, Layer_Description>());
    }
}

// The clocks are loaded once and passed by value, so the render works on one snapshot of them.
template <class Pixel_Translation>
void Zonaris_Plugin<Pixel_Translation>::render(Plugin_Context context, Render_Context render_context,
                                               Layer_Description source, Layer_Description output,
                                               std::map<std::string, Layer_Description> layers,
                                               Pixel_Format output_format)
{
    const KV_Render_Pipeline pipeline = render_context.render_pipeline();
    Pixel_Translation::template translate_pixel_type<Zonaris_Typed_Render>(
        output_format, pipeline, host_context, context, render_context, &parameter_set, source, output,
        layers, pending_action, action_clock.load(), render_clock.load());
    // Stamped after the typed render returns, so `render_clock` marks the end of the last render
    // for the deferral check.
    render_clock = processor_clock();
}

// Returns the source clip's region unchanged. `at` throws std::out_of_range when the map has no
// entry under the source clip's name.
template <class Pixel_Translation>
Layer_Region Zonaris_Plugin<Pixel_Translation>::region_of_definition(
    Plugin_Context, const std::map<std::string, Layer_Region>& regions)
{
    return regions.at(host_context.source_clip_name());
}

template class Zonaris_Plugin<Pixel_To_Template_OFX>;

} // namespace kv
