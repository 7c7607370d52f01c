#include "util/kernel/kernel_prefix_scan_2d_cpu.h"

#include <algorithm>

#include "util/thread_iteration.h"

namespace kv {

namespace {

// Row y of the table: the running sum along the source row, carried on past its end; rows below
// the source hold zeros.
template <class In_Layer, class Out_Layer>
void prefix_scan_row(const Iteration& iteration, Render_Context render_context,
                     typename Kernel_Prefix_Scan_2d<In_Layer, Out_Layer, Cpu_Pixel>::Parameters_In in)
{
    using Out_P = typename Out_Layer::pixel_type;
    const In_Layer& src = in.image.in;
    const Out_Layer& dst = in.image.out;
    const int64_t y = iteration.index;
    const int64_t width = dst.width();
    const int64_t covered = y < src.height() ? std::clamp<int64_t>(src.width(), 0, width) : 0;

    Out_P* out_row = dst.row(y);
    Sum_Value<Out_P> s{};
    if (covered > 0) {
        const auto* in_row = src.row(y);
        for (int64_t x = 0; x < covered; ++x) {
            s += sum_value_of<Out_P>(in_row[x]);
            store_sum(out_row[x], s);
        }
    }
    for (int64_t x = covered; x < width; ++x)
        store_sum(out_row[x], s);
    render_context.check_abort();
}

// A contiguous range of table columns, each summed down from the top.
template <class In_Layer, class Out_Layer>
void prefix_scan_columns(const Iteration& iteration, Render_Context render_context,
                         typename Kernel_Prefix_Scan_2d<In_Layer, Out_Layer, Cpu_Pixel>::Parameters_In in)
{
    using Out_P = typename Out_Layer::pixel_type;
    const Out_Layer& dst = in.image.out;
    const auto [begin, end] = iteration_range(iteration, dst.width());
    for (int64_t c = begin; c < end; ++c) {
        Sum_Value<Out_P> above = load_sum(dst.at(c, 0));
        for (int64_t y = 1; y < dst.height(); ++y) {
            Out_P& p = dst.at(c, y);
            above = above + load_sum(p);
            store_sum(p, above);
        }
        render_context.check_abort();
    }
}

} // namespace

template <class In_Layer, class Out_Layer>
void Kernel_Prefix_Scan_2d<In_Layer, Out_Layer, Cpu_Pixel>::execute(Render_Context render_context)
{
    const Out_Layer& out = in.image.out;
    if (out.data == nullptr || out.width() <= 0 || out.height() <= 0) return;
    // A source without pixels is summed as nothing: the table becomes zeros.
    Parameters_In p = in;
    if (p.image.in.data == nullptr) p.image.in.set_dim(0, 0);
    launch_cpu_kernel(out.height(), &prefix_scan_row<In_Layer, Out_Layer>, render_context, p);
    if (!in.two_dimensional) return;
    // One chunk of columns per worker, and never none: a host that reports no CPUs still gets
    // its columns summed.
    const int64_t chunks = std::max<int64_t>(1, render_context.thread_count(out.height()));
    launch_cpu_kernel(chunks, &prefix_scan_columns<In_Layer, Out_Layer>, render_context, p);
}

template class Kernel_Prefix_Scan_2d<Layer<Pixel_Rgba_F32>, Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
template class Kernel_Prefix_Scan_2d<Layer<Pixel_Rgba_U16>, Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
template class Kernel_Prefix_Scan_2d<Layer<Pixel_Rgba_U8>, Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
template class Kernel_Prefix_Scan_2d<Layer<Pixel_Rgba_F32>, Layer<Pixel_Gray_F32>, Cpu_Pixel>;
template class Kernel_Prefix_Scan_2d<Layer<Pixel_Rgba_U16>, Layer<Pixel_Gray_F32>, Cpu_Pixel>;
template class Kernel_Prefix_Scan_2d<Layer<Pixel_Rgba_U8>, Layer<Pixel_Gray_F32>, Cpu_Pixel>;
template class Kernel_Prefix_Scan_2d<Layer<Pixel_Gray_F32>, Layer<Pixel_Gray_F32>, Cpu_Pixel>;
template class Kernel_Prefix_Scan_2d<Layer<Pixel_Gray_F32>, Layer<Pixel_Rgba_F32>, Cpu_Pixel>;

} // namespace kv
