#pragma once
// What every stage of one tile job of the depth blur shares: the tile's place in the output, its
// padded extent (the tile widened by the margins on every side) and the worker's six scratch
// buffers, with typed access to them. Padded pixel (c, r) stands for output pixel
// (x0 - margin_x + c, y0 - margin_y + r) and for source pixel (sx0 - margin_x + c, sy0 - margin_y + r),
// the one at the same image position; inner pixels are those inside the tile. The margins are
// twice the blur extent: the pixels within one extent of the tile (the reach) are those whose
// background the inner pixels gather, so their own blur has to be complete; the pixels farther out
// only spread their colour over the reach. The colour, mix and coverage buffers hold the inner
// pixels only (their accessors take padded coordinates of inner pixels); the level, node and head
// buffers the whole padded tile.
//
// Two layouts share the node and head buffers. The minimum-depth stages pack their 16-byte
// Min_Nodes and their heads row after row (row r at r times the buffer's pixel width), with a row
// of W bytes of scratch after the Min_Nodes; the scatter stages address 80-byte Main_Nodes and their
// heads at the buffers' pitch.
//
// Also here: walking a lens entry's rows, skipping rows that hold no span record or that spread
// nothing into a range of columns.

#include <cstdint>

#include "plugins/zonaris/tiles/zonaris_nodes.h"
#include "util/kernel/lens_information.h"
#include "util/pixel/pixel.h"

namespace kv {

struct Tile_Frame {
    std::int64_t index = 0; // the tile
    std::int64_t x0 = 0;    // tile origin in the output
    std::int64_t y0 = 0;
    std::int64_t sx0 = 0; // the same place in the source, which need not share the output's bounds
    std::int64_t sy0 = 0;
    std::int64_t tw = 0; // tile size
    std::int64_t th = 0;
    std::int64_t margin_x = 0;
    std::int64_t margin_y = 0;
    std::int64_t reach_x = 0; // the pixels gathered around the tile, at most the margins
    std::int64_t reach_y = 0;
    std::int64_t W = 0; // padded size
    std::int64_t H = 0;

    std::uint8_t* color = nullptr; // inner pixels
    std::int64_t color_pitch = 0;
    std::uint8_t* mix = nullptr; // inner pixels
    std::int64_t mix_pitch = 0;
    std::uint8_t* coverage = nullptr; // inner pixels
    std::int64_t coverage_pitch = 0;
    std::uint8_t* level = nullptr;
    std::int64_t level_pitch = 0;
    std::uint8_t* nodes = nullptr;
    std::int64_t nodes_pitch = 0;
    std::int64_t nodes_pixels = 0; // pixel width of the node buffer
    std::uint8_t* heads = nullptr;
    std::int64_t heads_pitch = 0;
    std::int64_t heads_width = 0; // byte width of the head buffer

    bool inner(std::int64_t c, std::int64_t r) const
    {
        return c >= margin_x && c < margin_x + tw && r >= margin_y && r < margin_y + th;
    }
    // Padded rows [reach_top(), reach_bottom()) and columns [reach_left(), reach_right()) hold the
    // tile and its reach.
    std::int64_t reach_top() const { return margin_y - reach_y; }
    std::int64_t reach_bottom() const { return margin_y + th + reach_y; }
    std::int64_t reach_left() const { return margin_x - reach_x; }
    std::int64_t reach_right() const { return margin_x + tw + reach_x; }
    bool in_reach(std::int64_t c, std::int64_t r) const
    {
        return c >= reach_left() && c < reach_right() && r >= reach_top() && r < reach_bottom();
    }

    // The last column whose span records the main pass applies: one past the reach, where the
    // inner pixels' irises end, as far as the padding allows.
    std::int64_t sweep_end() const { return reach_right() < W ? reach_right() : W - 1; }

    // Inner pixels, by padded coordinates.
    Pixel_Rgba_F32& color_at(std::int64_t c, std::int64_t r) const
    {
        return reinterpret_cast<Pixel_Rgba_F32*>(color + (r - margin_y) * color_pitch)[c - margin_x];
    }
    float& mix_at(std::int64_t c, std::int64_t r) const
    {
        return reinterpret_cast<float*>(mix + (r - margin_y) * mix_pitch)[c - margin_x];
    }
    float& coverage_at(std::int64_t c, std::int64_t r) const
    {
        return reinterpret_cast<float*>(coverage + (r - margin_y) * coverage_pitch)[c - margin_x];
    }
    std::uint8_t* level_row(std::int64_t r) const { return level + r * level_pitch; }

    // Minimum-depth layout: rows packed.
    Min_Node* min_node_row(std::int64_t r) const
    {
        return reinterpret_cast<Min_Node*>(nodes + r * nodes_pixels * std::int64_t(sizeof(Min_Node)));
    }
    Min_Node** min_head_row(std::int64_t r) const
    {
        return reinterpret_cast<Min_Node**>(heads + r * heads_width);
    }
    // W bytes after the packed Min_Nodes (a node buffer of 80-byte pixels leaves far more).
    std::uint8_t* min_scratch_row() const
    {
        return nodes + H * nodes_pixels * std::int64_t(sizeof(Min_Node));
    }

    // Scatter layout: rows at the pitch.
    Main_Node* main_node_row(std::int64_t r) const
    {
        return reinterpret_cast<Main_Node*>(nodes + r * nodes_pitch);
    }
    Main_Node** main_head_row(std::int64_t r) const
    {
        return reinterpret_cast<Main_Node**>(heads + r * heads_pitch);
    }
};

// The first iris row at or after `dy` (offset from the centre) that holds span records, or a row
// past lens.last_row when there is none. Rows without records can lie between first_row and
// last_row of an iris image (separate shapes, or changes below the threshold).
inline std::int32_t next_row_with_spans(const LensInformation& lens, std::int32_t dy)
{
    while (dy <= lens.last_row && lens.span_count[dy + lens.row_offset] == 0) {
        ++dy;
    }
    return dy;
}

// The first iris row from `dy` to `last` (offsets from the centre) whose records, for a pixel in
// padded column x, spread weight into columns [from, to): from its first record's column up to its
// last one's (every row ends back at 0, settle_lens_rows); a row past `last` or lens.last_row when
// there is none.
inline std::int64_t next_row_reaching(const LensInformation& lens, std::int64_t dy, std::int64_t last,
                                      std::int64_t x, std::int64_t from, std::int64_t to)
{
    if (last > lens.last_row) last = lens.last_row;
    for (; dy <= last; ++dy) {
        const std::int64_t k = dy + lens.row_offset;
        const std::uint32_t count = lens.span_count[k];
        if (count == 0) continue;
        const std::uint32_t first = lens.first_span[k];
        if (lens.spans[first].x + x < to && lens.spans[first + count - 1].x + x > from) return dy;
    }
    return last + 1;
}

} // namespace kv
