#pragma once
// Clip services an effect uses during one action, bound to that action's time and render scale.

#include <functional>
#include <memory>
#include <string>

#include "util/pixel/layer.h"

namespace kv {

struct Plugin_Context {
    std::function<std::shared_ptr<Layer<float>>(std::string)> get_float_layer;
    std::function<bool(std::string)> has_float_layer;
    std::function<double()> get_factor;
    // The clip's image; the host image stays alive as long as the returned pointer.
    std::function<std::shared_ptr<Layer_Typeless>(std::string)> get_layer;
    // Geometry of the source image only: the image is released before this returns.
    std::function<Layer_Description()> get_source_description;
};

} // namespace kv
