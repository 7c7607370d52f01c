/*
 * Builds the depth-buffer view from the float layer that the plug-in context returns for the
 * source clip's name, and keeps that layer alive in the result.
 */
#include "plugins/zonaris/zonaris_views.h"

#include <cmath>

#include "util/assert.h"

namespace kv {

Depth_Buffer fetch_depth_buffer(Host_Context& host_context, Plugin_Context& plugin_context)
{
    Depth_Buffer result;
    // If the binding has no getter, or the getter returns no layer, the result is the default one,
    // with an empty owner and an empty view.
    if (!plugin_context.get_float_layer) return result;
    result.owner = plugin_context.get_float_layer(host_context.source_clip_name());
    const Layer<float>* buffer = result.owner.get();
    if (buffer == nullptr) return result;
    Depth_Buffer_Layer& view = result.view;
    view.data = reinterpret_cast<Pixel_Gray_F32*>(buffer->data);
    view.stride = buffer->stride;
    view.set_dim(buffer->width(), buffer->height());
    view.x = buffer->x;
    view.y = buffer->y;
    view.scale_x = buffer->scale_x;
    view.scale_y = buffer->scale_y;
    view.pixel_aspect = buffer->pixel_aspect;
    view.premultiplied = buffer->premultiplied;
    return result;
}

} // namespace kv
