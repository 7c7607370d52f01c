#include "util/kernel/kernel_zoom_cpu.h"

#include <algorithm>
#include <memory>

#include "util/allocated_layer.h"
#include "util/kernel/edge_rule.h"
#include "util/kernel/float4.h"
#include "util/kernel/pixel_store.h"
#include "util/thread_iteration.h"

namespace kv {

namespace {

// An inclusive range of source indices on one axis, read `times` times (negative for a box whose
// bounds come reversed).
struct Span {
    int64_t first;
    int64_t last;
    float times;
};

// The source ranges that indices a0 + 1 .. a1 of an axis of n pixels read under one Edge_Mode.
// However far the range reaches, it reduces to at most nine in-range spans: whole periods become a
// multiple of the full axis, the rest is shifted, reflected or clamped into range.
struct Axis_Spans {
    Span span[10];
    int count = 0;

    void add(int64_t first, int64_t last, float times) { span[count++] = {first, last, times}; }
};

inline int64_t positive_mod(int64_t i, int64_t m)
{
    const int64_t r = i % m;
    return r < 0 ? r + m : r;
}

// Indices u .. v, all outside 0 .. n - 1 and on one side of it.
inline void add_overhang(Axis_Spans& spans, uint32_t mode, int64_t u, int64_t v, int64_t n, float sign)
{
    const int64_t length = v - u + 1;
    switch (mode) {
        case static_cast<uint32_t>(Edge_Mode::constant): return;
        case static_cast<uint32_t>(Edge_Mode::repeat): {
            const int64_t whole = length / n;
            if (whole > 0) spans.add(0, n - 1, sign * static_cast<float>(whole));
            const int64_t rest = length - whole * n;
            if (rest > 0) {
                const int64_t s = positive_mod(u, n);
                if (s + rest <= n) {
                    spans.add(s, s + rest - 1, sign);
                } else {
                    spans.add(s, n - 1, sign);
                    spans.add(0, s + rest - 1 - n, sign);
                }
            }
            return;
        }
        case static_cast<uint32_t>(Edge_Mode::mirror): {
            // Period 2n: t < n reads t, t >= n reads 2n - 1 - t.
            const int64_t period = 2 * n;
            const int64_t whole = length / period;
            if (whole > 0) spans.add(0, n - 1, sign * static_cast<float>(2 * whole));
            int64_t rest = length - whole * period;
            int64_t t = positive_mod(u, period);
            while (rest > 0) {
                if (t < n) {
                    const int64_t m = std::min(rest, n - t);
                    spans.add(t, t + m - 1, sign);
                    rest -= m;
                    t += m;
                } else {
                    const int64_t m = std::min(rest, period - t);
                    spans.add(period - t - m, period - 1 - t, sign);
                    rest -= m;
                    t = 0;
                }
            }
            return;
        }
        default: { // clamp, and any unknown value
            const int64_t edge = u < 0 ? 0 : n - 1;
            spans.add(edge, edge, sign * static_cast<float>(length));
            return;
        }
    }
}

inline Axis_Spans axis_spans(uint32_t mode, int64_t a0, int64_t a1, int64_t n)
{
    Axis_Spans spans;
    if (a0 == a1 || n <= 0) return spans;
    const float sign = a0 < a1 ? 1.0f : -1.0f;
    const int64_t lo = std::min(a0, a1) + 1;
    const int64_t hi = std::max(a0, a1);
    const int64_t in_lo = std::max<int64_t>(lo, 0);
    const int64_t in_hi = std::min<int64_t>(hi, n - 1);
    if (in_lo <= in_hi) spans.add(in_lo, in_hi, sign);
    if (lo < 0) add_overhang(spans, mode, lo, std::min<int64_t>(hi, -1), n, sign);
    if (hi >= n) add_overhang(spans, mode, std::max(lo, n), hi, n, sign);
    return spans;
}

// Sum of the table's source values over columns x0 .. x1 and rows y0 .. y1, all inside.
template <class Table_Layer>
inline Sum_Value<typename Table_Layer::pixel_type> rect_sum(const Table_Layer& table, int64_t x0, int64_t x1,
                                                            int64_t y0, int64_t y1)
{
    using V = Sum_Value<typename Table_Layer::pixel_type>;
    const auto t = [&](int64_t x, int64_t y) -> V { return x < 0 || y < 0 ? V{} : load_sum(table.at(x, y)); };
    return ((t(x1, y1) - t(x1, y0 - 1)) - t(x0 - 1, y1)) + t(x0 - 1, y0 - 1);
}

template <class Table_Layer>
inline Sum_Value<typename Table_Layer::pixel_type> spans_sum(const Table_Layer& table, const Axis_Spans& xs,
                                                             const Axis_Spans& ys)
{
    Sum_Value<typename Table_Layer::pixel_type> sum{};
    for (int j = 0; j < ys.count; ++j)
        for (int i = 0; i < xs.count; ++i) {
            const Span& sx = xs.span[i];
            const Span& sy = ys.span[j];
            const auto rect = rect_sum(table, sx.first, sx.last, sy.first, sy.last);
            const float times = sx.times * sy.times;
            sum += times == 1.0f ? rect : rect * times;
        }
    return sum;
}

// The box average over table coordinates X0 .. X1, Y0 .. Y1 (source pixel k centred on k).
// Non-finite or absurdly distant coordinates read nothing and give zero.
template <class In_Layer, class Table_Layer>
Sum_Value<typename Table_Layer::pixel_type> sample_area(const In_Layer& in, const Table_Layer& table,
                                                        uint32_t mode_x, uint32_t mode_y, float X0, float X1,
                                                        float Y0, float Y1)
{
    using Table_P = typename Table_Layer::pixel_type;
    using V = Sum_Value<Table_P>;
    int64_t ix0, ix1, iy0, iy1;
    if (!floor_index(X0, ix0) || !floor_index(X1, ix1) || !floor_index(Y0, iy0) || !floor_index(Y1, iy1))
        return V{};

    const float fx0 = (static_cast<float>(ix0) - X0) + 1.0f;
    const float fx1 = X1 - static_cast<float>(ix1);
    const float fy0 = (static_cast<float>(iy0) - Y0) + 1.0f;
    const float fy1 = Y1 - static_cast<float>(iy1);

    // Inner box, the two partial columns, the two partial rows.
    const int64_t tw = table.width(), th = table.height();
    const Axis_Spans x_inner = axis_spans(mode_x, ix0, ix1, tw);
    const Axis_Spans y_inner = axis_spans(mode_y, iy0, iy1, th);
    const Axis_Spans x_left = axis_spans(mode_x, ix0 - 1, ix0, tw);
    const Axis_Spans x_right = axis_spans(mode_x, ix1, ix1 + 1, tw);
    const Axis_Spans y_top = axis_spans(mode_y, iy0 - 1, iy0, th);
    const Axis_Spans y_bottom = axis_spans(mode_y, iy1, iy1 + 1, th);
    const float columns = static_cast<float>(ix1 - ix0);
    const float rows = static_cast<float>(iy1 - iy0);
    const float k0 = static_cast<float>(static_cast<double>(ix1 - ix0) * static_cast<double>(iy1 - iy0));

    V sum = spans_sum(table, x_inner, y_inner);
    sum += fx0 * spans_sum(table, x_left, y_inner);
    sum += fx1 * spans_sum(table, x_right, y_inner);
    sum += fy0 * spans_sum(table, x_inner, y_top);
    sum += fy1 * spans_sum(table, x_inner, y_bottom);
    float weight = k0 + fx0 * rows;
    weight = weight + fx1 * rows;
    weight = weight + fy0 * columns;
    weight = weight + fy1 * columns;

    // The corners come from the source itself; their weight counts even when nothing is read.
    const int64_t w = in.width(), h = in.height();
    const auto corner = [&](int64_t cx, int64_t cy, float cw) {
        const int64_t sx = edge_source_index(mode_x, cx, w);
        const int64_t sy = edge_source_index(mode_y, cy, h);
        if (sx >= 0 && sy >= 0) sum += cw * sum_value_of<Table_P>(in.at(sx, sy));
        weight = weight + cw;
    };
    corner(ix0, iy0, fx0 * fy0);
    corner(ix1 + 1, iy0, fx1 * fy0);
    corner(ix0, iy1 + 1, fx0 * fy1);
    corner(ix1 + 1, iy1 + 1, fx1 * fy1);

    return weight != 0.0f ? sum * (1.0f / weight) : sum;
}

template <class In_P, class Out_P>
inline void store_zoomed(Out_P& out, const Sum_Value<typename Zoom_Table_Layer<Layer<Out_P>>::pixel_type>& v)
{
    using In_T = typename In_P::value_type;
    using Out_T = typename Out_P::value_type;
    if constexpr (!std::is_floating_point_v<Out_T>) {
        out.r() = store_rounded_channel<Out_P>(v[0]);
        out.g() = store_rounded_channel<Out_P>(v[1]);
        out.b() = store_rounded_channel<Out_P>(v[2]);
        out.a() = store_rounded_channel<Out_P>(v[3]);
    } else {
        // Integer sources are averaged unscaled; a float output wants 0 .. 1.
        constexpr bool rescale = !std::is_floating_point_v<In_T>;
        constexpr float factor = rescale ? 1.0f / static_cast<float>(In_P::white) : 1.0f;
        const auto scaled = [&](float c) { return rescale ? c * factor : c; };
        if constexpr (Out_P::is_gray) {
            out.gray() = scaled(v);
        } else {
            out.r() = scaled(v[0]);
            out.g() = scaled(v[1]);
            out.b() = scaled(v[2]);
            out.a() = std::min(std::max(scaled(v[3]), 0.0f), 1.0f);
        }
    }
}

// Output pixels of one row between two abort checks (a power of two).
constexpr int64_t zoom_pixels_between_checks = 4096;

// A contiguous range of output rows.
template <class In_Layer, class Out_Layer>
void zoom_chunk(const Iteration& iteration, Render_Context render_context,
                typename Kernel_Zoom<In_Layer, Out_Layer, Cpu_Pixel>::Parameters_In in,
                Zoom_Table_Layer<Out_Layer> table)
{
    using In_P = typename In_Layer::pixel_type;
    using Out_P = typename Out_Layer::pixel_type;
    const Out_Layer& out = in.image.out;
    const auto [begin, end] = iteration_range(iteration, out.height());
    if (begin == end) return;
    const float half_w = static_cast<float>(out.width()) * 0.5f;
    const float half_h = static_cast<float>(out.height()) * 0.5f;
    const float centre_x = static_cast<float>(table.width()) * 0.5f;
    const float centre_y = static_cast<float>(table.height()) * 0.5f;
    const auto mode_x = static_cast<uint32_t>(in.edge_mode_x);
    const auto mode_y = static_cast<uint32_t>(in.edge_mode_y);
    for (int64_t y = begin; y < end; ++y) {
        const float py = static_cast<float>(y) - 0.5f;
        const float Y0 = (py - half_h) * in.scale_y + centre_y;
        const float Y1 = ((py + 1.0f) - half_h) * in.scale_y + centre_y;
        Out_P* row = out.row(y);
        for (int64_t x = 0; x < out.width(); ++x) {
            const float px = static_cast<float>(x) - 0.5f;
            const float X0 = (px - half_w) * in.scale_x + centre_x;
            const float X1 = ((px + 1.0f) - half_w) * in.scale_x + centre_x;
            store_zoomed<In_P>(row[x], sample_area(in.image.in, table, mode_x, mode_y, X0, X1, Y0, Y1));
            // A row of a transform-sized iris buffer may be millions of pixels long.
            if ((x & (zoom_pixels_between_checks - 1)) == zoom_pixels_between_checks - 1)
                render_context.check_abort();
        }
        render_context.check_abort();
    }
}

} // namespace

// The sum and the pixel count of the box of columns a0 + 1 .. a1 and rows b0 + 1 .. b1, outside
// indices mapped by the axes' rules (`constant` adds nothing, but its pixels are counted).
template <class Table_Layer>
Sum_Value<typename Table_Layer::pixel_type> sum_table_box(const Table_Layer& table, uint32_t mode_x,
                                                          uint32_t mode_y, int64_t a0, int64_t a1, int64_t b0,
                                                          int64_t b1, float& count)
{
    count = static_cast<float>(static_cast<double>(a1 - a0) * static_cast<double>(b1 - b0));
    return spans_sum(table, axis_spans(mode_x, a0, a1, table.width()),
                     axis_spans(mode_y, b0, b1, table.height()));
}

template <class In_Layer, class Out_Layer>
void Kernel_Zoom<In_Layer, Out_Layer, Cpu_Pixel>::execute(Render_Context render_context)
{
    const Out_Layer& out = in.image.out;
    if (out.data == nullptr || out.width() <= 0 || out.height() <= 0) return;

    Parameters_In p = in;
    if (p.image.in.data == nullptr) // no pixels to read the corners from
        p.image.in.set_dim(0, 0);
    Table_Layer table = in.image.sum_table;
    std::unique_ptr<Allocated_Layer<typename Table_Layer::pixel_type>> built;
    if (table.data == nullptr || table.width() <= 0 || table.height() <= 0) {
        if (p.image.in.width() <= 0 || p.image.in.height() <= 0)
            ASSERT(false, "need either input image or a prepared sum table");
        built = allocate_layer_like<typename Table_Layer::pixel_type>(render_context, in.image.in);
        table = built->layer();
        Kernel_Prefix_Scan_2d<In_Layer, Table_Layer, Cpu_Pixel> scan;
        scan.in.image.in = in.image.in;
        scan.in.image.out = table;
        scan.in.two_dimensional = true;
        scan.run(render_context);
    }

    // One chunk of rows per worker, and never none: a host that reports no CPUs still gets output.
    const int64_t chunks = std::max<int64_t>(1, render_context.thread_count(out.height()));
    launch_cpu_kernel(chunks, &zoom_chunk<In_Layer, Out_Layer>, render_context, p, table);
}

template class Kernel_Zoom<Layer<Pixel_Rgba_F32>, Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
template class Kernel_Zoom<Layer<Pixel_Rgba_U16>, Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
template class Kernel_Zoom<Layer<Pixel_Rgba_U8>, Layer<Pixel_Rgba_U8>, Cpu_Pixel>;
template class Kernel_Zoom<Layer<Pixel_Rgba_U16>, Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
template class Kernel_Zoom<Layer<Pixel_Rgba_U8>, Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
template class Kernel_Zoom<Layer<Pixel_Gray_F32>, Layer<Pixel_Gray_F32>, Cpu_Pixel>;
template class Kernel_Zoom<Layer<Pixel_Gray_F32>, Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
template class Kernel_Zoom<Layer<Pixel_Rgba_F32>, Layer<Pixel_Gray_F32>, Cpu_Pixel>;
template class Kernel_Zoom<Layer<Pixel_Rgba_U16>, Layer<Pixel_Gray_F32>, Cpu_Pixel>;
template class Kernel_Zoom<Layer<Pixel_Rgba_U8>, Layer<Pixel_Gray_F32>, Cpu_Pixel>;

template Sum_Value<Pixel_Rgba_F32> sum_table_box(const Layer<Pixel_Rgba_F32>&, uint32_t, uint32_t, int64_t,
                                                 int64_t, int64_t, int64_t, float&);
template Sum_Value<Pixel_Gray_F32> sum_table_box(const Layer<Pixel_Gray_F32>&, uint32_t, uint32_t, int64_t,
                                                 int64_t, int64_t, int64_t, float&);

} // namespace kv
