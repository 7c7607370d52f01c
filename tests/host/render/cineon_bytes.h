#pragma once
// Cineon files made byte by byte as the format lays them out, without the image library: a header of
// 1024 bytes (file information, then image information from 192 with eight channels of 28 bytes from
// 196, the data format at 680, the origination at 712) and an industry header of 1024 left undefined,
// then the pixels top-down, numbers in the byte order the magic number gives (0x802a5fd7 big-endian,
// as the format's files are; its bytes reversed, little-endian):
// - 8 bits (packing 0, 1 or 2): a byte a sample; 16 bits (packing 3 or 4, or 0 big-endian), and 12
//   bits (packing 3 in the word's top bits, 4 in its lowest): a 16-bit word a sample;
// - 10 bits packed into 32-bit words, three samples a word (packing 5 from bit 31 down, its two lowest
//   bits unused; packing 6 from bit 29 down), each row starting a word;
// - other bits in a bitfield (packing 0): each sample's bits from its highest, one after another;
// - channels interleaved pixel by pixel (interleave 0), or line by line (1: each row's first channel,
//   then its second ...).

#include <string>

#include "known_image.h"

namespace kv::test {

struct Cineon_File {
    bool big_endian = true;
    int bits = 10;
    int packing = 5;
    int interleave = 0;
    int orientation = 0; // left to right, top to bottom
    // The picture: "Y" (black and white) or "R", "G", "B" (printing density); values as codes over the
    // largest code.
    Known_Image image;
};

std::string cineon_bytes(const Cineon_File& file);

} // namespace kv::test
