#pragma once
// BMP files made byte by byte from the format's published layout (little-endian: a file header, an
// information header of 12 (OS/2 1.x), 40, 52, 56, 108 (V4) or 124 (V5) bytes, bit masks, a palette, and
// rows padded to 4 bytes, bottom-up unless the height is negative), and the decoding of the files
// kv-render writes.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "known_image.h"

namespace kv::test {

struct Bmp_Layout {
    int header = 40;       // the information header's bytes
    int bits = 24;         // per pixel: 1, 4, 8 (palette indices), 16, 24 or 32
    int compression = 0;   // 0 none, 1 RLE8, 2 RLE4, 3 bit fields; others written as given
    bool top_down = false; // a negative height
    // Red, green, blue and alpha masks of bit fields (in the header from its 52-byte form, alpha from
    // its 56-byte form; else the first three after it); without them 16-bit pixels are 5-5-5, 32-bit
    // ones B, G, R and alpha in the fourth byte.
    std::array<std::uint32_t, 4> masks = {}; // all 0: none
    int fourth_byte = -1; // 32-bit pixels without an alpha mask: each pixel's fourth byte (-1: its alpha)
};

using Bmp_Palette = std::vector<std::array<int, 3>>; // R, G, B codes

// The file of `image`: R, G, B and A where the pixels have alpha (each field the value's code at the
// field's width); one channel of palette indices (index/255) where the pixels are indices into
// `palette`, run-length encoded where the layout says (a run for each stretch of equal indices, the
// rest as they are, each row ended, the last by the end of the image).
std::string bmp_bytes(const Bmp_Layout& layout, const Known_Image& image, const Bmp_Palette& palette = {});

// The picture of a BMP of 40-byte header, uncompressed, of 8-bit palette indices, 24- or 32-bit pixels
// (the fourth byte as alpha): R, G, B (A) codes over 255, top-down. An empty image where it is none.
Known_Image decode_bmp(const std::string& bytes);

} // namespace kv::test
