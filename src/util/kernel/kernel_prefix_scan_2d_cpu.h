#pragma once
// Kernel_Prefix_Scan_2d: the inclusive prefix sum of a layer in a float layer. With two_dimensional
// set, table pixel (x, y) holds the sum over every source pixel (i, j) with i <= x and j <= y (a
// summed-area table); otherwise only the running sum along its own row. Layer origins play no part.
//
// What one source pixel adds (integer channels unscaled, 0..255 or 0..65535):
//   RGBA into an RGBA table   (r, g, b, a)
//   RGBA into a grey table    grey from colour (pixel_store.h)
//   grey into a grey table    v
//   grey into an RGBA table   (v, v, v, 1): the table's alpha counts pixels
//
// Every table pixel is written: where the table reaches past the source, the missing pixels add
// nothing, and where it is smaller, only the part of the source it covers is summed.

#include <algorithm>
#include <cstdint>
#include <string>
#include <type_traits>

#include "util/kernel.h"
#include "util/kernel/float4.h"
#include "util/kernel/pixel_store.h"
#include "util/pixel/layer.h"
#include "util/pixel/pixel.h"
#include "util/render_context.h"
#include "util/thread_iteration.h"

namespace kv {

// The running-sum value of a table of pixel type Table_P: one float for grey tables, four for RGBA.
template <class Table_P>
using Sum_Value = std::conditional_t<Table_P::is_gray, float, Float4>;

// What a source pixel adds to a table of pixel type Table_P.
template <class Table_P, class In_P>
inline Sum_Value<Table_P> sum_value_of(const In_P& p)
{
    if constexpr (Table_P::is_gray) {
        if constexpr (In_P::is_gray)
            return static_cast<float>(p.gray());
        else
            return gray_of(p);
    } else if constexpr (In_P::is_gray) {
        const auto c = rgba_from_gray(static_cast<float>(p.gray()));
        return Float4(c[0], c[1], c[2], c[3]);
    } else {
        return Float4(static_cast<float>(p.r()), static_cast<float>(p.g()), static_cast<float>(p.b()),
                      static_cast<float>(p.a()));
    }
}

// Reads and writes a float table pixel as its running-sum value.
template <class Table_P>
inline Sum_Value<Table_P> load_sum(const Table_P& p)
{
    if constexpr (Table_P::is_gray)
        return p.gray();
    else
        return Float4(p.r(), p.g(), p.b(), p.a());
}

template <class Table_P>
inline void store_sum(Table_P& p, const Sum_Value<Table_P>& s)
{
    if constexpr (Table_P::is_gray) {
        p.gray() = s;
    } else {
        p.r() = s[0];
        p.g() = s[1];
        p.b() = s[2];
        p.a() = s[3];
    }
}

template <class In_Layer, class Out_Layer>
struct Prefix_Scan_2d_Parameters {
    struct Images {
        In_Layer in;
        Out_Layer out; // RGBA float or Gray float
    };
    Images image;
    bool two_dimensional = true;
};

// Row y of the table: the running sum along the source row, carried on past its end; rows below
// the source hold zeros.
template <class In_Layer, class Out_Layer>
void prefix_scan_row(const Iteration& iteration, Render_Context render_context,
                     Prefix_Scan_2d_Parameters<In_Layer, Out_Layer> in)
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
                         Prefix_Scan_2d_Parameters<In_Layer, Out_Layer> in)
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

template <class In_Layer, class Out_Layer, class Device>
class Kernel_Prefix_Scan_2d;

template <class In_Layer, class Out_Layer>
class Kernel_Prefix_Scan_2d<In_Layer, Out_Layer, Cpu_Pixel> : public Kernel_Implementation<Cpu_Pixel> {
public:
    using Parameters_In = Prefix_Scan_2d_Parameters<In_Layer, Out_Layer>;
    Parameters_In in;

    std::string name() const override { return "2d inclusive prefix sum scan"; }

    std::int64_t workload() const override
    {
        const int64_t out_bytes = in.image.out.stride * in.image.out.height();
        return in.image.in.stride * in.image.in.height() + out_bytes +
               (in.two_dimensional ? 2 * out_bytes : 0);
    }

    void execute(Render_Context render_context) override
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
};

// The instances the callers build are compiled once, in kernel_prefix_scan_2d_cpu.cpp.
#define KV_KERNEL_PREFIX_SCAN_2D_INSTANCES(X) \
    X(Pixel_Rgba_F32, Pixel_Rgba_F32)         \
    X(Pixel_Rgba_U16, Pixel_Rgba_F32)         \
    X(Pixel_Rgba_U8, Pixel_Rgba_F32)          \
    X(Pixel_Rgba_F32, Pixel_Gray_F32)         \
    X(Pixel_Rgba_U16, Pixel_Gray_F32)         \
    X(Pixel_Rgba_U8, Pixel_Gray_F32)          \
    X(Pixel_Gray_F32, Pixel_Gray_F32)         \
    X(Pixel_Gray_F32, Pixel_Rgba_F32)

#define KV_KERNEL_PREFIX_SCAN_2D_EXTERN(IN, OUT) \
    extern template class Kernel_Prefix_Scan_2d<Layer<IN>, Layer<OUT>, Cpu_Pixel>;
KV_KERNEL_PREFIX_SCAN_2D_INSTANCES(KV_KERNEL_PREFIX_SCAN_2D_EXTERN)
#undef KV_KERNEL_PREFIX_SCAN_2D_EXTERN

} // namespace kv
