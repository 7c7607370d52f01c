#include "util/kernel/fft/kernel_shift_kernel_cpu.h"

#include <algorithm>
#include <vector>

#include "util/kernel/edge_rule.h"
#include "util/kernel/pixel_store.h"
#include "util/kernel/rec709_pixels.h"

namespace kv {

namespace {

template <class In_Pixel, class Out_Pixel>
using Shift_Kernel = Kernel_Shift_Kernel<Layer<In_Pixel>, Layer<Out_Pixel>, Cpu_Pixel>;

// One input pixel as written to the output before any linearisation: colour and alpha as they are,
// and for a weighted output the grey of the colour as read.
template <class In_Pixel, class Out_Pixel>
Out_Pixel shifted_pixel(const In_Pixel& p)
{
    Out_Pixel o{};
    if constexpr (In_Pixel::is_gray) {
        o.gray() = p.gray();
    } else {
        o.r() = p.r();
        o.g() = p.g();
        o.b() = p.b();
        o.a() = p.a();
        if constexpr (Out_Pixel::extra_channels > 0) o.extra(0) = gray_from_rgb(p.r(), p.g(), p.b());
    }
    return o;
}

template <class In_Pixel, class Out_Pixel>
void shift_kernel_row(const Iteration& iteration, Render_Context render_context,
                      typename Shift_Kernel<In_Pixel, Out_Pixel>::Parameters_In in, Out_Pixel* row_sums)
{
    const Layer<In_Pixel>& src = in.image.in;
    const Layer<Out_Pixel>& dst = in.image.out;
    const std::int64_t y = iteration.index;
    const std::int64_t width = dst.width();
    // The input repeats in both directions: positions wrap into it by the repeat rule, so a row is
    // a run from the wrapped start to the input's end, then whole input rows from column 0.
    constexpr auto repeat = static_cast<std::uint32_t>(Edge_Mode::repeat);
    const std::int64_t sy = edge_source_index(repeat, y + dst.y + in.offset_y - src.y, src.height());
    const In_Pixel* src_row = src.row(sy);
    Out_Pixel* dst_row = dst.row(y);
    std::int64_t sx = edge_source_index(repeat, dst.x + in.offset_x - src.x, src.width());
    for (std::int64_t x = 0; x < width;) {
        const std::int64_t run = std::min(width - x, src.width() - sx);
        for (std::int64_t i = 0; i < run; ++i)
            dst_row[x + i] = shifted_pixel<In_Pixel, Out_Pixel>(src_row[sx + i]);
        x += run;
        sx = 0;
    }
    if (in.linearize) rec709_colour_to_linear(dst_row, static_cast<std::size_t>(width));
    float sum[Out_Pixel::channel_count] = {};
    for (std::int64_t x = 0; x < width; ++x) {
        for (int c = 0; c < Out_Pixel::channel_count; ++c)
            sum[c] = sum[c] + dst_row[x].channel(c);
    }
    for (int c = 0; c < Out_Pixel::channel_count; ++c)
        row_sums[y].channel(c) = sum[c];
    render_context.check_abort();
}

} // namespace

template <class In_Pixel, class Out_Pixel>
void Kernel_Shift_Kernel<Layer<In_Pixel>, Layer<Out_Pixel>, Cpu_Pixel>::execute(Render_Context render_context)
{
    for (int c = 0; c < Out_Pixel::channel_count; ++c)
        out.sum.channel(c) = 0.0f;
    // Each side needs data and at least one pixel on each axis (a product of two negative sizes is
    // positive but has no pixel to read or write).
    const bool in_ok = in.image.in.data != nullptr && in.image.in.width() >= 1 && in.image.in.height() >= 1;
    const bool out_ok =
        in.image.out.data != nullptr && in.image.out.width() >= 1 && in.image.out.height() >= 1;
    if (!in_ok || !out_ok) return;
    // The rows' sums are added in row order after the rows are done, not as each worker finishes: the
    // normaliser, and with it every output pixel, is then the same on every run and CPU count.
    std::vector<Out_Pixel> row_sums(static_cast<std::size_t>(in.image.out.height()));
    launch_cpu_kernel(in.image.out.height(), &shift_kernel_row<In_Pixel, Out_Pixel>, render_context, in,
                      row_sums.data());
    for (const Out_Pixel& row : row_sums) {
        for (int c = 0; c < Out_Pixel::channel_count; ++c)
            out.sum.channel(c) = out.sum.channel(c) + row.channel(c);
    }
}

template class Kernel_Shift_Kernel<Layer<Pixel_Rgba_F32>, Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
template class Kernel_Shift_Kernel<Layer<Pixel_Gray_F32>, Layer<Pixel_Gray_F32>, Cpu_Pixel>;
template class Kernel_Shift_Kernel<Layer<Pixel_Rgba_F32>, Layer<Pixel_Rgbaw_F32>, Cpu_Pixel>;

} // namespace kv
