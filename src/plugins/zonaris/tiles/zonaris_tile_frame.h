#pragma once
// What every stage of one tile job of the depth blur shares: the tile's place in the output, its
// padded extent (the tile widened by the margins on every side) and the worker's six scratch
// buffers, with typed access to them. Padded pixel (c, r) stands for output pixel
// (x0 - margin_x + c, y0 - margin_y + r) and for source pixel (sx0 - margin_x + c, sy0 - margin_y + r),
// the one at the same image position; inner pixels are those inside the tile. The margins are
// twice the blur extent: the pixels within one extent of the tile (the reach) are those whose
// background the inner pixels gather, so their own blur has to be complete; the pixels farther out
// only spread their colour over the reach.
//
// Two layouts share the node and head buffers. The minimum-depth stages pack their 16-byte
// Min_Nodes and their heads row after row (row r at r times the buffer's pixel width); the scatter
// stages address 64-byte Main_Nodes and their heads at the buffers' pitch.
//
// Also here: walking a lens entry's rows, skipping rows that hold no span record.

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

    std::uint8_t* color = nullptr;
    std::int64_t color_pitch = 0;
    std::uint8_t* mix = nullptr;
    std::int64_t mix_pitch = 0;
    std::uint8_t* coverage = nullptr;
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

    Pixel_Rgba_F32& color_at(std::int64_t c, std::int64_t r) const
    {
        return reinterpret_cast<Pixel_Rgba_F32*>(color + r * color_pitch)[c];
    }
    float& mix_at(std::int64_t c, std::int64_t r) const
    {
        return reinterpret_cast<float*>(mix + r * mix_pitch)[c];
    }
    float* coverage_row(std::int64_t r) const
    {
        return reinterpret_cast<float*>(coverage + r * coverage_pitch);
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

} // namespace kv
