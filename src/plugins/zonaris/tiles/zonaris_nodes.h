#pragma once
// The per-pixel records of the depth blur's tile passes. Every pixel of a padded tile owns one
// record in its worker's `nodes` buffer; singly linked lists of them, headed per pixel in the
// `heads` buffer, carry each pixel's iris from span to span and from row to row. Padded
// coordinates are 16-bit, so a padded tile stays below 65536 pixels on each axis.
//   Min_Node      the minimum-depth stages: rows packed one after another (row iy at iy * W records).
//   Main_Node  the scatter stages: one per pixel, rows at the buffer's pitch. Both layouts share
//              the buffer; Min_Nodes are dead by the time Main_Nodes are written.

#include <cstdint>

namespace kv {

// Largest padded tile side the 16-bit coordinates can address.
inline constexpr std::int64_t max_padded_tile_side = 65535;

struct Min_Node {
    Min_Node* next;
    std::uint16_t x;        // padded column
    std::uint16_t y;        // padded row
    std::uint16_t length;   // longest range of columns ending here among the nodes listed here
    std::uint8_t level;     // depth level 0 .. 255 (higher is nearer)
    std::uint8_t min_level; // smallest level found under the pixel's iris so far
};
static_assert(sizeof(Min_Node) == 16, "minimum-stage rows are packed 16 bytes per pixel");

struct Main_Node {
    Main_Node* next;
    float rgba[4];          // the pixel's colour: premultiplied, in the channel scale
    std::int32_t span;      // the span record at which the pixel acts next
    float highlight_weight; // with highlights only
    std::uint16_t x;        // padded column
    std::uint16_t y;        // padded row
    std::uint8_t level;     // depth level
    bool inner;             // the pixel lies in the tile: it gathers its background
    // Background sums r, g, b, a and weight gathered through the iris, of an inner pixel only. In
    // double precision: a pixel gathers differences of running sums that grow along the whole row,
    // of which single precision lost up to 1e-4. Last, as the pixels of the padding never read them.
    double gather[5];
};
static_assert(sizeof(Main_Node) == 80, "one 80-byte node per pixel");

} // namespace kv
