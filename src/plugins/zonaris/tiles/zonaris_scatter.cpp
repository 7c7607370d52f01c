// Stages 5 and 6 of a tile job: the scatter's node lists emptied, then every padded pixel's colour,
// highlight weight and level put in its node, the node listed where its iris first spreads into the
// tile's reach (the main pass, zonaris_main_pass.cpp, sweeps those lists).

#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>

#include "plugins/zonaris/depth_sampling.h"
#include "plugins/zonaris/tiles/abort_pacer.h"
#include "plugins/zonaris/tiles/zonaris_tile_passes.h"
#include "util/kernel/edge_rule.h"
#include "util/kernel/finite_read.h"
#include "util/kernel/hsl_selection.h"
#include "util/kernel/pixel_store.h"
#include "util/kernel/rec709.h"
#include "util/pixel/edge_mode.h"

namespace kv {

namespace {

template <class P>
constexpr bool float_pixels = std::is_floating_point_v<typename P::value_type>;

// The columns, relative to the centre, from the first record of a level's iris rows to the last
// one's: outside them the level spreads nothing.
struct Level_Columns {
    std::int64_t first = 0;
    std::int64_t last = 0;
};

std::array<Level_Columns, zonaris_levels> level_columns(const LensInformation* lens)
{
    std::array<Level_Columns, zonaris_levels> columns{};
    for (int m = 0; m < zonaris_levels; ++m) {
        const LensInformation& E = lens[m];
        std::int64_t first = 0, last = 0;
        bool any = false;
        for (std::int64_t dy = E.first_row; dy <= E.last_row; ++dy) {
            const std::int64_t k = dy + E.row_offset;
            const std::uint32_t count = E.span_count[k];
            if (count == 0) continue;
            const std::int64_t f = E.spans[E.first_span[k]].x;
            const std::int64_t l = E.spans[E.first_span[k] + count - 1].x;
            first = any ? std::min(first, f) : f;
            last = any ? std::max(last, l) : l;
            any = true;
        }
        // A level without records: an empty range, which no node reaches the tile through.
        columns[m] = any ? Level_Columns{first, last} : Level_Columns{1, 0};
    }
    return columns;
}

} // namespace

void zonaris_clear_node_ref(const Tile_Frame& frame, Render_Context& render_context)
{
    if (frame.W <= 0 || frame.H <= 0) return;
    Abort_Pacer pacer(render_context);
    // Nodes are listed only in the rows of the reach, from its first column to the sweep's end.
    const std::int64_t left = frame.reach_left();
    const std::int64_t count = frame.sweep_end() + 1 - left;
    for (std::int64_t r = frame.reach_top(); r < frame.reach_bottom(); ++r) {
        pacer.spend(count);
        std::fill_n(frame.main_head_row(r) + left, count, nullptr);
    }
}

// Linearises the colour of a row of nodes in array calls; integer pixels (on 0 .. full) go through
// the curve as fractions of full.
template <bool Float_Pixels>
void linearize_row(Main_Node* nodes, std::int64_t count, float full)
{
    constexpr std::int64_t chunk = 256;
    float values[3 * chunk];
    for (std::int64_t start = 0; start < count; start += chunk) {
        const std::int64_t n = std::min(chunk, count - start);
        for (std::int64_t i = 0; i < n; ++i) {
            for (int k = 0; k < 3; ++k)
                values[3 * i + k] = Float_Pixels ? nodes[start + i].rgba[k] : nodes[start + i].rgba[k] / full;
        }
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

template <class P, bool Highlights>
void zonaris_init_main(const Tile_Frame& frame, Render_Context& render_context,
                       const Zonaris_Parameters<P>& in, const LensInformation* lens)
{
    constexpr float full = static_cast<float>(P::white);
    Hsl_Selection_Prepared prepared;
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
    const std::array<Level_Columns, zonaris_levels> columns = level_columns(lens);
    Abort_Pacer pacer(render_context);

    for (std::int64_t iy = 0; iy < H; ++iy) {
        pacer.spend(W);
        Main_Node* nodes = frame.main_node_row(iy);
        const std::int64_t sy = frame.sy0 - frame.margin_y + iy;
        const bool inside_y = sy >= 0 && sy < sh;
        for (std::int64_t ix = 0; ix < W; ++ix) {
            const std::int64_t sx = frame.sx0 - frame.margin_x + ix;
            const bool inside_x = sx >= 0 && sx < sw;
            float rgba[4];
            std::int64_t mx = sx;
            std::int64_t my = sy;
            if (has_source && (inside_x || mode_x != constant) && (inside_y || mode_y != constant)) {
                mx = edge_source_index(mode_x, sx, sw);
                my = edge_source_index(mode_y, sy, sh);
                const P& p = source.at(mx, my);
                rgba[0] = static_cast<float>(finite_or_zero(p.r()));
                rgba[1] = static_cast<float>(finite_or_zero(p.g()));
                rgba[2] = static_cast<float>(finite_or_zero(p.b()));
                rgba[3] = static_cast<float>(finite_or_zero(p.a()));
                if (!source.premultiplied) {
                    const float f = rgba[3] / full;
                    rgba[0] *= f;
                    rgba[1] *= f;
                    rgba[2] *= f;
                }
            } else {
                const bool outside_colour = mode_x == constant || mode_y == constant;
                for (int k = 0; k < 4; ++k) {
                    rgba[k] = outside_colour ? in.outside_color[k] * full : 0.0f;
                }
                if (has_source) {
                    mx = std::clamp<std::int64_t>(sx, 0, sw - 1);
                    my = std::clamp<std::int64_t>(sy, 0, sh - 1);
                }
            }
            // Finite inputs can still overflow when premultiplied (or an outside colour be odd).
            Main_Node& node = nodes[ix];
            for (int k = 0; k < 4; ++k)
                node.rgba[k] = finite_or_zero(rgba[k]);
            node.x = static_cast<std::uint16_t>(ix);
            node.y = static_cast<std::uint16_t>(iy);
            node.inner = frame.inner(ix, iy);
            std::fill(node.gather, node.gather + 5, 0.0);
            node.highlight_weight = 0.0f;
            const std::int64_t X = mx + source.x;
            const std::int64_t Y = my + source.y;
            if constexpr (Highlights) {
                const std::int64_t col = X - selection.x;
                const std::int64_t row = Y - selection.y;
                if (prepared.enabled && selection.data != nullptr && col >= 0 && col < selection.width() &&
                    row >= 0 && row < selection.height()) {
                    const P& p = selection.at(col, row);
                    const P clean = finite_pixel(p);
                    const P weighed = selection.premultiplied ? clean : premultiply(clean);
                    node.highlight_weight =
                        finite_or_zero(static_cast<float>(hsl_selection_weight(prepared, weighed)));
                }
            }
            const double t = sample_depth(X, Y, in.depth_channel, in.depth_invert, curve, in.black_point,
                                          in.white_point, in.depth, in.depth_buffer);
            const int L = depth_level(t);
            node.level = static_cast<std::uint8_t>(L);

            // List the node at its first iris row inside the tile's reach (only those rows are
            // blurred) that spreads weight into the reach's columns, where its first record acts
            // (the reach's first column at the latest). Most of the outer ring spreads into the
            // reach at no row: those are passed over at once.
            const LensInformation& E = lens[L];
            if (ix + columns[L].last <= frame.reach_left() || ix + columns[L].first >= frame.reach_right())
                continue;
            const std::int64_t from_row = std::max<std::int64_t>(E.first_row, frame.reach_top() - iy);
            const std::int64_t last_row = frame.reach_bottom() - 1 - iy;
            const std::int64_t dy =
                next_row_reaching(E, from_row, last_row, ix, frame.reach_left(), frame.reach_right());
            pacer.spend(std::max<std::int64_t>(dy - from_row, 0));
            if (dy <= E.last_row && dy <= last_row) {
                node.span = static_cast<std::int32_t>(E.first_span[dy + E.row_offset]);
                const std::int64_t xf = std::max<std::int64_t>(E.spans[node.span].x + ix, frame.reach_left());
                Main_Node*& head = frame.main_head_row(iy + dy)[xf];
                node.next = head;
                head = &node;
            }
        }
        if (in.gamma) linearize_row<float_pixels<P>>(nodes, W, full);
    }
}

template void zonaris_init_main<Pixel_Rgba_F32, false>(const Tile_Frame&, Render_Context&,
                                                       const Zonaris_Parameters<Pixel_Rgba_F32>&,
                                                       const LensInformation*);
template void zonaris_init_main<Pixel_Rgba_F32, true>(const Tile_Frame&, Render_Context&,
                                                      const Zonaris_Parameters<Pixel_Rgba_F32>&,
                                                      const LensInformation*);
template void zonaris_init_main<Pixel_Rgba_U16, false>(const Tile_Frame&, Render_Context&,
                                                       const Zonaris_Parameters<Pixel_Rgba_U16>&,
                                                       const LensInformation*);
template void zonaris_init_main<Pixel_Rgba_U16, true>(const Tile_Frame&, Render_Context&,
                                                      const Zonaris_Parameters<Pixel_Rgba_U16>&,
                                                      const LensInformation*);
template void zonaris_init_main<Pixel_Rgba_U8, false>(const Tile_Frame&, Render_Context&,
                                                      const Zonaris_Parameters<Pixel_Rgba_U8>&,
                                                      const LensInformation*);
template void zonaris_init_main<Pixel_Rgba_U8, true>(const Tile_Frame&, Render_Context&,
                                                     const Zonaris_Parameters<Pixel_Rgba_U8>&,
                                                     const LensInformation*);

} // namespace kv
