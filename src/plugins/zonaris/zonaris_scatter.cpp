// Stages 5 to 7 of a tile job: every pixel's iris scattered over per-level running sums, composited
// front to back, and the background gathered through each pixel's own iris.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "plugins/zonaris/depth_sampling.h"
#include "plugins/zonaris/finite_value.h"
#include "plugins/zonaris/zonaris_tile_passes.h"
#include "util/kernel/edge_rule.h"
#include "util/kernel/hsl_selection.h"
#include "util/kernel/pixel_store.h"
#include "util/kernel/rec709.h"
#include "util/pixel/edge_mode.h"

namespace kv {

namespace {

// What the irises of one level deposit at the current column (scatter), or the background behind
// it summed along the row (gather).
struct Level_Sum {
    // In the scatter array, r..a hold colour times the span weights and weight holds the summed
    // weights. In the gather array they hold background colour times the depth factor k, and
    // weight holds the summed k.
    double r, g, b, a, weight;
};

// The same weighted by the highlight weight, with the iris values summed unweighted (mask).
struct Level_Highlight {
    // Here h is the span weight times the node's highlight weight times the intensity, rounded to
    // float. r..a hold colour times h, weight sums h, and mask sums the spans' coverage steps.
    double r, g, b, a, mask, weight;
};

// Each per-level sum array has one slot per level, and the composite's top starts at the last
// slot, levels - 1.
constexpr std::int32_t levels = zonaris_levels;

// Columns ahead of the sweep whose first listed node is fetched early.
constexpr std::int64_t prefetch_distance = 4;

// n.gather -= step * sums, term by term in single precision.
inline void gather_step(Main_Node& n, float step, const Level_Sum& sums)
{
    // Each double sum is narrowed to float before the product, so the whole update runs in single
    // precision.
    n.gather[0] = n.gather[0] - step * static_cast<float>(sums.r);
    n.gather[1] = n.gather[1] - step * static_cast<float>(sums.g);
    n.gather[2] = n.gather[2] - step * static_cast<float>(sums.b);
    n.gather[3] = n.gather[3] - step * static_cast<float>(sums.a);
    n.gather[4] = n.gather[4] - step * static_cast<float>(sums.weight);
}

// This is true only for the float pixel type, and it selects the unclamped, fraction-based
// branches below.
template <class P>
constexpr bool float_pixels = std::is_floating_point_v<typename P::value_type>;

// The colour of a selection pixel times its alpha; integer channels are truncated back to integers.
template <class P>
P premultiplied_colour(const P& p)
{
    // Alpha is taken as a fraction of white, and each colour channel is scaled by it while alpha
    // is kept. For example, alpha at half of white turns a channel of 201 into 100.5, which is
    // truncated to 100.
    P out = p;
    const float a = static_cast<float>(p.a()) / static_cast<float>(P::white);
    out.r() = store_truncated_channel<P>(static_cast<float>(p.r()) * a);
    out.g() = store_truncated_channel<P>(static_cast<float>(p.g()) * a);
    out.b() = store_truncated_channel<P>(static_cast<float>(p.b()) * a);
    return out;
}

} // namespace

void zonaris_clear_node_ref(const Tile_Frame& frame)
{
    // Sets every list head of the frame's H rows to null, so that zonaris_init_main links its
    // nodes into empty lists.
    if (frame.W <= 0 || frame.H <= 0) return;
    for (std::int64_t r = 0; r < frame.H; ++r) {
        std::fill_n(frame.main_head_row(r), frame.W, nullptr);
    }
}

// Linearises the colour of a row of nodes in array calls; integer pixels (on 0 .. full) go through
// the curve as fractions of full.
template <bool Float_Pixels>
void linearize_row(Main_Node* nodes, std::int64_t count, float full)
{
    // Chunks of 256 nodes keep the interleaved RGB buffer of 768 floats on the stack. Alpha is
    // never linearised.
    constexpr std::int64_t chunk = 256;
    float values[3 * chunk];
    for (std::int64_t start = 0; start < count; start += chunk) {
        const std::int64_t n = std::min(chunk, count - start);
        for (std::int64_t i = 0; i < n; ++i) {
            for (int k = 0; k < 3; ++k)
                values[3 * i + k] = Float_Pixels ? nodes[start + i].rgba[k] : nodes[start + i].rgba[k] / full;
        }
        // The conversion writes back into values, and the results are read from there.
        rec709_to_linear(values, static_cast<std::size_t>(3 * n));
        for (std::int64_t i = 0; i < n; ++i) {
            for (int k = 0; k < 3; ++k) {
                // The curve overflows for huge finite values.
                const float v = Float_Pixels ? values[3 * i + k] : values[3 * i + k] * full;
                nodes[start + i].rgba[k] = finite_or_zero(v);
            }
        }
    }
}

// Fills every node of the frame from the source pixel it maps to, or from the outside colour, and
// gives it a highlight weight and a depth level. It then links the node into the list head at the
// row and column of its iris's first span inside the tile's reach, and zonaris_main_pass walks
// those lists.
template <class P, bool Highlights>
void zonaris_init_main(const Tile_Frame& frame, const Zonaris_Parameters<P>& in, const LensInformation* lens)
{
    constexpr float full = static_cast<float>(P::white);
    Hsl_Selection_Prepared prepared;
    // The selection is prepared even for an empty frame. Float pixels get the unfolded-lightness
    // flag and integer pixels get none.
    if constexpr (Highlights) {
        prepare_hsl_selection(prepared, in.selection_settings,
                              float_pixels<P> ? hsl_selection_unfolded_lightness : 0u);
    }
    if (frame.W <= 0 || frame.H <= 0) return;

    const Layer<P>& source = in.source;
    const Layer<P>& selection = in.selection;
    const std::int64_t sw = source.width();
    const std::int64_t sh = source.height();
    // A source without an image lies outside everywhere.
    const bool has_source = source.data != nullptr && sw > 0 && sh > 0;
    const auto mode_x = static_cast<std::uint32_t>(in.outside_horizontal);
    const auto mode_y = static_cast<std::uint32_t>(in.outside_vertical);
    const auto constant = static_cast<std::uint32_t>(Edge_Mode::constant);
    const float curve = static_cast<float>(in.depth_curve);
    const std::int64_t W = frame.W;
    const std::int64_t H = frame.H;

    for (std::int64_t iy = 0; iy < H; ++iy) {
        Main_Node* nodes = frame.main_node_row(iy);
        // Frame positions include the margin. For example, x0 = 64 and margin_x = 16 give sx = 48
        // for ix = 0.
        const std::int64_t sy = frame.y0 - frame.margin_y + iy;
        const bool inside_y = sy >= 0 && sy < sh;
        for (std::int64_t ix = 0; ix < W; ++ix) {
            const std::int64_t sx = frame.x0 - frame.margin_x + ix;
            const bool inside_x = sx >= 0 && sx < sw;
            float rgba[4];
            std::int64_t mx = sx;
            std::int64_t my = sy;
            // A source pixel is read when, on each axis, the node lies inside the source or that
            // axis's edge mode is not constant. edge_source_index maps each index by its axis's
            // mode.
            if (has_source && (inside_x || mode_x != constant) && (inside_y || mode_y != constant)) {
                mx = edge_source_index(mode_x, sx, sw);
                my = edge_source_index(mode_y, sy, sh);
                const P& p = source.at(mx, my);
                rgba[0] = static_cast<float>(finite_or_zero(p.r()));
                rgba[1] = static_cast<float>(finite_or_zero(p.g()));
                rgba[2] = static_cast<float>(finite_or_zero(p.b()));
                rgba[3] = static_cast<float>(finite_or_zero(p.a()));
                // Non-premultiplied sources are premultiplied here, with alpha taken as a fraction
                // of white, so the colour of every sampled node is premultiplied.
                if (!source.premultiplied) {
                    const float f = rgba[3] / full;
                    rgba[0] *= f;
                    rgba[1] *= f;
                    rgba[2] *= f;
                }
            } else {
                // When either axis is constant, the outside colour, given as parameter fractions
                // scaled to white, fills the node. Otherwise this branch is reached only without a
                // source image, and the node is transparent black.
                const bool outside_colour = mode_x == constant || mode_y == constant;
                for (int k = 0; k < 4; ++k) {
                    rgba[k] = outside_colour ? in.outside_color[k] * full : 0.0f;
                }
                if (has_source) {
                    // The clamped position still gives the depth and the selection a sample at the
                    // nearest edge. Without a source, mx and my keep the raw indices.
                    mx = std::clamp<std::int64_t>(sx, 0, sw - 1);
                    my = std::clamp<std::int64_t>(sy, 0, sh - 1);
                }
            }
            // Finite inputs can still overflow when premultiplied (or an outside colour be odd).
            Main_Node& node = nodes[ix];
            for (int k = 0; k < 4; ++k)
                node.rgba[k] = finite_or_zero(rgba[k]);
            // The gather sums start at zero, and main_pass subtracts into them as spans pass.
            std::fill(node.gather, node.gather + 5, 0.0f);
            // These 16-bit positions are what main_pass adds span offsets and row distances to.
            node.x = static_cast<std::uint16_t>(ix);
            node.y = static_cast<std::uint16_t>(iy);
            node.highlight_weight = 0.0f;
            // X and Y are canvas coordinates, the sampled source index plus the source origin, and
            // both the selection and the depth are looked up there.
            const std::int64_t X = mx + source.x;
            const std::int64_t Y = my + source.y;
            if constexpr (Highlights) {
                const std::int64_t col = X - selection.x;
                const std::int64_t row = Y - selection.y;
                // The weight stays 0 unless the selection is enabled and the position falls inside
                // the selection image.
                if (prepared.enabled && selection.data != nullptr && col >= 0 && col < selection.width() &&
                    row >= 0 && row < selection.height()) {
                    const P& p = selection.at(col, row);
                    const P clean = finite_pixel(p);
                    // Either way, the selection weight is computed on premultiplied colour.
                    const P weighed = selection.premultiplied ? clean : premultiplied_colour(clean);
                    node.highlight_weight =
                        finite_or_zero(static_cast<float>(hsl_selection_weight(prepared, weighed)));
                }
            }
            const double t = sample_depth(X, Y, in.depth_channel, in.depth_invert, curve, in.black_point,
                                          in.white_point, in.depth, in.depth_buffer);
            const int L = depth_level(t);
            // The level is stored in 8 bits, and it also indexes the lens table and main_pass's
            // per-level sums.
            node.level = static_cast<std::uint8_t>(L);

            // List the node at its first span inside the tile's reach (only those rows are blurred);
            // rows starting at or right of the last column (a row without spans starts at its
            // terminator) are passed over.
            const LensInformation& E = lens[L];
            // R starts at the later of the iris's first row and the reach top. For example, iy =
            // 10, first_row = -3 and reach_top = 0 give R from 7.
            for (std::int64_t R = std::max<std::int64_t>(iy + E.first_row, frame.reach_top());
                 R < frame.reach_bottom() && R - iy <= E.last_row; ++R) {
                // first_span is indexed by the row distance shifted by row_offset. A span's x is
                // relative to the node's column and is clamped to 0 for irises reaching left of
                // the tile.
                const std::uint32_t s = E.first_span[R - iy + E.row_offset];
                const std::int64_t xf = std::max<std::int64_t>(E.spans[s].x + ix, 0);
                // Because the loop stops at the first listing, a node sits in at most one list.
                if (xf < W) {
                    node.span = static_cast<std::int32_t>(s);
                    Main_Node*& head = frame.main_head_row(R)[xf];
                    node.next = head;
                    head = &node;
                    break;
                }
            }
        }
        // Linearisation changes only rgba after the row is listed. The highlight weights come from
        // the selection image and are unaffected.
        if (in.gamma) linearize_row<float_pixels<P>>(nodes, W, full);
    }
}

// Sweeps each reach row from left to right. At every column it applies the listed nodes' span
// events to the running per-level scatter sums. It then composites the levels front to back into
// colour, mix and coverage, and adds the pixel's background to the gather sums that later events
// subtract from the nodes.
template <class P, bool Highlights>
void zonaris_main_pass(const Tile_Frame& frame, Render_Context& render_context,
                       const Zonaris_Parameters<P>& in, const LensInformation* lens)
{
    constexpr double full = static_cast<double>(P::white);
    const double intensity = in.highlight_intensity;
    const std::int64_t W = frame.W;

    Level_Sum scatter[levels];
    Level_Sum gather[levels];
    // Without highlights, a one-element array keeps the declaration valid, and every use of it is
    // compiled out.
    Level_Highlight highlight[Highlights ? levels : 1];

    for (std::int64_t r = frame.reach_top(); r < frame.reach_bottom(); ++r) {
        // Every row starts from zero sums, even one whose columns are skipped because W <= 0.
        std::memset(scatter, 0, sizeof(scatter));
        std::memset(gather, 0, sizeof(gather));
        if constexpr (Highlights) std::memset(highlight, 0, sizeof(highlight));
        if (W <= 0) continue;
        // top is lowered in step B as empty front levels are passed, and raised in step A whenever
        // a node of a higher level acts.
        std::int32_t top = levels - 1;
        Main_Node** heads = frame.main_head_row(r);
        const Main_Node* own_nodes = frame.main_node_row(r);
        const std::uint8_t* min_levels = frame.level_row(r);
        float* coverage_out = frame.coverage_row(r);

        for (std::int64_t c = 0; c < W; ++c) {
            // A. Span events of the irises that change at this column. The nodes are scattered over
            // the scratch: ask for the next ones early (a few columns ahead, and the list's next).
            if (c + prefetch_distance < W && heads[c + prefetch_distance] != nullptr) {
                __builtin_prefetch(heads[c + prefetch_distance]);
            }
            // A node may act several times at one column, since the inner loop keeps applying
            // spans while the next one starts at or left of c.
            for (Main_Node* n = heads[c]; n != nullptr;) {
                Main_Node* const successor = n->next;
                if (successor != nullptr) __builtin_prefetch(successor);
                const std::int32_t L = n->level;
                const LensInformation& E = lens[L];
                top = std::max(top, L);
                for (;;) {
                    const std::int32_t s = n->span;
                    const Lens_Span& span = E.spans[s];
                    // Sums are never reset along the row, so each event changes the level's
                    // running totals by step times the normaliser until a later event changes them
                    // again.
                    const double w = double(span.step) * E.normaliser;
                    Level_Sum& sum = scatter[L];
                    sum.weight += w;
                    sum.r += double(n->rgba[0]) * w;
                    sum.g += double(n->rgba[1]) * w;
                    sum.b += double(n->rgba[2]) * w;
                    sum.a += double(n->rgba[3]) * w;
                    if constexpr (Highlights) {
                        if (n->highlight_weight > 0.0f) {
                            // h is rounded to float before use. mask adds the span's coverage step
                            // whatever the size of h.
                            const float h = static_cast<float>(w * double(n->highlight_weight) * intensity);
                            Level_Highlight& hl = highlight[L];
                            hl.r += double(n->rgba[0]) * double(h);
                            hl.g += double(n->rgba[1]) * double(h);
                            hl.b += double(n->rgba[2]) * double(h);
                            hl.a += double(n->rgba[3]) * double(h);
                            hl.mask += double(span.coverage_step);
                            hl.weight += double(h);
                        }
                    }
                    // The node's gather drops by step times the level's current gather sums.
                    gather_step(*n, span.step, gather[L]);

                    // xn is the column of the next span of this row. For example, node x = 20 and
                    // a next span at -5 give column 15.
                    const std::int64_t xn = std::int64_t(E.spans[s + 1].x) + n->x;
                    if (xn < W) {
                        n->span = s + 1;
                        // An event right of c relists the node there and leaves this list, while
                        // an event at or left of c is applied now.
                        if (xn > c) {
                            Main_Node*& head = heads[xn];
                            n->next = head;
                            head = n;
                            break;
                        }
                        continue; // acts at this column too (left of the tile, or at the same column)
                    }
                    // The rest of the row lies right of the tile: it only gathers, here.
                    std::int32_t t = s + 1;
                    for (; E.spans[t].x != lens_span_terminator; ++t) {
                        gather_step(*n, E.spans[t].step, gather[L]);
                    }
                    // dy is this row's distance from the node. The node is relisted on its iris's
                    // next row that has spans, at that row's first span.
                    const std::int32_t dy = static_cast<std::int32_t>(r - n->y);
                    const std::int32_t dy_next = next_row_with_spans(E, dy + 1);
                    const std::int64_t r_next = n->y + dy_next;
                    // A node whose iris has no further row within the reach leaves all lists for
                    // the rest of the pass.
                    if (dy_next <= E.last_row && r_next < frame.reach_bottom()) {
                        n->span = static_cast<std::int32_t>(E.first_span[dy_next + E.row_offset]);
                        // Clamping makes spans left of the tile act at column 0, where the inner
                        // loop walks them forward.
                        const std::int64_t x = std::clamp<std::int64_t>(E.spans[n->span].x + n->x, 0, W - 1);
                        Main_Node*& head = frame.main_head_row(r_next)[x];
                        n->next = head;
                        head = n;
                    }
                    break;
                }
                n = successor;
            }

            // Farther out the sums only carry the spans along the row.
            if (c < frame.reach_left() || c >= frame.reach_right()) continue;

            // B. Levels front to back, from the highest that can hold weight down to the minimum
            // level under this pixel's iris.
            const std::int32_t own_level = own_nodes[c].level;
            const std::int32_t min_level = min_levels[c];
            // S fixes the starting level, because top may be lowered inside the loop.
            const std::int32_t S = top;
            double coverage = 0.0;
            double R = 0.0, G = 0.0, B = 0.0, A = 0.0;
            double own_r = 0.0, own_g = 0.0, own_b = 0.0, own_a = 0.0, own_weight = 0.0;
            double hr = 0.0, hg = 0.0, hb = 0.0, ha = 0.0, mask = 0.0, hw = 0.0;
            for (std::int32_t l = S; l >= min_level; --l) {
                const Level_Sum& sum = scatter[l];
                const double sw = sum.weight;
                if (sw > 0.0) {
                    // The own sums collect the levels at or behind the pixel's own level, whatever
                    // coverage has reached.
                    if (l <= own_level) {
                        own_r += sum.r;
                        own_g += sum.g;
                        own_b += sum.b;
                        own_a += sum.a;
                        own_weight += sw;
                    }
                    const double prev = coverage;
                    coverage += sw;
                    if (prev < 1.0) {
                        // Coverage is capped at 1, so the level that crosses 1 adds only the
                        // fraction still needed. For example, prev 0.7 and sw 0.6 give f = 0.3 /
                        // 0.6 = 0.5. Weights below 0.0001 are divided by 1 instead, and levels
                        // after the crossing add no colour.
                        const double f = coverage >= 1.0 ? (1.0 - prev) / (sw >= 0.0001 ? sw : 1.0) : 1.0;
                        R += f * sum.r;
                        G += f * sum.g;
                        B += f * sum.b;
                        A += f * sum.a;
                        if constexpr (Highlights) {
                            const Level_Highlight& hl = highlight[l];
                            hr += f * hl.r;
                            hg += f * hl.g;
                            hb += f * hl.b;
                            ha += f * hl.a;
                            mask += f * hl.mask;
                            hw += f * hl.weight;
                        }
                    }
                } else if (coverage <= 0.00001) {
                    // An empty level with nothing in front of it lowers top, so later columns
                    // start below it. Any event at a higher level raises top again.
                    top = l;
                }
            }

            // C. Composite of an inner pixel, with the highlights mixed in.
            if (frame.inner(c, r)) {
                double alpha = 0.0;
                if constexpr (float_pixels<P>) {
                    // Float colour stays unclamped and only alpha is clamped to 0..1, while
                    // integer results clamp every channel to 0..white.
                    alpha = std::clamp(A, 0.0, 1.0);
                } else {
                    R = std::clamp(R, 0.0, full);
                    G = std::clamp(G, 0.0, full);
                    B = std::clamp(B, 0.0, full);
                    alpha = std::clamp(A, 0.0, full);
                }
                if constexpr (Highlights) {
                    double mix = 1.0;
                    if (hw > 0.0001) {
                        const double Hr = hr / hw, Hg = hg / hw, Hb = hb / hw, Ha = ha / hw;
                        // q is the highlight weight relative to the capped coverage, at most 1,
                        // and mix = 1 - min(1, mask) * q. For example, hw 0.2, coverage 0.5 and
                        // mask 0.8 give q 0.4 and mix 0.68, which keeps 68% of the blur.
                        const double q = std::min(1.0, hw / std::min(coverage, 1.0));
                        mix = 1.0 - std::min(1.0, mask) * q;
                        R = (R - Hr) * mix + Hr;
                        G = (G - Hg) * mix + Hg;
                        B = (B - Hb) * mix + Hb;
                        alpha = (alpha - Ha) * mix + Ha;
                    }
                    // Every inner pixel gets a mix, which is 1 where no highlight weight reached
                    // it.
                    frame.mix_at(c, r) = static_cast<float>(mix);
                }
                Pixel_Rgba_F32& out = frame.color_at(c, r);
                out.r() = static_cast<float>(R);
                out.g() = static_cast<float>(G);
                out.b() = static_cast<float>(B);
                out.a() = static_cast<float>(alpha);
            }

            // D, E. The background this pixel sees (its own level and those behind it), added to the
            // gather sums of its level and the nearer ones, farther pixels counting more.
            if (own_weight > 0.0001) {
                own_r /= own_weight;
                own_g /= own_weight;
                own_b /= own_weight;
                own_a /= own_weight;
            }
            for (std::int32_t l = own_level; l <= S; ++l) {
                // The own level gets factor 1 and each level in front of it gets one more. For
                // example, own_level 2 and S 4 give factors 1, 2 and 3, and an own level above S
                // adds nothing.
                const double k = double(l - own_level + 1);
                Level_Sum& sum = gather[l];
                sum.r += own_r * k;
                sum.g += own_g * k;
                sum.b += own_b * k;
                sum.a += own_a * k;
                sum.weight += k;
            }

            // F.
            coverage_out[c] = static_cast<float>(coverage - 1.0);
        }
        // The abort check runs once per row, after all of that row's columns.
        render_context.check_abort();
    }
}

// Instantiates both passes for each pixel type, with and without highlights.
#define KV_ZONARIS_SCATTER(P, HIGHLIGHTS)                                                           \
    template void zonaris_init_main<P, HIGHLIGHTS>(const Tile_Frame&, const Zonaris_Parameters<P>&, \
                                                   const LensInformation*);                         \
    template void zonaris_main_pass<P, HIGHLIGHTS>(const Tile_Frame&, Render_Context&,              \
                                                   const Zonaris_Parameters<P>&, const LensInformation*);
KV_ZONARIS_SCATTER(Pixel_Rgba_F32, false)
KV_ZONARIS_SCATTER(Pixel_Rgba_F32, true)
KV_ZONARIS_SCATTER(Pixel_Rgba_U16, false)
KV_ZONARIS_SCATTER(Pixel_Rgba_U16, true)
KV_ZONARIS_SCATTER(Pixel_Rgba_U8, false)
KV_ZONARIS_SCATTER(Pixel_Rgba_U8, true)
#undef KV_ZONARIS_SCATTER

} // namespace kv
