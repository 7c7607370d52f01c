/*
 * Implements the Nebulite plug-in's hooks: which parameters are enabled, how far the output and
 * the requested source reach, and the hand-off of each render to the typed pipeline.
 * update_parameter_states reads the values that decide enabling and passes them to
 * update_nebulite_parameter_states. region_of_definition and region_of_interest both call margin,
 * which builds a Nebulite_Iris_Reach_In from the clips' regions and the current parameter values,
 * so it works before any pixels exist. The templates are compiled here only for
 * Pixel_To_Template_OFX.
 */
#include "plugins/nebulite/nebulite_plugin.h"

#include <utility>

#include "base/openfx/ofx_dynamic_pixel_type_translation.h"
#include "plugins/common/effect_helpers.h"
#include "plugins/nebulite/nebulite_margin.h"
#include "plugins/nebulite/nebulite_render.h"

namespace kv {

// For example, show = iris with an iris clip connected: shape is true and blur false, so the blur
// controls are off, iris_group, iris, soften and colored_iris are on, the drawn-shape controls are
// off, and the highlight and outside groups are off.
void update_nebulite_parameter_states(Nebulite_Parameter_Set& set, const Nebulite_Enabled_Inputs& inputs)
{
    const bool blur = inputs.show == static_cast<int>(Nebulite_View::normal_blur);
    const bool iris_view = inputs.show == static_cast<int>(Nebulite_View::iris);
    const bool shape = blur || iris_view;
    // With extend on, the blur replaces both outside modes with constant transparent pixels, so
    // these controls only matter without it.
    const bool outside = blur && !inputs.extend;
    const int color = static_cast<int>(Nebulite_Outside::color);

    set_enabled({set.radius.get(), set.preservative_highlight.get(), set.additive_highlight.get(),
                 set.gamma_correction.get(), set.background.get(), set.extend.get()},
                blur);
    set_enabled({set.background_distortion.get(), set.distortion_antialias.get()},
                blur && inputs.background_connected);
    set_enabled({set.iris_group.get(), set.iris.get(), set.soften.get()}, shape);
    set_enabled({set.colored_iris.get()}, shape && inputs.iris_connected);
    // The drawn shape is used only when no iris clip supplies the shape.
    set_enabled({set.facets.get(), set.angle.get(), set.rounded.get(), set.border_brightness.get(),
                 set.border_thickness.get(), set.aspect.get()},
                shape && !inputs.iris_connected);
    // The highlight controls feed the blur's selection and both highlight views, so only the iris
    // view disables them.
    set_enabled({set.highlight_group.get(), set.highlight.get(), set.lightness_start.get(),
                 set.lightness_end.get(), set.lightness_soften.get()},
                !iris_view);
    set_enabled({set.outside_group.get(), set.outside_horizontal.get(), set.outside_vertical.get()}, outside);
    // The colour is used when either axis picks the colour option, value 3.
    set_enabled({set.outside_color.get()},
                outside && (inputs.outside_horizontal == color || inputs.outside_vertical == color));
}

template <class Translation>
Nebulite_Plugin<Translation>::Nebulite_Plugin(const Host_Context& host_context, Parameter_Factory& factory)
    : Plugin(host_context), parameters_(factory, host_context)
{}

template <class Translation>
Nebulite_Plugin<Translation>::~Nebulite_Plugin() = default;

template <class Translation>
std::list<Parameter*>& Nebulite_Plugin<Translation>::parameters()
{
    return parameters_.parameters;
}

template <class Translation>
void Nebulite_Plugin<Translation>::update_parameter_states(Plugin_Context)
{
    // Read from the host on every call; nothing is cached between calls.
    Nebulite_Enabled_Inputs inputs;
    inputs.show = parameters_.show->get_value();
    inputs.iris_connected = parameters_.iris->is_connected();
    inputs.background_connected = parameters_.background->is_connected();
    inputs.extend = parameters_.extend->get_value();
    inputs.outside_horizontal = parameters_.outside_horizontal->get_value();
    inputs.outside_vertical = parameters_.outside_vertical->get_value();
    update_nebulite_parameter_states(parameters_, inputs);
}

// Does nothing: enabling is recomputed in update_parameter_states, and render reads every value
// itself.
template <class Translation>
void Nebulite_Plugin<Translation>::parameter_changed(Plugin_Context, Render_Context, std::string)
{}

template <class Translation>
void Nebulite_Plugin<Translation>::render(Plugin_Context context, Render_Context render_context,
                                          Layer_Description source, Layer_Description output,
                                          std::map<std::string, Layer_Description> layers,
                                          Pixel_Format output_format)
{
    // The translation picks the Nebulite_Typed_Render instance for output_format; &parameters_ is
    // passed because the set is neither copyable nor movable.
    const KV_Render_Pipeline pipeline = render_context.render_pipeline();
    Translation::template translate_pixel_type<Nebulite_Typed_Render>(
        output_format, pipeline, host_context, std::move(context), std::move(render_context), &parameters_,
        std::move(source), std::move(output), std::move(layers));
}

template <class Translation>
float Nebulite_Plugin<Translation>::scaled_soften(Plugin_Context context, float radius, float soften)
{
    return kv::scaled_soften(context.get_source_description(), radius, soften);
}

template <class Translation>
Nebulite_Margin Nebulite_Plugin<Translation>::margin(const std::map<std::string, Layer_Region>& regions)
{
    // std::map::at throws std::out_of_range when the source clip has no region.
    const Layer_Region& source_region = regions.at(host_context.source_clip_name());
    // The Source's size from its region, as its whole image at this scale has it: a host may give no
    // image in these actions (its pixels may not even be read yet), or one cut to a region.
    Layer_Description source;
    source.width = source_region.x_max - source_region.x_min;
    source.height = source_region.y_max - source_region.y_min;
    source.scale_x = source_region.scale_x;
    source.scale_y = source_region.scale_y;
    Nebulite_Iris_Reach_In reach;
    reach.radius = static_cast<float>(parameters_.radius->get_value());
    // Scaled the same way the render scales it, so the margin matches the drawn iris.
    reach.soften =
        kv::scaled_soften(source, reach.radius, static_cast<float>(parameters_.soften->get_value()));
    reach.aspect = static_cast<float>(parameters_.aspect->get_value());
    reach.scale_x = source_region.scale_x;
    reach.scale_y = source_region.scale_y;
    reach.pixel_aspect = source_region.pixel_aspect;
    const auto iris = regions.find(parameters_.iris->description().unique_name);
    // Without an iris region, the clip fields of reach keep their default values.
    if (iris != regions.end()) {
        // The clip's size in pixels at its render scale, as the blur will see its image.
        const Layer_Region& r = iris->second;
        reach.clip_width = double(r.x_max - r.x_min);
        reach.clip_height = double(r.y_max - r.y_min);
        reach.clip_scale_x = r.scale_x;
        reach.clip_scale_y = r.scale_y;
        reach.clip_pixel_aspect = r.pixel_aspect;
    }
    return nebulite_margin(reach);
}

template <class Translation>
Layer_Region Nebulite_Plugin<Translation>::region_of_definition(
    Plugin_Context, const std::map<std::string, Layer_Region>& regions)
{
    Layer_Region region = regions.at(host_context.source_clip_name());
    // Only the normal blur with extend grows the output; every other case returns the source
    // region unchanged.
    if (parameters_.show->get_value() != static_cast<int>(Nebulite_View::normal_blur) ||
        !parameters_.extend->get_value())
        return region;
    // For example, m.x = 12 on a source spanning 0 to 1920 gives -12 to 1932.
    const Nebulite_Margin m = margin(regions);
    region.x_min -= m.x;
    region.x_max += m.x;
    region.y_min -= m.y;
    region.y_max += m.y;
    return region;
}

template <class Translation>
Region_Bounds Nebulite_Plugin<Translation>::region_of_interest(
    Plugin_Context, std::string clip_name, Region_Bounds requested,
    const std::map<std::string, Layer_Region>& regions)
{
    // Any other clip is asked for its whole region, whatever was requested.
    if (clip_name != host_context.source_clip_name()) {
        const Layer_Region& region = regions.at(clip_name);
        return Region_Bounds{region.x_min, region.x_max, region.y_min, region.y_max};
    }
    // The source request grows by the margin in every view, so output pixels near the edge can
    // gather their neighbours.
    const Nebulite_Margin m = margin(regions);
    return Region_Bounds{requested.x_min - m.x, requested.x_max + m.x, requested.y_min - m.y,
                         requested.y_max + m.y};
}

// The header declares this instantiation extern, so this is the one place it is compiled.
template class Nebulite_Plugin<Pixel_To_Template_OFX>;

} // namespace kv
