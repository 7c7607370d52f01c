/*
 * Fills the Nebulite image buffer from the source, the outside rules and the highlight selection,
 * one row per job, as three passes that fill_pow launches in order. Rows over the source come
 * first: source pixels pass through to_float and prepare, and the margin columns are then resolved
 * by the horizontal outside rule. Rows above and below copy those finished rows. boost_row then
 * scales the colour and sets the weight at each row's own position. The passes share only the
 * buffer, and each one reads what the earlier passes wrote.
 */
#include "plugins/nebulite/nebulite_copy_to_pow.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "util/kernel/finite_read.h"
#include "util/kernel/hsl_selection.h"
#include "util/kernel/pixel_store.h"
#include "util/kernel/rec709.h"
#include "util/kernel/rec709_pixels.h"

namespace kv {

// A position inside 0 .. n - 1 comes back unchanged whatever the mode. Otherwise the mode is read
// as unsigned, so constant and every value above it give -1, and so does an axis of length 0 (a
// source without data). E.g. n = 100, i = 103 gives -1 under constant, and under the other rules
// whatever edge_index maps it to.
std::int64_t nebulite_outside_index(Edge_Mode mode, std::int64_t i, std::int64_t n)
{
    if (i >= 0 && i < n) return i;
    const auto rule = static_cast<std::uint32_t>(mode);
    if (n <= 0 || rule >= static_cast<std::uint32_t>(Edge_Mode::constant)) return -1;
    return edge_index(i, n, mode);
}

namespace {

// Colour and alpha of one buffer pixel before the highlight boost.
struct Linear_Pixel {
    float r, g, b, a;
};

// Float sources keep their values and only zero non-finite channels. Integer sources divide by the
// type's white code, so white reads as 1 and half white as 0.5.
template <class S>
Linear_Pixel to_float(const S& p)
{
    using T = typename S::value_type;
    if constexpr (std::is_floating_point_v<T>) {
        return {finite_or_zero(p.r()), finite_or_zero(p.g()), finite_or_zero(p.b()), finite_or_zero(p.a())};
    } else {
        constexpr float k = 1.0f / static_cast<float>(S::white);
        return {static_cast<float>(p.r()) * k, static_cast<float>(p.g()) * k, static_cast<float>(p.b()) * k,
                static_cast<float>(p.a()) * k};
    }
}

// Premultiplication and linearisation, in this order.
inline Linear_Pixel prepare(Linear_Pixel p, bool premultiplied, bool gamma)
{
    // Colour times alpha: alpha 0.5 and red 0.8 store red 0.4, and the curve is then applied to
    // that product. Alpha itself is never changed.
    if (!premultiplied) {
        p.r = p.r * p.a;
        p.g = p.g * p.a;
        p.b = p.b * p.a;
    }
    if (gamma) {
        p.r = rec709_to_linear(p.r);
        p.g = rec709_to_linear(p.g);
        p.b = rec709_to_linear(p.b);
    }
    return p;
}

// The selection pixel premultiplied in its own encoding, unless it is flagged premultiplied.
template <class S>
S selection_pixel(const S& read, bool premultiplied)
{
    const S p = finite_pixel(read);
    return premultiplied ? p : premultiply(p);
}

// A buffer type with an extra channel gets weight 1 here. boost_row overwrites it only inside the
// selection.
template <class P>
void write(P& out, const Linear_Pixel& p)
{
    out.r() = p.r;
    out.g() = p.g;
    out.b() = p.b;
    out.a() = p.a;
    if constexpr (P::extra_channels > 0) out.extra(0) = 1.0f;
}

} // namespace

namespace {

template <class L>
using Nebulite_In = typename Kernel_Nebulite<L, Cpu_Pixel>::Parameters_In;

// A source without data counts as 0 wide (and, below, 0 high). Every position then falls to the
// outside colour, and no columns or rows lie over the source.
template <class L>
std::int64_t source_width(const L& source)
{
    return source.data != nullptr ? source.width() : 0;
}

template <class L>
std::int64_t source_height(const L& source)
{
    return source.data != nullptr ? source.height() : 0;
}

// The outside colour as a buffer pixel.
template <class L>
Linear_Pixel prepared_outside(const Nebulite_In<L>& in)
{
    // Uses the source's premultiplied flag and the gamma setting, so the outside colour is
    // prepared exactly like a pixel of that source.
    return prepare({in.outside_color[0], in.outside_color[1], in.outside_color[2], in.outside_color[3]},
                   in.image.source.premultiplied, in.gamma);
}

// A buffer row over source row `sr`. Columns [begin, end) read the source directly; the others follow
// the outside rule, and where it maps into the source they take the value just written for that column.
template <class L, class P>
void fill_from_source(const Nebulite_In<L>& in, const Layer<P>& pow, std::int64_t r)
{
    using S = typename L::pixel_type;
    const L& source = in.image.source;
    const std::int64_t width = pow.width();
    if (width < 1) return;
    const bool premultiplied = source.premultiplied;
    const Linear_Pixel outside = prepared_outside<L>(in);
    P* row = pow.row(r);
    const std::int64_t sr = r + pow.y - source.y;
    const std::int64_t dx = pow.x - source.x;
    const S* source_row = source.row(sr);
    // begin is the first buffer column over source column 0 and end is one past the last, both
    // clamped to the row. E.g. dx = -5, a buffer 110 wide and a source 100 wide give begin 5 and
    // end 105, leaving columns 0 .. 4 and 105 .. 109 to the margin.
    const std::int64_t begin = std::min(std::max<std::int64_t>(-dx, 0), width);
    const std::int64_t end = std::min(std::max<std::int64_t>(source_width(source) - dx, begin), width);
    // Premultiplied here, linearised for the whole run at once below: the same operations in the
    // same order as `prepare`.
    for (std::int64_t c = begin; c < end; ++c)
        write(row[c], prepare(to_float(source_row[c + dx]), premultiplied, false));
    if (in.gamma) rec709_colour_to_linear(row + begin, static_cast<std::size_t>(end - begin));
    // Margins run after the run is linearised, so a copied column already holds its final value. A
    // mapped column outside [begin, end), e.g. where the buffer covers only part of the source, is
    // read from the source and prepared on its own, gamma included.
    auto margin = [&](std::int64_t c) {
        const std::int64_t sc = nebulite_outside_index(in.outside_horizontal, c + dx, source_width(source));
        if (sc < 0) {
            write(row[c], outside);
        } else if (sc - dx >= begin && sc - dx < end) {
            row[c] = row[sc - dx];
        } else {
            write(row[c], prepare(to_float(source_row[sc]), premultiplied, in.gamma));
        }
    };
    for (std::int64_t c = 0; c < begin; ++c)
        margin(c);
    for (std::int64_t c = end; c < width; ++c)
        margin(c);
}

// A buffer row above or below the source: a copy of the finished row over the source row that the
// vertical outside rule reads (the same values, before any boost), or the outside colour.
template <class L, class P>
void fill_from_edges(const Nebulite_In<L>& in, const Layer<P>& pow, std::int64_t r)
{
    const L& source = in.image.source;
    const std::int64_t width = pow.width();
    if (width < 1) return;
    P* row = pow.row(r);
    // The vertical rule maps this row's global position to a source row. -1 (the constant rule, or
    // a source with no rows) fills the row with the outside colour.
    const std::int64_t sr =
        nebulite_outside_index(in.outside_vertical, r + pow.y - source.y, source_height(source));
    if (sr < 0) {
        const Linear_Pixel outside = prepared_outside<L>(in);
        for (std::int64_t c = 0; c < width; ++c)
            write(row[c], outside);
    } else {
        // Copies the whole buffer row over source row sr, margins included, so the horizontal
        // outside handling carries over unchanged. This relies on the source_rows pass having
        // finished that row.
        std::memcpy(row, pow.row(sr + source.y - pow.y), static_cast<size_t>(width) * sizeof(P));
    }
}

// The highlight boost of a finished buffer row, at the row's own position: colour times
// 1 + w (P + A), weight 1 + P w, where the position lies inside the selection layer.
template <class L, class P>
void boost_row(const Nebulite_In<L>& in, const Layer<P>& pow, std::int64_t r)
{
    using S = typename L::pixel_type;
    constexpr bool float_source = std::is_floating_point_v<typename S::value_type>;
    const std::int64_t width = pow.width();
    const L& selection = in.image.selection;
    const float P_amount = in.preservative_highlight;
    const float A_amount = in.additive_highlight;
    const std::int64_t sy = r + pow.y - selection.y;
    // With no selection, or on a row outside it, the row keeps the boost and weight of 1 from the
    // fill passes.
    if (width < 1 || selection.data == nullptr || sy < 0 || sy >= selection.height()) return;
    Hsl_Selection_Prepared prepared;
    // Float sources pass hsl_selection_unfolded_lightness and integer sources no flag. The
    // preparation is redone for every row job.
    prepare_hsl_selection(prepared, in.selection_settings,
                          float_source ? hsl_selection_unfolded_lightness : 0u);
    P* row = pow.row(r);
    const S* selection_row = selection.row(sy);
    const std::int64_t sx0 = pow.x - selection.x;
    // Same clamping as in fill_from_source, but against the selection's horizontal span.
    const std::int64_t begin = std::min(std::max<std::int64_t>(-sx0, 0), width);
    const std::int64_t end = std::min(std::max<std::int64_t>(selection.width() - sx0, begin), width);
    for (std::int64_t c = begin; c < end; ++c) {
        const S s = selection_pixel(selection_row[c + sx0], selection.premultiplied);
        const float w = static_cast<float>(hsl_selection_weight(prepared, s));
        // E.g. w = 0.5, P = 2, A = 1 multiply the colour by 1 + 0.5 x 3 = 2.5 and set the weight
        // to 1 + 2 x 0.5 = 2. w = 0 leaves the pixel as filled.
        const float boost = 1.0f + w * (P_amount + A_amount);
        P& p = row[c];
        p.r() = p.r() * boost;
        p.g() = p.g() * boost;
        p.b() = p.b() * boost;
        if constexpr (P::extra_channels > 0) p.extra(0) = 1.0f + P_amount * w;
    }
}

} // namespace

template <class L, class P>
void copy_to_pow(const Iteration& iteration, Render_Context render_context,
                 typename Kernel_Nebulite<L, Cpu_Pixel>::Parameters_In in, Layer<P> pow,
                 Copy_To_Pow_Pass pass)
{
    // pass.row maps the job index to a buffer row and skips rows that belong to the other pass.
    // The abort check after each row lets a cancelled render stop between rows.
    const std::int64_t r = pass.row(iteration.index);
    switch (pass.kind) {
        case Copy_To_Pow_Pass::source_rows: fill_from_source<L, P>(in, pow, r); break;
        case Copy_To_Pow_Pass::other_rows: fill_from_edges<L, P>(in, pow, r); break;
        case Copy_To_Pow_Pass::boost: boost_row<L, P>(in, pow, r); break;
    }
    render_context.check_abort();
}

template <class L, class P>
void fill_pow(Render_Context render_context, const typename Kernel_Nebulite<L, Cpu_Pixel>::Parameters_In& in,
              const Layer<P>& pow)
{
    const std::int64_t m = pow.height();
    // Buffer rows [top, bottom) lie over source rows.
    const std::int64_t top = std::clamp<std::int64_t>(in.image.source.y - pow.y, 0, m);
    // E.g. pow.y = -20, source.y = 0, a source 100 high and m = 140 give top 20 and bottom 120.
    // source_rows runs 100 jobs over rows 20 .. 119. other_rows runs 40 jobs: jobs 0 .. 19 fill
    // rows 0 .. 19, and from skip_from 20 on, jobs 20 .. 39 fill rows 120 .. 139.
    const std::int64_t bottom = std::clamp<std::int64_t>(top + source_height(in.image.source), top, m);
    // Rows beyond the source copy finished rows over it, so those come first.
    launch_cpu_kernel(bottom - top, &copy_to_pow<L, P>, render_context, in, pow,
                      Copy_To_Pow_Pass{Copy_To_Pow_Pass::source_rows, top, 0, 0});
    launch_cpu_kernel(m - (bottom - top), &copy_to_pow<L, P>, render_context, in, pow,
                      Copy_To_Pow_Pass{Copy_To_Pow_Pass::other_rows, 0, top, bottom - top});
    // A zero or NaN amount fails both tests, so the pass is skipped and weighted buffers keep
    // weight 1.
    if (in.preservative_highlight > 0.0f || in.additive_highlight > 0.0f)
        launch_cpu_kernel(m, &copy_to_pow<L, P>, render_context, in, pow,
                          Copy_To_Pow_Pass{Copy_To_Pow_Pass::boost, 0, 0, 0});
}

// Explicit instantiations for float, 16-bit and 8-bit sources, each with plain and weighted
// buffers. Any other combination needs its own pair here to link.
template void copy_to_pow<Layer<Pixel_Rgba_F32>, Nebulite_Plain_Pixel>(
    const Iteration&, Render_Context, Kernel_Nebulite<Layer<Pixel_Rgba_F32>, Cpu_Pixel>::Parameters_In,
    Layer<Nebulite_Plain_Pixel>, Copy_To_Pow_Pass);
template void fill_pow<Layer<Pixel_Rgba_F32>, Nebulite_Plain_Pixel>(
    Render_Context, const Kernel_Nebulite<Layer<Pixel_Rgba_F32>, Cpu_Pixel>::Parameters_In&,
    const Layer<Nebulite_Plain_Pixel>&);
template void copy_to_pow<Layer<Pixel_Rgba_F32>, Nebulite_Weighted_Pixel>(
    const Iteration&, Render_Context, Kernel_Nebulite<Layer<Pixel_Rgba_F32>, Cpu_Pixel>::Parameters_In,
    Layer<Nebulite_Weighted_Pixel>, Copy_To_Pow_Pass);
template void fill_pow<Layer<Pixel_Rgba_F32>, Nebulite_Weighted_Pixel>(
    Render_Context, const Kernel_Nebulite<Layer<Pixel_Rgba_F32>, Cpu_Pixel>::Parameters_In&,
    const Layer<Nebulite_Weighted_Pixel>&);
template void copy_to_pow<Layer<Pixel_Rgba_U16>, Nebulite_Plain_Pixel>(
    const Iteration&, Render_Context, Kernel_Nebulite<Layer<Pixel_Rgba_U16>, Cpu_Pixel>::Parameters_In,
    Layer<Nebulite_Plain_Pixel>, Copy_To_Pow_Pass);
template void fill_pow<Layer<Pixel_Rgba_U16>, Nebulite_Plain_Pixel>(
    Render_Context, const Kernel_Nebulite<Layer<Pixel_Rgba_U16>, Cpu_Pixel>::Parameters_In&,
    const Layer<Nebulite_Plain_Pixel>&);
template void copy_to_pow<Layer<Pixel_Rgba_U16>, Nebulite_Weighted_Pixel>(
    const Iteration&, Render_Context, Kernel_Nebulite<Layer<Pixel_Rgba_U16>, Cpu_Pixel>::Parameters_In,
    Layer<Nebulite_Weighted_Pixel>, Copy_To_Pow_Pass);
template void fill_pow<Layer<Pixel_Rgba_U16>, Nebulite_Weighted_Pixel>(
    Render_Context, const Kernel_Nebulite<Layer<Pixel_Rgba_U16>, Cpu_Pixel>::Parameters_In&,
    const Layer<Nebulite_Weighted_Pixel>&);
template void copy_to_pow<Layer<Pixel_Rgba_U8>, Nebulite_Plain_Pixel>(
    const Iteration&, Render_Context, Kernel_Nebulite<Layer<Pixel_Rgba_U8>, Cpu_Pixel>::Parameters_In,
    Layer<Nebulite_Plain_Pixel>, Copy_To_Pow_Pass);
template void fill_pow<Layer<Pixel_Rgba_U8>, Nebulite_Plain_Pixel>(
    Render_Context, const Kernel_Nebulite<Layer<Pixel_Rgba_U8>, Cpu_Pixel>::Parameters_In&,
    const Layer<Nebulite_Plain_Pixel>&);
template void copy_to_pow<Layer<Pixel_Rgba_U8>, Nebulite_Weighted_Pixel>(
    const Iteration&, Render_Context, Kernel_Nebulite<Layer<Pixel_Rgba_U8>, Cpu_Pixel>::Parameters_In,
    Layer<Nebulite_Weighted_Pixel>, Copy_To_Pow_Pass);
template void fill_pow<Layer<Pixel_Rgba_U8>, Nebulite_Weighted_Pixel>(
    Render_Context, const Kernel_Nebulite<Layer<Pixel_Rgba_U8>, Cpu_Pixel>::Parameters_In&,
    const Layer<Nebulite_Weighted_Pixel>&);

} // namespace kv
