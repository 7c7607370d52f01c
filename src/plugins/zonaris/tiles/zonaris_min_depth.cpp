// Stages 1 to 4 of a tile job: depth levels and the minimum level under every pixel's iris.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "plugins/zonaris/depth_sampling.h"
#include "plugins/zonaris/tiles/abort_pacer.h"
#include "plugins/zonaris/tiles/zonaris_tile_passes.h"

namespace kv {

namespace {

// Index of a coordinate clamped into 0 .. n - 1; unchanged when there is nothing to clamp into.
std::int64_t clamp_into(std::int64_t v, std::int64_t n)
{
    // With n = 10, v = -3 gives 0 and v = 12 gives 9; with n = 0 the value comes back as it was.
    return n > 0 ? std::clamp<std::int64_t>(v, 0, n - 1) : v;
}

// The span record listed first for iris row dy; row_offset shifts dy, which is negative for rows
// above the pixel, into a table index.
const Lens_Span& first_span(const LensInformation& lens, std::int32_t dy)
{
    return lens.spans[lens.first_span[dy + lens.row_offset]];
}

// The span record listed last for iris row dy. The row must hold at least one span, and every
// caller here only passes rows found by next_row_with_spans.
const Lens_Span& last_span(const LensInformation& lens, std::int32_t dy)
{
    const std::int32_t k = dy + lens.row_offset;
    return lens.spans[lens.first_span[k] + lens.span_count[k] - 1];
}

} // namespace

// Empties every padded pixel's list head and zeroes its range length, so zonaris_init_min can push
// onto empty lists and widen lengths with max. It must run first, because the worker's buffer is
// reused from job to job.
void zonaris_clear_min(const Tile_Frame& frame, Render_Context& render_context)
{
    if (frame.W <= 0 || frame.H <= 0) return;
    Abort_Pacer pacer(render_context);
    for (std::int64_t r = 0; r < frame.H; ++r) {
        pacer.spend(frame.W);
        Min_Node** heads = frame.min_head_row(r);
        Min_Node* nodes = frame.min_node_row(r);
        for (std::int64_t c = 0; c < frame.W; ++c) {
            heads[c] = nullptr;
            nodes[c].length = 0;
        }
    }
}

// Computes each padded pixel's depth level. For pixels within reach, it lists the node under the
// first row of its iris that the tile holds, and zonaris_min_pass carries the node down from
// there.
template <class P>
void zonaris_init_min(const Tile_Frame& frame, Render_Context& render_context,
                      const Zonaris_Parameters<P>& in, const LensInformation* lens)
{
    const Layer<P>& source = in.source;
    const float curve = static_cast<float>(in.depth_curve);
    const std::int64_t W = frame.W;
    const std::int64_t H = frame.H;
    for (std::int64_t iy = 0; iy < H; ++iy) {
        // Padding beyond the source repeats its edge: with sy0 = 0 and margin_y = 8, padded row 0
        // reads source row -8, which is clamped to 0.
        const std::int64_t sy = clamp_into(frame.sy0 - frame.margin_y + iy, source.height());
        Min_Node* nodes = frame.min_node_row(iy);
        std::uint8_t* levels = frame.level_row(iy);
        for (std::int64_t ix = 0; ix < W; ++ix) {
            const std::int64_t sx = clamp_into(frame.sx0 - frame.margin_x + ix, source.width());
            // The clamped coordinates are relative to the layer, so the layer's origin is added
            // before sampling.
            const double t = sample_depth(sx + source.x, sy + source.y, in.depth_channel, in.depth_invert,
                                          curve, in.black_point, in.white_point, in.depth, in.depth_buffer);
            const auto L = static_cast<std::uint8_t>(depth_level(t));
            Min_Node& node = nodes[ix];
            node.x = static_cast<std::uint16_t>(ix);
            node.y = static_cast<std::uint16_t>(iy);
            node.level = L;
            // The minimum starts at the pixel's own level, so a pixel that is never listed keeps
            // that level.
            node.min_level = L;
            // This is the raw level for now; zonaris_min_transfer later overwrites it with the
            // minimum.
            levels[ix] = L;
            if (!frame.in_reach(ix, iy)) continue; // its minimum level is never read

            // List the node at its first iris row that falls on the tile and holds spans.
            const LensInformation& E = lens[L];
            const std::int32_t dy =
                next_row_with_spans(E, std::max<std::int32_t>(E.first_row, std::int32_t(-iy)));
            if (dy > E.last_row || iy + dy >= H) continue;
            const std::int64_t xf = first_span(E, dy).x + ix;
            if (xf >= W) continue;
            // The node is listed at the column where this iris row ends, clamped into the tile.
            const std::int64_t xl = std::clamp<std::int64_t>(last_span(E, dy).x + ix, 0, W - 1);
            const std::int64_t r = iy + dy;
            Min_Node& end = frame.min_node_row(r)[xl];
            // A list's length is the widest range among its nodes, so one scan per column serves
            // them all: xf = -3 and xl = 4 give length 4, covering columns 0 to 4.
            end.length = static_cast<std::uint16_t>(
                std::max<std::int64_t>(end.length, xl - std::max<std::int64_t>(xf, 0)));
            Min_Node*& head = frame.min_head_row(r)[xl];
            node.next = head;
            head = &node;
        }
        render_context.check_abort();
    }
}

// Rows are scanned top to bottom. A node listed in row r takes the minimum over its range there,
// then moves to its next iris row with spans. That row lies below r, so every row's lists are
// complete before the scan reaches it.
void zonaris_min_pass(const Tile_Frame& frame, Render_Context& render_context, const LensInformation* lens)
{
    const std::int64_t W = frame.W;
    const std::int64_t H = frame.H;
    if (W <= 0) return;
    // Running minima of the row, right to left from the column being processed.
    std::uint8_t* scratch = frame.min_scratch_row();
    // A row of wide irises walks a long range at many columns: the pacer answers a cancel within it.
    Abort_Pacer pacer(render_context);
    for (std::int64_t r = 0; r < H; ++r) {
        // 255 is the highest level, so it is neutral for the minimum.
        std::memset(scratch, 255, static_cast<std::size_t>(W));
        Min_Node* row = frame.min_node_row(r);
        Min_Node** heads = frame.min_head_row(r);
        for (std::int64_t c = 0; c < W; ++c) {
            Min_Node* n = heads[c];
            if (n == nullptr) continue; // nothing ends here: the minima are not needed
            const std::int64_t len = row[c].length;
            // With c = 5 and length 3, the scan covers columns 5 down to 2; a range reaching past
            // column 0 stops at 0.
            const std::int64_t start = len <= c ? c - len : 0;
            pacer.spend(c - start + 1);
            std::uint8_t m = 255;
            // After this loop, scratch[k] holds the smallest level of columns k to c, so each node
            // reads its range's minimum from the entry at its first column.
            for (std::int64_t k = c; k >= start; --k) {
                m = std::min(m, row[k].level);
                scratch[k] = m;
            }
            while (n != nullptr) {
                pacer.spend(1);
                // Taken before the node is moved into another row's list, which rewrites next.
                Min_Node* const next = n->next;
                const LensInformation& E = lens[n->level];
                const std::int32_t dy = static_cast<std::int32_t>(r - n->y);
                const std::int64_t xf = std::clamp<std::int64_t>(first_span(E, dy).x + n->x, 0, W - 1);
                n->min_level = std::min(n->min_level, scratch[xf]);
                const std::int32_t dy_next = next_row_with_spans(E, dy + 1);
                const std::int64_t r_next = n->y + dy_next;
                // A node whose iris has no further row with spans, or whose next row lies below
                // the tile, leaves the lists with its minimum final.
                if (dy_next <= E.last_row && r_next < H) {
                    const std::int64_t xf_next = std::max<std::int64_t>(first_span(E, dy_next).x + n->x, 0);
                    const std::int64_t xl_next =
                        std::clamp<std::int64_t>(last_span(E, dy_next).x + n->x, 0, W - 1);
                    if (xf_next < W) {
                        Min_Node& end = frame.min_node_row(r_next)[xl_next];
                        end.length =
                            static_cast<std::uint16_t>(std::max<std::int64_t>(end.length, xl_next - xf_next));
                    }
                    Min_Node*& head = frame.min_head_row(r_next)[xl_next];
                    n->next = head;
                    head = n;
                }
                n = next;
            }
        }
        render_context.check_abort();
    }
}

// Copies every pixel's final minimum into the level rows, replacing the raw levels. It must follow
// zonaris_min_pass and precede the main stages, which reuse the node buffer for Main_Nodes.
void zonaris_min_transfer(const Tile_Frame& frame, Render_Context& render_context)
{
    if (frame.W <= 0 || frame.H <= 0) return;
    Abort_Pacer pacer(render_context);
    for (std::int64_t r = 0; r < frame.H; ++r) {
        pacer.spend(frame.W);
        const Min_Node* nodes = frame.min_node_row(r);
        std::uint8_t* levels = frame.level_row(r);
        for (std::int64_t c = 0; c < frame.W; ++c) {
            levels[c] = nodes[c].min_level;
        }
    }
}

// Instantiated for the three pixel formats that render_chunk is built with.
template void zonaris_init_min<Pixel_Rgba_F32>(const Tile_Frame&, Render_Context&,
                                               const Zonaris_Parameters<Pixel_Rgba_F32>&,
                                               const LensInformation*);
template void zonaris_init_min<Pixel_Rgba_U16>(const Tile_Frame&, Render_Context&,
                                               const Zonaris_Parameters<Pixel_Rgba_U16>&,
                                               const LensInformation*);
template void zonaris_init_min<Pixel_Rgba_U8>(const Tile_Frame&, Render_Context&,
                                              const Zonaris_Parameters<Pixel_Rgba_U8>&,
                                              const LensInformation*);

} // namespace kv
