#pragma once
// Targa files made and decoded byte by byte as the format lays them out (TGA 2.0), without the image
// library: a header of 18 bytes (little-endian), the ID field, the colour map, then the pixels, raw or
// run-length encoded in packets (a byte of count - 1, its top bit set for a run of one pixel value,
// clear for that many values as they are), and optionally the extension area of 495 bytes (its last
// byte the attribute type: 0 no alpha, 1 and 2 undefined data, 3 straight alpha, 4 premultiplied alpha)
// and the footer of 26 bytes ending "TRUEVISION-XFILE.\0". Pixels are little-endian: grey a byte (grey
// and alpha two), 15 and 16 bits A1R5G5B5, 24 bits B, G, R, 32 bits B, G, R, A; colour-mapped pixels
// are indices of 8 or 16 bits into the map, whose entries are such pixels.

#include <string>
#include <vector>

#include "known_image.h"

namespace kv::test {

struct Targa_File {
    int type = 2;       // 1 colour-mapped, 2 true colour, 3 grey; 9, 10, 11 the same run-length encoded
    int depth = 24;     // bits of a pixel: 8, 15, 16, 24, 32 (of an index: 8 or 16)
    int alpha_bits = 0; // the image descriptor's attribute bits
    bool right_to_left = false;
    bool top_to_bottom = false;
    std::string id;      // the ID field
    int attributes = -1; // the extension area's attribute type; -1: no extension area nor footer
    // A colour-mapped image: the map's entries (a row of them, "R", "G", "B" and "A" where they hold
    // alpha), their bits (15, 16, 24, 32), the index of the first, and each pixel's index, top-down
    // (`image` gives only the size).
    Known_Image map;
    int map_bits = 24;
    int map_first = 0;
    std::vector<int> indices;
    // Any other image: its picture top-down, "Y" (and "A") or "R", "G", "B" (and "A"), values as codes
    // over the largest code (5-bit colour and a 1-bit alpha in 15 and 16-bit pixels).
    Known_Image image;
    // Run-length encoding: runs cross from one row into the next (the format asks that they do not).
    bool runs_cross_rows = false;
};

// The bytes of `file`.
std::string targa_bytes(const Targa_File& file);

// The Targa file `bytes` as targa_bytes makes them, with its picture top-down in `picture` (a
// colour-mapped one looked up in its map; channels as targa_bytes takes them); false with `error`
// where the bytes are no such file or end before its pixels.
bool decode_targa(const std::string& bytes, Targa_File& file, Known_Image& picture, std::string& error);

} // namespace kv::test
