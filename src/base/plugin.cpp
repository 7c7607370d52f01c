/*
 * Default behaviour of the effect base class: the three hooks do nothing, and the two region
 * queries pass geometry through from the clips.
 */
#include "base/plugin.h"

namespace kv {

Plugin::Plugin(const Host_Context& host_context_) : host_context(host_context_) {}

Plugin::~Plugin() = default;

void Plugin::update_parameter_states(Plugin_Context) {}

void Plugin::parameter_changed(Plugin_Context, Render_Context, std::string) {}

void Plugin::render(Plugin_Context, Render_Context, Layer_Description, Layer_Description,
                    std::map<std::string, Layer_Description>, Pixel_Format)
{}

Layer_Region Plugin::region_of_definition(Plugin_Context, const std::map<std::string, Layer_Region>& regions)
{
    // at throws std::out_of_range when regions has no entry for the source clip.
    return regions.at(host_context.source_clip_name());
}

Region_Bounds Plugin::region_of_interest(Plugin_Context, std::string clip_name, Region_Bounds requested,
                                         const std::map<std::string, Layer_Region>& regions)
{
    // The source clip is asked for exactly the requested area; any other clip is asked for its
    // whole region.
    if (clip_name == host_context.source_clip_name()) return requested;
    const Layer_Region& region = regions.at(clip_name);
    return Region_Bounds{region.x_min, region.x_max, region.y_min, region.y_max};
}

} // namespace kv
