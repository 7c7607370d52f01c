// Stage 7 of a tile job. Row by row over the tile's reach, the span records listed at each column
// add (or take back) their pixel's colour in 256 running per-level sums; at every pixel of the
// reach the levels are then composited front to back, and the background the pixel sees is added
// to the sums that the inner pixels gather through their own irises. Columns outside the reach are
// not swept: records left of it act at its first column, and a pixel's iris row that lies beyond it
// is passed over (nothing reads the sums there).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "plugins/zonaris/tiles/abort_pacer.h"
#include "plugins/zonaris/tiles/zonaris_tile_passes.h"

namespace kv {

namespace {

// What the irises of one level deposit at the current column (scatter), or the background behind
// it summed along the row (gather).
struct Level_Sum {
    double r, g, b, a, weight;
};

// The same weighted by the highlight weight, with the irises' plain coverage summed unweighted (mask).
struct Level_Highlight {
    double r, g, b, a, mask, weight;
};

constexpr std::int32_t levels = zonaris_levels;

// Columns ahead of the sweep whose first listed node is fetched early.
constexpr std::int64_t prefetch_distance = 4;

template <class P>
constexpr bool float_pixels = std::is_floating_point_v<typename P::value_type>;

// The sweep of one padded row: its running sums and where it reads and writes.
template <bool Highlights>
struct Row_State {
    std::int64_t r = 0;
    Main_Node** heads = nullptr;          // nodes listed at each column
    const Main_Node* own_nodes = nullptr; // the row's own pixels
    const std::uint8_t* min_levels = nullptr;
    std::int32_t top = levels - 1; // no level above it holds weight
    Level_Sum scatter[levels];
    Level_Sum gather[levels];
    Level_Highlight highlight[Highlights ? levels : 1];

