#pragma once
// Kernel_Show_Depth: the "depth-buffer" view. Every output pixel becomes the normalised depth t at
// its image-plane position (depth_sampling.h) as an opaque grey: float (t, t, t, 1); 16-bit and
// 8-bit trunc(t * 65535) and trunc(t * 255) with alpha full, so only t = 1 reaches white. The source
// is not read. One row job per output row; an output without pixels is left alone.

#include <cstdint>
#include <string>

#include "plugins/zonaris/depth_sampling.h"
#include "util/kernel.h"
#include "util/pixel/layer.h"
#include "util/pixel/pixel.h"
#include "util/render_context.h"

namespace kv {

template <class Layer_Type, class Device>
class Kernel_Show_Depth;

template <class Layer_Type>
class Kernel_Show_Depth<Layer_Type, Cpu_Pixel> : public Kernel_Implementation<Cpu_Pixel> {
public:
    struct Parameters_In {
        Layer_Type output;               // every pixel is written
        Layer_Type depth;                // the Depth clip; empty when absent
        Depth_Buffer_Layer depth_buffer; // read when depth is empty
        float black_point = 0.0f;
        float white_point = 1.0f;
        std::int32_t depth_channel = 0; // 0 luminance, 1 alpha, 2 red, 3 green, else blue
        bool depth_invert = false;
        float depth_curve = 1.0f;
    };

    Parameters_In in;

    std::string name() const override;
    std::int64_t workload() const override;
    void execute(Render_Context render_context) override;
};

extern template class Kernel_Show_Depth<Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
extern template class Kernel_Show_Depth<Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
extern template class Kernel_Show_Depth<Layer<Pixel_Rgba_U8>, Cpu_Pixel>;

} // namespace kv
