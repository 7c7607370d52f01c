#pragma once
// Places a blur kernel for a cyclic convolution: every output pixel takes the input pixel at a
// shifted position wrapped into the input, so that with offsets of half the transform size the
// kernel's centre lands on pixel (0, 0) and the rest wraps around the edges. Optionally linearises
// the colour by the Rec. 709 curve, fills the weight channel of a weighted output with the grey of
// the input, and returns the per-channel sum of everything written (the convolution's normaliser).

#include <cstdint>
#include <string>

#include "util/kernel.h"
#include "util/pixel/layer.h"
#include "util/pixel/pixel.h"

namespace kv {

template <class In_Layer, class Out_Layer, class Device>
class Kernel_Shift_Kernel;

template <class In_Pixel, class Out_Pixel>
class Kernel_Shift_Kernel<Layer<In_Pixel>, Layer<Out_Pixel>, Cpu_Pixel>
    : public Kernel_Implementation<Cpu_Pixel> {
public:
    struct Parameters_In {
        struct Images {
            Layer<In_Pixel> in;   // the kernel image, read only
            Layer<Out_Pixel> out; // receives the shifted copy, every pixel of the view
        } image;
        std::int64_t offset_x = 0;
        std::int64_t offset_y = 0;
        bool linearize = false; // R, G, B (or grey) through the inverse Rec. 709 curve
    };

    struct Parameters_Out {
        Out_Pixel sum; // per channel, the sum of every value written
    };

    Parameters_In in;
    Parameters_Out out;

    std::string name() const override { return "Shift Kernel"; }
    std::int64_t workload() const override
    {
        const std::int64_t a = in.image.in.stride * in.image.in.height();
        const std::int64_t b = in.image.out.stride * in.image.out.height();
        return 2 * (a < b ? a : b);
    }
    void execute(Render_Context render_context) override;
};

extern template class Kernel_Shift_Kernel<Layer<Pixel_Rgba_F32>, Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
extern template class Kernel_Shift_Kernel<Layer<Pixel_Gray_F32>, Layer<Pixel_Gray_F32>, Cpu_Pixel>;
extern template class Kernel_Shift_Kernel<Layer<Pixel_Rgba_F32>, Layer<Pixel_Rgbaw_F32>, Cpu_Pixel>;

} // namespace kv
