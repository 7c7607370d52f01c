#pragma once
// Spectrum product: the middle step of a convolution through the frequency domain. Multiplies every
// complex value of a frequency-domain layer, in place and channel by channel, by the value at the
// same place of a second spectrum: of the same pixel type (a kernel per channel) or grey (one kernel
// for every channel, weight channel included). Neither operand is conjugated.

#include <cstdint>
#include <string>

#include "util/kernel.h"
#include "util/pixel/layer.h"
#include "util/pixel/pixel.h"

namespace kv {

template <class Io_Layer, class Factor_Layer, class Device>
class Kernel_FFT_Multiply;

template <class Io_Pixel, class Factor_Pixel>
class Kernel_FFT_Multiply<Layer<Io_Pixel>, Layer<Factor_Pixel>, Cpu_Pixel>
    : public Kernel_Implementation<Cpu_Pixel> {
public:
    struct Parameters_In {
        struct Images {
            Layer<Io_Pixel> io;         // spectrum, read and overwritten
            Layer<Factor_Pixel> factor; // multiplier spectrum, same width and height
        } image;
    };

    Parameters_In in;

    std::string name() const override { return "fft multiply"; }
    std::int64_t workload() const override
    {
        return in.image.io.stride * in.image.io.height() + in.image.factor.stride * in.image.factor.height();
    }
    void execute(Render_Context render_context) override;
};

extern template class Kernel_FFT_Multiply<Layer<Pixel_Rgba_F32>, Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
extern template class Kernel_FFT_Multiply<Layer<Pixel_Rgba_F32>, Layer<Pixel_Gray_F32>, Cpu_Pixel>;
extern template class Kernel_FFT_Multiply<Layer<Pixel_Rgbaw_F32>, Layer<Pixel_Gray_F32>, Cpu_Pixel>;
extern template class Kernel_FFT_Multiply<Layer<Pixel_Rgbaw_F32>, Layer<Pixel_Rgbaw_F32>, Cpu_Pixel>;

} // namespace kv
