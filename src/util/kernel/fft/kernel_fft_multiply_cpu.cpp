#include "util/kernel/fft/kernel_fft_multiply_cpu.h"

#include "util/assert.h"
#include "util/kernel/fft/is_pow.h"

namespace kv {

namespace {

// Row y of io times row y of factor, pair by pair: (a + ib)(p + iq). Each product is rounded on its
// own (no fused multiply-add), and a pair is read whole before it is written.
template <class Io_Pixel, class Factor_Pixel>
void fft_multiply_row(
    const Iteration& iteration, Render_Context render_context,
    typename Kernel_FFT_Multiply<Layer<Io_Pixel>, Layer<Factor_Pixel>, Cpu_Pixel>::Parameters_In in)
{
    Io_Pixel* io = in.image.io.row(iteration.index);
    const Factor_Pixel* factor = in.image.factor.row(iteration.index);
    const std::int64_t pairs = in.image.io.width() / 2;
    for (std::int64_t k = 0; k < pairs; ++k) {
        Io_Pixel& re = io[2 * k];
        Io_Pixel& im = io[2 * k + 1];
        const Factor_Pixel& f_re = factor[2 * k];
        const Factor_Pixel& f_im = factor[2 * k + 1];
        for (int c = 0; c < Io_Pixel::channel_count; ++c) {
            int fc = c;
            if constexpr (Factor_Pixel::is_gray) fc = Factor_Pixel::pos_gray;
            const float a = re.channel(c);
            const float b = im.channel(c);
            const float p = f_re.channel(fc);
            const float q = f_im.channel(fc);
            const float pa = p * a;
            const float qb = q * b;
            const float qa = q * a;
            const float pb = p * b;
            re.channel(c) = pa - qb;
            im.channel(c) = qa + pb;
        }
    }
    render_context.check_abort();
}

} // namespace

template <class Io_Pixel, class Factor_Pixel>
void Kernel_FFT_Multiply<Layer<Io_Pixel>, Layer<Factor_Pixel>, Cpu_Pixel>::execute(
    Render_Context render_context)
{
    // The condition texts are part of the failure report: keep their spelling.
    // clang-format off
    ASSERT(is_pow (in.image.io.width() - 2));
    ASSERT(is_pow (in.image.io.height()));
    // clang-format on
    ASSERT(in.image.io.dim() == in.image.factor.dim());
    launch_cpu_kernel(in.image.io.height(), &fft_multiply_row<Io_Pixel, Factor_Pixel>, render_context, in);
}

template class Kernel_FFT_Multiply<Layer<Pixel_Rgba_F32>, Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
template class Kernel_FFT_Multiply<Layer<Pixel_Rgba_F32>, Layer<Pixel_Gray_F32>, Cpu_Pixel>;
template class Kernel_FFT_Multiply<Layer<Pixel_Rgbaw_F32>, Layer<Pixel_Gray_F32>, Cpu_Pixel>;
template class Kernel_FFT_Multiply<Layer<Pixel_Rgbaw_F32>, Layer<Pixel_Rgbaw_F32>, Cpu_Pixel>;

} // namespace kv
