/*
 * Copies a shifted window of one layer into another, one output row per task. Each row finds the
 * column range that has a source pixel. It converts those pixels to the output's kind and scales
 * and rounds them through store. The columns on either side get the outside pixel. read_channels,
 * convert and store work on a small float array with one lane per output channel.
 */
#include "util/kernel/kernel_copy_cpu.h"

#include <algorithm>
#include <type_traits>

#include "util/kernel/finite_read.h"
#include "util/kernel/pixel_store.h"

namespace kv {

namespace {

// The working values of one pixel: 4 for RGBA outputs, 1 for grey ones.
template <class Out_P>
inline constexpr int lanes = Out_P::is_gray ? 1 : 4;

template <class P>
inline void read_channels(const P& p, float* w)
{
    if constexpr (P::is_gray) {
        w[0] = static_cast<float>(p.gray());
    } else {
        w[0] = static_cast<float>(p.r());
        w[1] = static_cast<float>(p.g());
        w[2] = static_cast<float>(p.b());
        w[3] = static_cast<float>(p.a());
    }
}

// Working values of an input pixel for an output of type Out_P.
template <class In_P, class Out_P>
inline void convert(const In_P& p, float* w)
{
    if constexpr (In_P::is_gray == Out_P::is_gray) {
        read_channels(p, w);
    } else if constexpr (Out_P::is_gray) {
        w[0] = gray_of(p);
    } else {
        const auto c = rgba_from_gray(static_cast<float>(p.gray()));
        std::copy(c.begin(), c.end(), w);
    }
}

template <class Out_P>
inline void store(Out_P& p, const float* w, float scale)
{
    if constexpr (Out_P::is_gray) {
        p.gray() = store_rounded_channel<Out_P>(w[0] * scale);
    } else {
        p.r() = store_rounded_channel<Out_P>(w[0] * scale);
        p.g() = store_rounded_channel<Out_P>(w[1] * scale);
        p.b() = store_rounded_channel<Out_P>(w[2] * scale);
        p.a() = store_rounded_channel<Out_P>(w[3] * scale);
    }
}

// One output row.
template <class In_Layer, class Out_Layer>
void kernel_copy_row(const Iteration& iteration, Render_Context render_context,
                     typename Kernel_Copy<In_Layer, Out_Layer, Cpu_Pixel>::Parameters_In in)
{
    using In_P = typename In_Layer::pixel_type;
    using Out_P = typename Out_Layer::pixel_type;

    const In_Layer& src = in.image.in;
    const Out_Layer& dst = in.image.out;
    const std::int64_t y = iteration.index;
    const std::int64_t width = dst.width();
    Out_P* out_row = dst.row(y);

    // The outside pixel goes through the same scale and rounding as copied pixels, so both end up
    // in the same range.
    Out_P outside = in.outside_pixel;
    {
        float w[lanes<Out_P>];
        read_channels(in.outside_pixel, w);
        store(outside, w, in.scale);
    }

    // Columns [begin, end) have a source pixel; an empty input has none.
    std::int64_t begin = 0;
    // A row with no source row keeps begin = end = 0, and the last loop fills the whole row with
    // the outside pixel.
    std::int64_t end = 0;
    std::int64_t dx = 0;
    const In_P* in_row = nullptr;
    const bool has_input = src.data != nullptr && src.width() > 0 && src.height() > 0;
    // Source row: the output row's global position dst.y + y, shifted by offset_y and made local
    // to the source.
    const std::int64_t sy = (y - src.y) + (dst.y + in.offset_y);
    if (has_input && sy >= 0 && sy < src.height()) {
        // Output column x reads source column x + dx.
        dx = (dst.x + in.offset_x) - src.x;
        begin = std::clamp<std::int64_t>(-dx, 0, width);
        // Example: dx = -3, source width 10 and output width 20 give begin 3 and end 13. end is
        // held at least at begin, so a source lying wholly to the left gives an empty range rather
        // than a reversed one.
        end = std::clamp<std::int64_t>(src.width() - dx, begin, width);
        in_row = src.row(sy);
    }

    for (std::int64_t x = 0; x < begin; ++x) {
        out_row[x] = outside;
    }
    for (std::int64_t x = begin; x < end; ++x) {
        float w[lanes<Out_P>];
        // Non-finite channels become 0 before conversion, so no NaN reaches the scaled store.
        convert<In_P, Out_P>(finite_pixel(in_row[x + dx]), w);
        store(out_row[x], w, in.scale);
    }
    for (std::int64_t x = end; x < width; ++x) {
        out_row[x] = outside;
    }

    render_context.check_abort();
}

} // namespace

// Every output pixel is written once there is an output: an empty input leaves no pixel with a
// source, so all of them get the outside pixel.
template <class In_Layer, class Out_Layer>
void Kernel_Copy<In_Layer, Out_Layer, Cpu_Pixel>::execute(Render_Context render_context)
{
    const Out_Layer& out = in.image.out;
    // Only an output without pixels stops here; an empty input still runs and writes the outside
    // pixel everywhere.
    if (out.empty()) {
        return;
    }
    launch_cpu_kernel(out.height(), &kernel_copy_row<In_Layer, Out_Layer>, render_context, in);
}

template class Kernel_Copy<Layer<Pixel_Rgba_F32>, Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
template class Kernel_Copy<Layer<Pixel_Rgba_U16>, Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
template class Kernel_Copy<Layer<Pixel_Rgba_U8>, Layer<Pixel_Rgba_U8>, Cpu_Pixel>;
template class Kernel_Copy<Layer<Pixel_Rgba_F32>, Layer<Pixel_Gray_F32>, Cpu_Pixel>;
template class Kernel_Copy<Layer<Pixel_Rgba_U16>, Layer<Pixel_Gray_F32>, Cpu_Pixel>;
template class Kernel_Copy<Layer<Pixel_Rgba_U8>, Layer<Pixel_Gray_F32>, Cpu_Pixel>;
template class Kernel_Copy<Layer<Pixel_Gray_F32>, Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
template class Kernel_Copy<Layer<Pixel_Gray_F32>, Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
template class Kernel_Copy<Layer<Pixel_Gray_F32>, Layer<Pixel_Rgba_U8>, Cpu_Pixel>;

} // namespace kv