    void start(const Tile_Frame& frame, std::int64_t row)
    {
        std::memset(scatter, 0, sizeof(scatter));
        std::memset(gather, 0, sizeof(gather));
        if constexpr (Highlights) std::memset(highlight, 0, sizeof(highlight));
        r = row;
        top = levels - 1;
        heads = frame.main_head_row(row);
        own_nodes = frame.main_node_row(row);
        min_levels = frame.level_row(row);
    }
};

// The levels under one pixel, composited front to back.
struct Pixel_Blend {
    std::int32_t front = 0; // the highest level that could hold weight
    double coverage = 0.0;
    double R = 0.0, G = 0.0, B = 0.0, A = 0.0;
    // The pixel's own level and those behind it: the background it sees.
    double own_r = 0.0, own_g = 0.0, own_b = 0.0, own_a = 0.0, own_weight = 0.0;
    // The highlights among the composited levels.
    double hr = 0.0, hg = 0.0, hb = 0.0, ha = 0.0, mask = 0.0, hw = 0.0;
};

// The gather of an inner pixel -= step * sums.
inline void gather_step(Main_Node& n, float step, const Level_Sum& sums)
{
    const double s = step;
    n.gather[0] -= s * sums.r;
    n.gather[1] -= s * sums.g;
    n.gather[2] -= s * sums.b;
    n.gather[3] -= s * sums.a;
    n.gather[4] -= s * sums.weight;
}

// One span record of node n's iris at level L: its colour into the level's sums (and highlight
// sums), and an inner node's gather stepped by the background summed so far.
template <bool Highlights>
void add_span(Row_State<Highlights>& row, Main_Node& n, std::int32_t L, const LensInformation& E,
              const Lens_Span& span, double intensity)
{
    const double w = double(span.step) * E.normaliser;
    Level_Sum& sum = row.scatter[L];
    sum.weight += w;
    sum.r += double(n.rgba[0]) * w;
    sum.g += double(n.rgba[1]) * w;
    sum.b += double(n.rgba[2]) * w;
    sum.a += double(n.rgba[3]) * w;
    if constexpr (Highlights) {
        if (n.highlight_weight > 0.0f) {
            // Double precision throughout: the row's steps take back what they add.
            const double h = w * double(n.highlight_weight) * intensity;
            Level_Highlight& hl = row.highlight[L];
            hl.r += double(n.rgba[0]) * h;
            hl.g += double(n.rgba[1]) * h;
            hl.b += double(n.rgba[2]) * h;
            hl.a += double(n.rgba[3]) * h;
            hl.mask += double(span.coverage_step);
            hl.weight += h;
        }
    }
    if (n.inner) gather_step(n, span.step, row.gather[L]);
}

// List node n at the next row of its iris (below the current one) that spreads weight into the
// reach, where its first record acts (its first column of the reach at the latest).
inline void list_at_next_row(const Tile_Frame& frame, Main_Node& n, const LensInformation& E, std::int64_t r)
{
    const std::int64_t last = frame.reach_bottom() - 1 - n.y;
    const std::int64_t dy_next =
        next_row_reaching(E, r - n.y + 1, last, n.x, frame.reach_left(), frame.reach_right());
    const std::int64_t r_next = n.y + dy_next;
    if (dy_next <= E.last_row && dy_next <= last) {
        n.span = static_cast<std::int32_t>(E.first_span[dy_next + E.row_offset]);
        const std::int64_t x = std::max<std::int64_t>(E.spans[n.span].x + n.x, frame.reach_left());
        Main_Node*& head = frame.main_head_row(r_next)[x];
        n.next = head;
        head = &n;
    }
}

// Every node listed at column c applies its span records at c and is listed again where its next
// record acts, or at its next iris row once the row's records run past the sweep. The nodes lie
// scattered over the scratch: the next ones are asked for early (a few columns ahead, and each
// list's next). Returns the number of records applied.
template <bool Highlights>
std::int64_t apply_spans_at(const Tile_Frame& frame, Row_State<Highlights>& row, std::int64_t c,
                            const LensInformation* lens, double intensity)
{
    std::int64_t applied = 0;
    const std::int64_t end = frame.sweep_end();
    if (c + prefetch_distance <= end && row.heads[c + prefetch_distance] != nullptr) {
        __builtin_prefetch(row.heads[c + prefetch_distance]);
    }
    for (Main_Node* n = row.heads[c]; n != nullptr;) {
        Main_Node* const successor = n->next;
        if (successor != nullptr) __builtin_prefetch(successor);
        const std::int32_t L = n->level;
        const LensInformation& E = lens[L];
        row.top = std::max(row.top, L);
        for (;;) {
            const std::int32_t s = n->span;
            add_span(row, *n, L, E, E.spans[s], intensity);
            ++applied;
            const std::int64_t xn = std::int64_t(E.spans[s + 1].x) + n->x;
            if (xn > end) {
                // Past the sweep (the terminator lies beyond every column): the rest of the row
                // spreads nothing that is read. An inner pixel's iris ends within it.
                list_at_next_row(frame, *n, E, row.r);
                break;
            }
            n->span = s + 1;
            if (xn > c) {
                Main_Node*& head = row.heads[xn];
                n->next = head;
                head = n;
                break;
            }
            // The next record acts at this column too (left of the reach, or at the same column).
        }
        n = successor;
    }
    return applied;
}

// Levels front to back, from the highest that can hold weight down to the minimum level under the
// pixel's iris, until the pixel is covered once; lowers row.top past empty levels in front. Only an
// inner pixel (Inner) keeps its composite; every pixel of the reach its own and farther levels.
template <bool Highlights, bool Inner>
Pixel_Blend composite_levels(Row_State<Highlights>& row, std::int32_t own_level, std::int32_t min_level)
{
    Pixel_Blend p;
    p.front = row.top;
    for (std::int32_t l = p.front; l >= min_level; --l) {
        const Level_Sum& sum = row.scatter[l];
        const double sw = sum.weight;
        if (sw > 0.0) {
            if (l <= own_level) {
                p.own_r += sum.r;
                p.own_g += sum.g;
                p.own_b += sum.b;
                p.own_a += sum.a;
                p.own_weight += sw;
            }
            const double prev = p.coverage;
            p.coverage += sw;
            if constexpr (Inner) {
                if (prev < 1.0) {
                    const double f = p.coverage >= 1.0 ? (1.0 - prev) / (sw >= 0.0001 ? sw : 1.0) : 1.0;
                    p.R += f * sum.r;
                    p.G += f * sum.g;
                    p.B += f * sum.b;
                    p.A += f * sum.a;
                    if constexpr (Highlights) {
                        const Level_Highlight& hl = row.highlight[l];
                        p.hr += f * hl.r;
                        p.hg += f * hl.g;
                        p.hb += f * hl.b;
                        p.ha += f * hl.a;
                        p.mask += f * hl.mask;
                        p.hw += f * hl.weight;
                    }
                }
            }
        } else if (p.coverage <= 0.00001) {
            row.top = l;
        }
    }
    return p;
}

// The composite of an inner pixel, clamped to the channel range, with the highlights mixed in.
template <class P, bool Highlights>
void store_composite(const Tile_Frame& frame, std::int64_t c, std::int64_t r, Pixel_Blend p)
{
    constexpr double full = static_cast<double>(P::white);
    double alpha = 0.0;
    if constexpr (float_pixels<P>) {
        alpha = std::clamp(p.A, 0.0, 1.0);
    } else {
        p.R = std::clamp(p.R, 0.0, full);
        p.G = std::clamp(p.G, 0.0, full);
        p.B = std::clamp(p.B, 0.0, full);
        alpha = std::clamp(p.A, 0.0, full);
    }
    if constexpr (Highlights) {
        double mix = 1.0;
        if (p.hw > 0.0001) {
            const double Hr = p.hr / p.hw, Hg = p.hg / p.hw, Hb = p.hb / p.hw, Ha = p.ha / p.hw;
            const double q = std::min(1.0, p.hw / std::min(p.coverage, 1.0));
            mix = 1.0 - std::min(1.0, p.mask) * q;
            p.R = (p.R - Hr) * mix + Hr;
            p.G = (p.G - Hg) * mix + Hg;
            p.B = (p.B - Hb) * mix + Hb;
            alpha = (alpha - Ha) * mix + Ha;
        }
        frame.mix_at(c, r) = static_cast<float>(mix);
    }
    Pixel_Rgba_F32& out = frame.color_at(c, r);
    out.r() = static_cast<float>(p.R);
    out.g() = static_cast<float>(p.G);
    out.b() = static_cast<float>(p.B);
    out.a() = static_cast<float>(alpha);
}

// The background the pixel sees (its own level and those behind it, averaged) added to the gather
// sums of its level and the nearer ones up to the front, farther pixels counting more.
template <bool Highlights>
void add_background(Row_State<Highlights>& row, std::int32_t own_level, Pixel_Blend p)
{
    if (p.own_weight > 0.0001) {
        p.own_r /= p.own_weight;
        p.own_g /= p.own_weight;
        p.own_b /= p.own_weight;
        p.own_a /= p.own_weight;
    }
    for (std::int32_t l = own_level; l <= p.front; ++l) {
        const double k = double(l - own_level + 1);
        Level_Sum& sum = row.gather[l];
        sum.r += p.own_r * k;
        sum.g += p.own_g * k;
        sum.b += p.own_b * k;
        sum.a += p.own_a * k;
        sum.weight += k;
    }
}

} // namespace

template <class P, bool Highlights>
void zonaris_main_pass(const Tile_Frame& frame, Render_Context& render_context,
                       const Zonaris_Parameters<P>& in, const LensInformation* lens)
{
    Row_State<Highlights> row;
    // Rows thousands of pixels wide, with the records of thousands of irises and each pixel's levels
    // scanned: the pacer answers a cancel within one.
    Abort_Pacer pacer(render_context);
    const std::int64_t left = frame.reach_left();
    const std::int64_t right = frame.reach_right();
    const std::int64_t inner_left = frame.margin_x;
    const std::int64_t inner_right = frame.margin_x + frame.tw;
    for (std::int64_t r = frame.reach_top(); r < frame.reach_bottom(); ++r) {
        row.start(frame, r);
        const bool inner_row = r >= frame.margin_y && r < frame.margin_y + frame.th;
        for (std::int64_t c = left; c < right; ++c) {
            const std::int64_t applied = apply_spans_at(frame, row, c, lens, in.highlight_intensity);
            const std::int32_t own_level = row.own_nodes[c].level;
            pacer.spend(1 + applied + std::max<std::int64_t>(row.top - row.min_levels[c], 0));
            if (inner_row && c >= inner_left && c < inner_right) {
                const Pixel_Blend blend =
                    composite_levels<Highlights, true>(row, own_level, row.min_levels[c]);
                store_composite<P, Highlights>(frame, c, r, blend);
                add_background(row, own_level, blend);
                // Below 0 the share the blur leaves uncovered, which the plot fills with the gathered
                // background; above 0 how far the pixel is covered more than once.
                frame.coverage_at(c, r) = static_cast<float>(blend.coverage - 1.0);
            } else {
                add_background(row, own_level,
                               composite_levels<Highlights, false>(row, own_level, row.min_levels[c]));
            }
        }
        // The inner pixels' irises end one column past the reach.
        if (frame.sweep_end() == right) apply_spans_at(frame, row, right, lens, in.highlight_intensity);
        render_context.check_abort();
    }
}

template void zonaris_main_pass<Pixel_Rgba_F32, false>(const Tile_Frame&, Render_Context&,
                                                       const Zonaris_Parameters<Pixel_Rgba_F32>&,
                                                       const LensInformation*);
template void zonaris_main_pass<Pixel_Rgba_F32, true>(const Tile_Frame&, Render_Context&,
                                                      const Zonaris_Parameters<Pixel_Rgba_F32>&,
                                                      const LensInformation*);
template void zonaris_main_pass<Pixel_Rgba_U16, false>(const Tile_Frame&, Render_Context&,
                                                       const Zonaris_Parameters<Pixel_Rgba_U16>&,
                                                       const LensInformation*);
template void zonaris_main_pass<Pixel_Rgba_U16, true>(const Tile_Frame&, Render_Context&,
                                                      const Zonaris_Parameters<Pixel_Rgba_U16>&,
                                                      const LensInformation*);
template void zonaris_main_pass<Pixel_Rgba_U8, false>(const Tile_Frame&, Render_Context&,
                                                      const Zonaris_Parameters<Pixel_Rgba_U8>&,
                                                      const LensInformation*);
template void zonaris_main_pass<Pixel_Rgba_U8, true>(const Tile_Frame&, Render_Context&,
                                                     const Zonaris_Parameters<Pixel_Rgba_U8>&,
                                                     const LensInformation*);

} // namespace kv
