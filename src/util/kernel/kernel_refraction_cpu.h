#pragma once
// Puts a bent background behind the partly transparent pixels of a layer. Each such pixel of
// `image.foreground` samples `image.background` at (quality + 1)^2 sub-pixel positions moved along
// the refraction map (see Kernel_Refraction_Preperation) by amount x render scale / 1000 x 255 x the
// map's alpha; sub-samples on flat map count as the undisplaced background. The sub-samples read the
// map bilinearly up to refraction_map_reach pixels from their pixel: a map that reaches that far
// beyond the foreground (map_margin) is read without an edge rule, a smaller one by the axis modes. The
// average is composited under the foreground pixel and written back into the foreground in place. Background
// channels that are not finite numbers read as 0 (finite_read.h).

#include <array>
#include <cstdint>
#include <string>

#include "util/kernel.h"
#include "util/pixel/array_2d.h"
#include "util/pixel/edge_mode.h"
#include "util/pixel/layer.h"
#include "util/pixel/pixel.h"

namespace kv {

// How far from its pixel a sub-sample reads the map, in pixels along each axis.
inline constexpr std::int64_t refraction_map_reach = 1;

template <class Layer_Type, class Device>
class Kernel_Refraction;

template <class P>
class Kernel_Refraction<Layer<P>, Cpu_Pixel> : public Kernel_Implementation<Cpu_Pixel> {
public:
    struct Parameters_In {
        struct Images {
            Layer<P> foreground; // read and written in place
            Layer<P> background; // read only; must be another image than the foreground
        } image;
        Array_2d<Vector_3<float>> map; // one element per foreground pixel; empty counts as flat
        std::int64_t map_margin = 0;   // the map reaches this far beyond the foreground on every side
        float amount = 0.0f;           // displacement strength
        std::int32_t quality = 0;      // (quality + 1)^2 sub-samples; below 0 counts as 0
        Edge_Mode edge_mode_x = Edge_Mode::clamp;
        Edge_Mode edge_mode_y = Edge_Mode::clamp;
        std::array<float, 4> outside_color{0.0f, 0.0f, 0.0f, 0.0f}; // R, G, B, A on the scale 0 .. 1
    };

    Parameters_In in;

    std::string name() const override { return "refraction"; }
    std::int64_t workload() const override
    {
        return in.map.width * in.map.height * 12 +
               2 * in.image.foreground.height() * in.image.foreground.stride;
    }
    void execute(Render_Context render_context) override;
};

extern template class Kernel_Refraction<Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
extern template class Kernel_Refraction<Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
extern template class Kernel_Refraction<Layer<Pixel_Rgba_U8>, Cpu_Pixel>;

} // namespace kv
