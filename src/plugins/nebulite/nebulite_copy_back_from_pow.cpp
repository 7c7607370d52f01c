/*
 * Turns the inverse-transformed image buffer back into output pixels and, on request, into the
 * blurred-alpha layer. Both row functions first build per-channel scales from the buffer size and
 * the kernel sum with channel_scales. They then map their own row and columns onto the buffer
 * through the difference of the origins and treat anything outside its n x m pixels as
 * transparent. copy_back_from_pow divides out the weight, encodes with Rec. 709 when gamma is set,
 * un-premultiplies and stores in the output's type; alpha_from_pow keeps only the alpha, as the
 * output would store it. Each runs once per row and is instantiated for every output type and
 * buffer pixel pair that the four convolution variants use.
 */
#include "plugins/nebulite/nebulite_copy_back_from_pow.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "util/kernel/pixel_store.h"
#include "util/kernel/rec709.h"

namespace kv {
namespace {

// How one buffer channel is normalised: multiplied by `factor`, or divided by `divisor`; a channel
// without a usable kernel sum gives 0.
struct Channel_Scale {
    // While false, apply gives 0 whatever the other fields hold.
    bool usable = false;
    bool divide = false;
    float value = 0.0f;

    // With divide set this is v / value; otherwise it is v x value, value then being a reciprocal.
    float apply(float v) const
    {
        if (!usable) return 0.0f;
        return divide ? v / value : v * value;
    }
};

inline bool usable_sum(float sum)
{
    // A zero sum would divide by zero and a non-finite one would spread through the row; either
    // leaves the channel at 0.
    return sum != 0.0f && std::isfinite(sum);
}

// The scale of every buffer channel: the transform gain, formed in integers, converted and halved,
// times the kernel sum.
template <class P, class K>
std::array<Channel_Scale, P::channel_count> channel_scales(const Layer<P>& pow, const K& kernel_sum)
{
    // The buffer is n + 2 columns wide; the two spare columns of the packed spectrum are not part
    // of the transform size.
    const std::int64_t n = pow.width() - 2;
    const std::int64_t m = pow.height();
    // n x m is multiplied in integers before the conversion; for n = 4096 and m = 2048 the gain is
    // 8388608 / 2 = 4194304.
    const float gain = static_cast<float>(n * m) / 2.0f;
    std::array<Channel_Scale, P::channel_count> scale;
    for (int c = 0; c < P::channel_count; ++c) {
        // A grey kernel has one sum for every channel, weight included, stored as a reciprocal to
        // multiply by. A coloured kernel divides each channel by its own sum times the gain.
        if constexpr (K::is_gray) {
            const float s = kernel_sum.gray();
            // s x gain is tested as well, because the product can overflow to infinity or fall to
            // 0 even when s is fine; value may then be infinite, but apply never reads it for an
            // unusable channel.
            scale[c].usable = usable_sum(s) && usable_sum(s * gain);
            scale[c].value = 1.0f / (s * gain);
        } else {
            const float s = kernel_sum.channel(c);
            scale[c].usable = usable_sum(s) && usable_sum(s * gain);
            scale[c].divide = true;
            scale[c].value = s * gain;
        }
    }
    return scale;
}

// The alpha channel as an output of pixel type O stores it.
template <class O>
typename O::value_type stored_alpha(float a)
{
    if constexpr (std::is_floating_point_v<typename O::value_type>) {
        return a;
    } else {
        // Integer outputs store alpha in code values: scaled by the type's white and rounded by
        // store_rounded_channel.
        return store_rounded_channel<O>(a * static_cast<float>(O::white));
    }
}

} // namespace

template <class L, class P, class K>
void copy_back_from_pow(const Iteration& iteration, Render_Context render_context,
                        typename Kernel_Nebulite<L, Cpu_Pixel>::Parameters_In in, Layer<P> pow, K kernel_sum)
{
    using O = typename L::pixel_type;
    using T = typename O::value_type;
    // The buffer carries a weight channel exactly when its pixel type has extra channels.
    constexpr bool weighted = P::extra_channels > 0;
    const L& output = in.image.output;
    const std::int64_t y = iteration.index;
    const std::int64_t width = output.width();
    O* out_row = output.row(y);

    const std::int64_t n = pow.width() - 2;
    const std::int64_t m = pow.height();
    const std::array<Channel_Scale, P::channel_count> scale = channel_scales(pow, kernel_sum);

    // by is the buffer row of output row y; adding dx turns an output column into a buffer column.
    const std::int64_t by = y + output.y - pow.y;
    const std::int64_t dx = output.x - pow.x;
    // Columns [begin, end) have a buffer pixel; the others are transparent black.
    std::int64_t begin = 0;
    std::int64_t end = 0;
    // Example: an output at x = 0 and a buffer at x = -100 give dx = 100, so begin = 0; with n =
    // 4096 and width 1920, end = min(3996, 1920) = 1920. A row outside the buffer leaves begin =
    // end = 0, and the whole row turns black.
    if (width >= 1 && by >= 0 && by < m) {
        begin = std::clamp<std::int64_t>(-dx, 0, width);
        end = std::clamp<std::int64_t>(n - dx, begin, width);
    }
    O black{};
    for (std::int64_t x = 0; x < begin; ++x)
        out_row[x] = black;
    for (std::int64_t x = std::max(end, begin); x < width; ++x)
        out_row[x] = black;

    // The buffer row is read only when some column falls inside it.
    const P* in_row = begin < end ? pow.row(by) : nullptr;
    // In chunks: normalise (and divide by the weight) into a small buffer, encode its colour in one
    // array call, then un-premultiply and store; per pixel the same operations in the same order.
    constexpr std::int64_t chunk = 256;
    // 768 and 256 floats on the stack; count never exceeds chunk, so one chunk always fits.
    float colour[3 * chunk];
    float alpha[chunk];
    for (std::int64_t start = begin; start < end; start += chunk) {
        const std::int64_t count = std::min(chunk, end - start);
        for (std::int64_t i = 0; i < count; ++i) {
            const P& p = in_row[start + i + dx];
            float r = scale[P::pos_r].apply(p.r());
            float g = scale[P::pos_g].apply(p.g());
            float b = scale[P::pos_b].apply(p.b());
            const float a = scale[P::pos_a].apply(p.a());
            // The weight divides the colour but not the alpha; a weight of 0 or below leaves the
            // colour as normalised.
            if constexpr (weighted) {
                const float w = scale[P::color_channels].apply(p.extra(0));
                if (w > 0.0f) {
                    const float inv = 1.0f / w;
                    r = r * inv;
                    g = g * inv;
                    b = b * inv;
                }
            }
            colour[3 * i] = r;
            colour[3 * i + 1] = g;
            colour[3 * i + 2] = b;
            alpha[i] = a;
        }
        // Only the colour values go through the curve, and before un-premultiplying; alpha stays
        // linear.
        if (in.gamma) rec709_from_linear(colour, static_cast<size_t>(3 * count));
        for (std::int64_t i = 0; i < count; ++i) {
            float r = colour[3 * i];
            float g = colour[3 * i + 1];
            float b = colour[3 * i + 2];
            const float a = alpha[i];
            // An alpha of 0.00001 or below keeps the premultiplied colour, so near-transparent
            // pixels are not blown up by a huge reciprocal. A premultiplied output always keeps
            // it.
            if (!output.premultiplied && a > 0.00001f) {
                const float inv = 1.0f / a;
                r = r * inv;
                g = g * inv;
                b = b * inv;
            }
            O& o = out_row[start + i];
            // Float outputs take the values unclamped; integer outputs scale them by white and
            // leave the rounding to store_rounded_channel.
            if constexpr (std::is_floating_point_v<T>) {
                o.r() = r;
                o.g() = g;
                o.b() = b;
                o.a() = a;
            } else {
                constexpr float white = static_cast<float>(O::white);
                o.r() = store_rounded_channel<O>(r * white);
                o.g() = store_rounded_channel<O>(g * white);
                o.b() = store_rounded_channel<O>(b * white);
                o.a() = stored_alpha<O>(a);
            }
        }
    }
    render_context.check_abort();
}

template <class L, class P, class K>
void alpha_from_pow(const Iteration& iteration, Render_Context render_context, Layer<Pixel_Gray_F32> alpha,
                    Layer<P> pow, K kernel_sum)
{
    using O = typename L::pixel_type;
    const std::int64_t n = pow.width() - 2;
    const std::int64_t m = pow.height();
    // Only the alpha channel's scale is used, so a weight channel, if any, has no effect on this
    // layer.
    const Channel_Scale scale = channel_scales(pow, kernel_sum)[P::pos_a];
    const std::int64_t y = iteration.index;
    const std::int64_t by = y + alpha.y - pow.y;
    const std::int64_t dx = alpha.x - pow.x;
    Pixel_Gray_F32* row = alpha.row(y);
    for (std::int64_t x = 0; x < alpha.width(); ++x) {
        const std::int64_t bx = x + dx;
        // bx < n leaves out the two spare columns; outside the buffer the alpha is 0.
        const bool inside = bx >= 0 && bx < n && by >= 0 && by < m;
        // The value is converted as the output would store it, so for integer outputs the layer
        // holds whole code values as floats.
        row[x].gray() = inside ? static_cast<float>(stored_alpha<O>(scale.apply(pow.row(by)[bx].a()))) : 0.0f;
    }
    render_context.check_abort();
}

// Each output type is paired with the four image and kernel-sum pixel pairs of the convolution
// variants: a weighted or plain buffer, each with a kernel sum of its own type or a grey one.
template void copy_back_from_pow<Layer<Pixel_Rgba_F32>, Nebulite_Weighted_Pixel, Nebulite_Weighted_Pixel>(
    const Iteration&, Render_Context, Kernel_Nebulite<Layer<Pixel_Rgba_F32>, Cpu_Pixel>::Parameters_In,
    Layer<Nebulite_Weighted_Pixel>, Nebulite_Weighted_Pixel);
template void copy_back_from_pow<Layer<Pixel_Rgba_F32>, Nebulite_Plain_Pixel, Nebulite_Plain_Pixel>(
    const Iteration&, Render_Context, Kernel_Nebulite<Layer<Pixel_Rgba_F32>, Cpu_Pixel>::Parameters_In,
    Layer<Nebulite_Plain_Pixel>, Nebulite_Plain_Pixel);
template void copy_back_from_pow<Layer<Pixel_Rgba_F32>, Nebulite_Weighted_Pixel, Nebulite_Gray_Pixel>(
    const Iteration&, Render_Context, Kernel_Nebulite<Layer<Pixel_Rgba_F32>, Cpu_Pixel>::Parameters_In,
    Layer<Nebulite_Weighted_Pixel>, Nebulite_Gray_Pixel);
template void copy_back_from_pow<Layer<Pixel_Rgba_F32>, Nebulite_Plain_Pixel, Nebulite_Gray_Pixel>(
    const Iteration&, Render_Context, Kernel_Nebulite<Layer<Pixel_Rgba_F32>, Cpu_Pixel>::Parameters_In,
    Layer<Nebulite_Plain_Pixel>, Nebulite_Gray_Pixel);
template void copy_back_from_pow<Layer<Pixel_Rgba_U16>, Nebulite_Weighted_Pixel, Nebulite_Weighted_Pixel>(
    const Iteration&, Render_Context, Kernel_Nebulite<Layer<Pixel_Rgba_U16>, Cpu_Pixel>::Parameters_In,
    Layer<Nebulite_Weighted_Pixel>, Nebulite_Weighted_Pixel);
template void copy_back_from_pow<Layer<Pixel_Rgba_U16>, Nebulite_Plain_Pixel, Nebulite_Plain_Pixel>(
    const Iteration&, Render_Context, Kernel_Nebulite<Layer<Pixel_Rgba_U16>, Cpu_Pixel>::Parameters_In,
    Layer<Nebulite_Plain_Pixel>, Nebulite_Plain_Pixel);
template void copy_back_from_pow<Layer<Pixel_Rgba_U16>, Nebulite_Weighted_Pixel, Nebulite_Gray_Pixel>(
    const Iteration&, Render_Context, Kernel_Nebulite<Layer<Pixel_Rgba_U16>, Cpu_Pixel>::Parameters_In,
    Layer<Nebulite_Weighted_Pixel>, Nebulite_Gray_Pixel);
template void copy_back_from_pow<Layer<Pixel_Rgba_U16>, Nebulite_Plain_Pixel, Nebulite_Gray_Pixel>(
    const Iteration&, Render_Context, Kernel_Nebulite<Layer<Pixel_Rgba_U16>, Cpu_Pixel>::Parameters_In,
    Layer<Nebulite_Plain_Pixel>, Nebulite_Gray_Pixel);
template void copy_back_from_pow<Layer<Pixel_Rgba_U8>, Nebulite_Weighted_Pixel, Nebulite_Weighted_Pixel>(
    const Iteration&, Render_Context, Kernel_Nebulite<Layer<Pixel_Rgba_U8>, Cpu_Pixel>::Parameters_In,
    Layer<Nebulite_Weighted_Pixel>, Nebulite_Weighted_Pixel);
template void copy_back_from_pow<Layer<Pixel_Rgba_U8>, Nebulite_Plain_Pixel, Nebulite_Plain_Pixel>(
    const Iteration&, Render_Context, Kernel_Nebulite<Layer<Pixel_Rgba_U8>, Cpu_Pixel>::Parameters_In,
    Layer<Nebulite_Plain_Pixel>, Nebulite_Plain_Pixel);
template void copy_back_from_pow<Layer<Pixel_Rgba_U8>, Nebulite_Weighted_Pixel, Nebulite_Gray_Pixel>(
    const Iteration&, Render_Context, Kernel_Nebulite<Layer<Pixel_Rgba_U8>, Cpu_Pixel>::Parameters_In,
    Layer<Nebulite_Weighted_Pixel>, Nebulite_Gray_Pixel);
template void copy_back_from_pow<Layer<Pixel_Rgba_U8>, Nebulite_Plain_Pixel, Nebulite_Gray_Pixel>(
    const Iteration&, Render_Context, Kernel_Nebulite<Layer<Pixel_Rgba_U8>, Cpu_Pixel>::Parameters_In,
    Layer<Nebulite_Plain_Pixel>, Nebulite_Gray_Pixel);

// The same twelve combinations for the alpha row function.
template void alpha_from_pow<Layer<Pixel_Rgba_F32>, Nebulite_Weighted_Pixel, Nebulite_Weighted_Pixel>(
    const Iteration&, Render_Context, Layer<Pixel_Gray_F32>, Layer<Nebulite_Weighted_Pixel>,
    Nebulite_Weighted_Pixel);
template void alpha_from_pow<Layer<Pixel_Rgba_F32>, Nebulite_Plain_Pixel, Nebulite_Plain_Pixel>(
    const Iteration&, Render_Context, Layer<Pixel_Gray_F32>, Layer<Nebulite_Plain_Pixel>,
    Nebulite_Plain_Pixel);
template void alpha_from_pow<Layer<Pixel_Rgba_F32>, Nebulite_Weighted_Pixel, Nebulite_Gray_Pixel>(
    const Iteration&, Render_Context, Layer<Pixel_Gray_F32>, Layer<Nebulite_Weighted_Pixel>,
    Nebulite_Gray_Pixel);
template void alpha_from_pow<Layer<Pixel_Rgba_F32>, Nebulite_Plain_Pixel, Nebulite_Gray_Pixel>(
    const Iteration&, Render_Context, Layer<Pixel_Gray_F32>, Layer<Nebulite_Plain_Pixel>,
    Nebulite_Gray_Pixel);
template void alpha_from_pow<Layer<Pixel_Rgba_U16>, Nebulite_Weighted_Pixel, Nebulite_Weighted_Pixel>(
    const Iteration&, Render_Context, Layer<Pixel_Gray_F32>, Layer<Nebulite_Weighted_Pixel>,
    Nebulite_Weighted_Pixel);
template void alpha_from_pow<Layer<Pixel_Rgba_U16>, Nebulite_Plain_Pixel, Nebulite_Plain_Pixel>(
    const Iteration&, Render_Context, Layer<Pixel_Gray_F32>, Layer<Nebulite_Plain_Pixel>,
    Nebulite_Plain_Pixel);
template void alpha_from_pow<Layer<Pixel_Rgba_U16>, Nebulite_Weighted_Pixel, Nebulite_Gray_Pixel>(
    const Iteration&, Render_Context, Layer<Pixel_Gray_F32>, Layer<Nebulite_Weighted_Pixel>,
    Nebulite_Gray_Pixel);
template void alpha_from_pow<Layer<Pixel_Rgba_U16>, Nebulite_Plain_Pixel, Nebulite_Gray_Pixel>(
    const Iteration&, Render_Context, Layer<Pixel_Gray_F32>, Layer<Nebulite_Plain_Pixel>,
    Nebulite_Gray_Pixel);
template void alpha_from_pow<Layer<Pixel_Rgba_U8>, Nebulite_Weighted_Pixel, Nebulite_Weighted_Pixel>(
    const Iteration&, Render_Context, Layer<Pixel_Gray_F32>, Layer<Nebulite_Weighted_Pixel>,
    Nebulite_Weighted_Pixel);
template void alpha_from_pow<Layer<Pixel_Rgba_U8>, Nebulite_Plain_Pixel, Nebulite_Plain_Pixel>(
    const Iteration&, Render_Context, Layer<Pixel_Gray_F32>, Layer<Nebulite_Plain_Pixel>,
    Nebulite_Plain_Pixel);
template void alpha_from_pow<Layer<Pixel_Rgba_U8>, Nebulite_Weighted_Pixel, Nebulite_Gray_Pixel>(
    const Iteration&, Render_Context, Layer<Pixel_Gray_F32>, Layer<Nebulite_Weighted_Pixel>,
    Nebulite_Gray_Pixel);
template void alpha_from_pow<Layer<Pixel_Rgba_U8>, Nebulite_Plain_Pixel, Nebulite_Gray_Pixel>(
    const Iteration&, Render_Context, Layer<Pixel_Gray_F32>, Layer<Nebulite_Plain_Pixel>,
    Nebulite_Gray_Pixel);

} // namespace kv
