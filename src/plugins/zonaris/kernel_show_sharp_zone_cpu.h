#pragma once
// Kernel_Show_Sharp_Zone: the "sharp zone" view. Each output pixel shows the source pixel at the same
// image-plane position (transparent black where the source has none), lightened halfway to white
// where the blur stays sharp and darkened by half everywhere else.
//
// Sharp means: with the depth level m = trunc(255 t) of the pixel (depth_sampling.h) and the level's
// iris size s = |m - focal_distance| * radius / 255 + 1, both extents s * (1 + iris_aspect) and
// s * (1 - iris_aspect) in full-resolution pixels are at most 1.5. The extents are the renderer's
// render-scaled sizes scaled back by the output's render scales and pixel aspect, so the view does
// not depend on them; NaN is never sharp.
//
// Writing: float lightens to (c - 1) * 0.5 + 1 and then clamps all four channels to [0, 1], and
// darkens to c * 0.5 without a clamp; 16-bit and 8-bit lighten to W + trunc((c - W) * 0.5) and darken
// to trunc(c * 0.5) (W the full value); integer alpha is copied. One row job per output row.
//
// The kernel reports the label of the depth view, "show depth".

#include <cstdint>
#include <string>

#include "plugins/zonaris/depth_sampling.h"
#include "util/kernel.h"
#include "util/pixel/layer.h"
#include "util/pixel/pixel.h"
#include "util/render_context.h"

namespace kv {

template <class Layer_Type, class Device>
class Kernel_Show_Sharp_Zone;

template <class Layer_Type>
class Kernel_Show_Sharp_Zone<Layer_Type, Cpu_Pixel> : public Kernel_Implementation<Cpu_Pixel> {
public:
    struct Parameters_In {
        Layer_Type source;               // read at the output's image-plane positions
        Layer_Type output;               // every pixel is written; its scales and pixel aspect are used
        Layer_Type depth;                // the Depth clip; empty when absent
        Depth_Buffer_Layer depth_buffer; // read when depth is empty
        float black_point = 0.0f;
        float white_point = 1.0f;
        std::int32_t depth_channel = 0;
        bool depth_invert = false;
        float depth_curve = 1.0f;
        float radius = 0.0f;         // full-resolution pixels
        float focal_distance = 0.0f; // depth level that stays sharp, 0 .. 255
        float iris_aspect = 0.0f;    // x/y aspect of the iris
    };

    Parameters_In in;

    std::string name() const override;
    std::int64_t workload() const override;
    void execute(Render_Context render_context) override;
};

extern template class Kernel_Show_Sharp_Zone<Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
extern template class Kernel_Show_Sharp_Zone<Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
extern template class Kernel_Show_Sharp_Zone<Layer<Pixel_Rgba_U8>, Cpu_Pixel>;

} // namespace kv
