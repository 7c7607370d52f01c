#pragma once
// The image views of one Zonaris render or action: typed views of the clips the framework fetched,
// the depth buffer a host binding may offer besides them, and the geometry check every render makes
// before any kernel divides by a render scale or a pixel aspect.

#include <map>
#include <memory>
#include <string>

#include "base/host_context.h"
#include "base/plugin_context.h"
#include "plugins/zonaris/depth_sampling.h"
#include "plugins/zonaris/zonaris_parameter_set.h"
#include "util/pixel/layer.h"

namespace kv {

template <class P>
struct Zonaris_Views {
    Layer<P> source;
    Layer<P> output;
    Layer<P> depth;     // the "Depth" clip; no data when absent
    Layer<P> iris;      // the "Iris" clip; no data when absent
    Layer<P> highlight; // the "Highlight" clip; no data when absent
    Depth_Buffer_Layer depth_buffer;
};

// The clip of a layer parameter in the render's clip map; an absent name reads as no image.
template <class P>
Layer<P> clip_view(std::map<std::string, Layer_Description>& layers, const Layer_Parameter& parameter)
{
    return layer_from_description<P>(layers[parameter.description().unique_name]);
}

// The depth buffer under the source clip's name, kept alive by `owner`; the empty view when the
// binding offers none (the OpenFX binding never does).
struct Depth_Buffer {
    std::shared_ptr<Layer<float>> owner;
    Depth_Buffer_Layer view;
};
Depth_Buffer fetch_depth_buffer(Host_Context& host_context, Plugin_Context& plugin_context);

} // namespace kv
