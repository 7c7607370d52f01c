#pragma once
// Two-dimensional real FFT of a frequency-domain layer, in place.
//
// The layer is N + 2 pixels wide and M rows high (N, M powers of two). Kernel_FFT_Forward turns the
// first N pixels of every row (real samples) into the packed spectrum: row v holds, at pixel 2u and
// 2u + 1, the real and imaginary parts of
//     S[v][u] = sum_y sum_x s[y][x] e^(+2 pi i (u x / N + v y / M)),   u = 0 .. N / 2,
// for every float channel on its own, unnormalised. Kernel_FFT_Reverse turns such a spectrum back, so
// that a forward and a reverse pass multiply pixels 0 .. N - 1 by N * M / 2; pixels N and N + 1 then
// carry no image data. The product of two spectra, pair by pair, is the spectrum of their cyclic
// convolution.
//
// Usage:
//   Kernel_FFT_Forward<Layer<Pixel_Rgba_F32>, Cpu_Pixel> forward;
//   forward.in.image.io = layer;
//   forward.in.accumulate = false;
//   forward.run(render_context);          // forward.out.sum: per-channel input sum when accumulating
//
// Instances: Pixel_Rgba_F32, Pixel_Rgbaw_F32 and Pixel_Gray_F32 for both kernels.

#include "util/kernel.h"
#include "util/pixel/array_2d.h"
#include "util/pixel/layer.h"
#include "util/pixel/pixel.h"
#include "util/render_context.h"

#include <cstdint>
#include <string>

namespace kv {

template <class Io_Layer, class Device>
class Kernel_FFT_Forward;

template <class Io_Layer, class Device>
class Kernel_FFT_Reverse;

template <class P>
class Kernel_FFT_Forward<Layer<P>, Cpu_Pixel> : public Kernel_Implementation<Cpu_Pixel> {
public:
    struct Parameters_In {
        struct Image {
            Layer<P> io; // transformed in place
        } image;
        bool accumulate = false; // add up the input samples into out.sum
    };

    struct Parameters_Out {
        P sum{}; // per channel, the sum of the layer's N x M input samples; zero unless accumulating
    };

    Parameters_In in;
    Parameters_Out out;

    std::string name() const override { return "fft - forward"; }
    std::int64_t workload() const override { return 4 * in.image.io.stride * in.image.io.height(); }
    void execute(Render_Context render_context) override;
};

template <class P>
class Kernel_FFT_Reverse<Layer<P>, Cpu_Pixel> : public Kernel_Implementation<Cpu_Pixel> {
public:
    struct Parameters_In {
        struct Image {
            Layer<P> io; // transformed in place
        } image;
        bool scale = false; // multiply the result channel by channel by `factors`
        P factors{};
    };

    Parameters_In in;

    std::string name() const override { return "fft - reverse"; }
    std::int64_t workload() const override { return 4 * in.image.io.stride * in.image.io.height(); }
    void execute(Render_Context render_context) override;
};

extern template class Kernel_FFT_Forward<Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
extern template class Kernel_FFT_Forward<Layer<Pixel_Rgbaw_F32>, Cpu_Pixel>;
extern template class Kernel_FFT_Forward<Layer<Pixel_Gray_F32>, Cpu_Pixel>;
extern template class Kernel_FFT_Reverse<Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
extern template class Kernel_FFT_Reverse<Layer<Pixel_Rgbaw_F32>, Cpu_Pixel>;
extern template class Kernel_FFT_Reverse<Layer<Pixel_Gray_F32>, Cpu_Pixel>;

} // namespace kv
