/*
 * Runs the Nebulite blur on the CPU. nebulite_pow_geometry sizes the power-of-two buffers. execute
 * either copies the source for a radius of 0 or picks one of four buffer-pixel variants and hands
 * it to convolve. convolve draws and shifts the iris into the spectrum buffer and transforms it,
 * then fills and transforms the image buffer, multiplies the two and transforms back.
 * copy_back_from_pow then writes each output row, and the optional alpha layer is filled last from
 * the same buffer. The iris, spectrum and image buffers are never all alive at once.
 */
#include "plugins/nebulite/kernel_nebulite_cpu.h"

#include <cmath>
#include <memory>
#include <new>

#include "plugins/common/effect_helpers.h"
#include "plugins/nebulite/nebulite_copy_back_from_pow.h"
#include "plugins/nebulite/nebulite_copy_to_pow.h"
#include "plugins/nebulite/nebulite_margin.h"
#include "util/allocated_layer.h"
#include "util/kernel/fft/kernel_fft_cpu.h"
#include "util/kernel/fft/kernel_fft_multiply_cpu.h"
#include "util/kernel/fft/kernel_shift_kernel_cpu.h"
#include "util/kernel/finite_read.h"
#include "util/kernel/kernel_draw_iris_cpu.h"

namespace kv {

namespace {

// The smallest power of two that is at least n; 1 for n of 1 or less.
std::int64_t power_of_two_at_least(std::int64_t n)
{
    if (n <= 1) return 1;
    // After the loop k is floor(log2 n); the result is 2^k when n is a power of two and 2^(k+1)
    // otherwise. For n = 5: k = 2 and 4 < 5, so 8; for n = 8: k = 3, giving 8.
    std::int64_t k = 0;
    for (std::int64_t v = n; v > 1; v >>= 1)
        ++k;
    return (std::int64_t{1} << k) < n ? std::int64_t{1} << (k + 1) : std::int64_t{1} << k;
}

} // namespace

// Works out each axis's margin from its render scale and the extent with blur_margin, then defers
// to the overload that takes margins.
Nebulite_Pow_Geometry nebulite_pow_geometry(std::int64_t source_width, std::int64_t source_height,
                                            float scale_x, float scale_y, float extent)
{
    return nebulite_pow_geometry(source_width, source_height,
                                 Nebulite_Margin{blur_margin(scale_x, extent), blur_margin(scale_y, extent)});
}

Nebulite_Pow_Geometry nebulite_pow_geometry(std::int64_t source_width, std::int64_t source_height,
                                            Nebulite_Margin margin)
{
    Nebulite_Pow_Geometry g;
    // Negative margins become 0 and large ones stop at nebulite_margin_limit, so the sizes below
    // stay bounded.
    g.margin_x = std::clamp<std::int64_t>(margin.x, 0, nebulite_margin_limit);
    g.margin_y = std::clamp<std::int64_t>(margin.y, 0, nebulite_margin_limit);
    // Host frames are far below these limits; the test keeps the sums below from overflowing.
    constexpr std::int64_t frame_limit = std::int64_t{1} << 40;
    if (source_width > frame_limit || source_height > frame_limit) throw std::bad_alloc();
    // A negative source size counts as 0. For a 1920 x 1080 source with margins of 100, 2120
    // rounds up to n = 4096 and 1280 to m = 2048.
    g.n = power_of_two_at_least(std::max<std::int64_t>(source_width, 0) + 2 * g.margin_x);
    g.m = power_of_two_at_least(std::max<std::int64_t>(source_height, 0) + 2 * g.margin_y);
    // Dividing the limit by n tests n x m against 2^30 without forming the product; 4096 x 2048
    // passes.
    if (g.n > nebulite_buffer_pixel_limit || g.m > nebulite_buffer_pixel_limit / g.n) throw std::bad_alloc();
    return g;
}

namespace {

// The buffer pixels of one convolution driver.
template <class Iris, class Spectrum, class Pow>
struct Nebulite_Variant {
    using iris_pixel = Iris;
    using spectrum_pixel = Spectrum;
    using pow_pixel = Pow;
};

using Colored_Weighted =
    Nebulite_Variant<Nebulite_Plain_Pixel, Nebulite_Weighted_Pixel, Nebulite_Weighted_Pixel>;
using Colored_Plain = Nebulite_Variant<Nebulite_Plain_Pixel, Nebulite_Plain_Pixel, Nebulite_Plain_Pixel>;
using Gray_Weighted = Nebulite_Variant<Nebulite_Gray_Pixel, Nebulite_Gray_Pixel, Nebulite_Weighted_Pixel>;
using Gray_Plain = Nebulite_Variant<Nebulite_Gray_Pixel, Nebulite_Gray_Pixel, Nebulite_Plain_Pixel>;

// A copy of the view cut to its first n columns with its height kept, so drawing and shifting
// touch only the transform's n columns and not the two spare ones.
template <class P>
Layer<P> narrow(Layer<P> view, std::int64_t n)
{
    view.set_dim(n, view.height());
    return view;
}

// Gives an empty pointer when the render context has no timer; otherwise it gives the timer scope,
// which the caller keeps alive over the stage it times.
std::shared_ptr<Timing_Table::Scope_Timer> open_scope(const Render_Context& render_context, const char* name,
                                                      std::int64_t workload)
{
    if (!render_context.scope_timer) return {};
    return render_context.scope_timer(name, workload);
}

// The grey layer of in.alpha_margin pixels around the output that the blurred alpha is kept in.
template <class L>
std::unique_ptr<Allocated_Layer<Pixel_Gray_F32>> alpha_layer(
    const Render_Context& render_context, const typename Kernel_Nebulite<L, Cpu_Pixel>::Parameters_In& in)
{
    // The layer is placed so that its pixel (r, r) lies on the output's origin.
    const L& output = in.image.output;
    const std::int64_t r = in.alpha_margin;
    return allocate_layer<Pixel_Gray_F32>(render_context, output.width() + 2 * r, output.height() + 2 * r,
                                          false, output.x - r, output.y - r, output.pixel_aspect,
                                          output.scale_x, output.scale_y);
}

// A blur of radius 0: the source's alpha where it has a pixel (values that are not numbers as 0, as
// copy_unblurred stores them), else 0.
template <class L>
void alpha_from_source(const Iteration& iteration, Render_Context render_context, L source,
                       Layer<Pixel_Gray_F32> alpha)
{
    // Each call fills one alpha row; sy and sx map alpha coordinates to source coordinates through
    // the difference of the two origins.
    const std::int64_t y = iteration.index;
    const std::int64_t sy = y + alpha.y - source.y;
    Pixel_Gray_F32* row = alpha.row(y);
    for (std::int64_t x = 0; x < alpha.width(); ++x) {
        const std::int64_t sx = x + alpha.x - source.x;
        const bool inside = sx >= 0 && sx < source.width() && sy >= 0 && sy < source.height();
        row[x].gray() = inside ? static_cast<float>(finite_or_zero(source.at(sx, sy).a())) : 0.0f;
    }
    render_context.check_abort();
}

// Runs one blur with the buffer pixels of Variant and returns the blurred-alpha layer, or null
// when in.alpha_margin is 0 or below.
template <class Variant, class L>
std::unique_ptr<Allocated_Layer<Pixel_Gray_F32>> convolve(
    Render_Context render_context, typename Kernel_Nebulite<L, Cpu_Pixel>::Parameters_In in)
{
    using I = typename Variant::iris_pixel;
    using S = typename Variant::spectrum_pixel;
    using P = typename Variant::pow_pixel;
    const L& source = in.image.source;

    const Nebulite_Pow_Geometry g =
        nebulite_pow_geometry(source.width(), source.height(), nebulite_buffer_margin<L>(in));
    const std::int64_t n = g.n;
    const std::int64_t m = g.m;

    // The spectrum buffer holds the iris kernel from its drawing until the multiplication.
    auto spectrum = allocate_layer<S>(render_context, n + 2, m, true, 0, 0, source.pixel_aspect,
                                      source.scale_x, source.scale_y);
    const Layer<S> spectrum_view = spectrum->layer();
    S kernel_sum{};
    {
        auto iris = allocate_layer<I>(render_context, n + 2, m, true, 0, 0, source.pixel_aspect,
                                      source.scale_x, source.scale_y);
        const Layer<I> iris_view = narrow(iris->layer(), n);

        Kernel_Draw_Iris<Layer<I>, L, Cpu_Pixel> draw;
        draw.in.image.out = iris_view;
        draw.in.image.iris = in.image.iris;
        draw.in.radius = in.radius;
        draw.in.shape = in.shape;
        draw.in.soften = in.soften;
        draw.run(render_context);

        Kernel_Shift_Kernel<Layer<I>, Layer<S>, Cpu_Pixel> shift;
        shift.in.image.in = iris_view;
        shift.in.image.out = narrow(spectrum_view, n);
        // Half the transform size moves the iris drawn centred in the buffer so that its centre
        // lands on pixel (0, 0), wrapping around: with n = 4096 the centre column 2048 goes to
        // column 0.
        shift.in.offset_x = n / 2;
        shift.in.offset_y = m / 2;
        shift.in.linearize = in.gamma;
        shift.run(render_context);
        // The per-channel sum of the shifted kernel, which copy_back_from_pow divides out.
        kernel_sum = shift.out.sum;
    } // the iris image is released here, before the image buffer exists

    {
        Kernel_FFT_Forward<Layer<S>, Cpu_Pixel> forward;
        forward.in.image.io = spectrum_view;
        forward.in.accumulate = false;
        forward.run(render_context);
    }

    // The image buffer starts the margins above and left of the source, with unit scales and
    // aspect, so buffer column 0 is source column -margin_x.
    auto image = allocate_layer<P>(render_context, n + 2, m, false, source.x - g.margin_x,
                                   source.y - g.margin_y, 1.0f, 1.0f, 1.0f);
    const Layer<P> image_view = image->layer();
    // Both copy stages report this same workload: the buffer's rows plus the source's rows, each
    // by stride.
    const std::int64_t workload = image_view.stride * m + source.stride * source.height();
    {
        const auto scope = open_scope(render_context, "copy to pow", workload);
        fill_pow<L, P>(render_context, in, image_view);
    }
    {
        Kernel_FFT_Forward<Layer<P>, Cpu_Pixel> forward;
        forward.in.image.io = image_view;
        forward.in.accumulate = false;
        forward.run(render_context);
    }
    {
        Kernel_FFT_Multiply<Layer<P>, Layer<S>, Cpu_Pixel> multiply;
        multiply.in.image.io = image_view;
        multiply.in.image.factor = spectrum_view;
        multiply.run(render_context);
    }
    // The kernel spectrum is not read after the multiplication; freeing it here keeps it from
    // being alive together with the alpha layer.
    spectrum.reset(); // before the alpha layer is taken
    {
        Kernel_FFT_Reverse<Layer<P>, Cpu_Pixel> reverse;
        reverse.in.image.io = image_view;
        // The reverse transform stays unscaled with every channel factor at 1; copy_back_from_pow
        // divides out the gain n x m / 2 together with the kernel sum.
        reverse.in.scale = false;
        for (int c = 0; c < P::channel_count; ++c)
            reverse.in.factors.channel(c) = 1.0f;
        reverse.run(render_context);
    }
    {
        const auto scope = open_scope(render_context, "copy back from pow", workload);
        // One call per output row.
        launch_cpu_kernel(in.image.output.height(), &copy_back_from_pow<L, P, S>, render_context, in,
                          image_view, kernel_sum);
    }
    std::unique_ptr<Allocated_Layer<Pixel_Gray_F32>> alpha;
    if (in.alpha_margin > 0) {
        alpha = alpha_layer<L>(render_context, in);
        const Layer<Pixel_Gray_F32> alpha_view = alpha->layer();
        launch_cpu_kernel(alpha_view.height(), &alpha_from_pow<L, P, S>, render_context, alpha_view,
                          image_view, kernel_sum);
    }
    return alpha;
}

} // namespace

template <class L>
void Kernel_Nebulite<L, Cpu_Pixel>::execute(Render_Context render_context)
{
    // Dropped first, so an alpha from an earlier run never outlives a run that asks for none or
    // returns early.
    alpha.reset();
    const L& output = in.image.output;
    if (output.data == nullptr || output.width() < 1 || output.height() < 1) return; // nothing to write

    // Only a radius equal to 0 copies; any other radius, however small, takes the transform path.
    if (in.radius == 0.0f) {
        copy_unblurred(in.image.source, output, render_context);
        if (in.alpha_margin > 0) {
            alpha = alpha_layer<L>(render_context, in);
            const Layer<Pixel_Gray_F32> alpha_view = alpha->layer();
            launch_cpu_kernel(alpha_view.height(), &alpha_from_source<L>, render_context, in.image.source,
                              alpha_view);
        }
        return;
    }

    const L& iris = in.image.iris;
    // An iris clip counts only when colored_iris is set and the clip is not empty; otherwise the
    // kernel is grey.
    const bool colored = in.colored_iris && !iris.empty();
    const bool weighted = in.preservative_highlight > 0.0f;
    // Each of the four combinations instantiates convolve with its own buffer pixels: colour needs
    // a kernel per channel, weighting needs an extra weight channel.
    if (colored && weighted) {
        alpha = convolve<Colored_Weighted, L>(render_context, in);
    } else if (colored) {
        alpha = convolve<Colored_Plain, L>(render_context, in);
    } else if (weighted) {
        alpha = convolve<Gray_Weighted, L>(render_context, in);
    } else {
        alpha = convolve<Gray_Plain, L>(render_context, in);
    }
}

// Instantiated for float, 16-bit and 8-bit RGBA layers, matching the header's extern declarations.
template class Kernel_Nebulite<Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
template class Kernel_Nebulite<Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
template class Kernel_Nebulite<Layer<Pixel_Rgba_U8>, Cpu_Pixel>;

} // namespace kv
