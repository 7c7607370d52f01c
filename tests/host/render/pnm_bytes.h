#pragma once
// PNM and PFM files made and decoded byte by byte from their published layouts. PNM (Netpbm): "P1" ..
// "P6", whitespace, width, height and (but for bits) the maxval as decimal text, comments from '#' to
// the line's end anywhere before the maxval, one whitespace character, then the samples: P1 .. P3 as
// decimal text (bits as the digits 0 and 1, whitespace between them or not), P4 .. P6 in bytes (bits
// packed from the highest, each row padded to a byte; samples of a maxval above 255 in two bytes, high
// byte first). Bits are 1 for black; other samples run from 0 (black) to the maxval. PFM: "PF" (colour)
// or "Pf" (grey), width, height and a scale whose sign gives the byte order (negative: little-endian),
// then 32-bit floating point samples with the rows from the bottom up.

#include <string>
#include <vector>

#include "known_image.h"

namespace kv::test {

// Samples as a PNM file stores them: codes 0 .. maxval, top-down, interleaved.
struct Pnm_Codes {
    char kind = '5'; // '1' .. '6'
    int width = 0;
    int height = 0;
    int channels = 1;
    unsigned maxval = 255;
    std::vector<unsigned> codes;
};

// A picture of codes of `kind` up to `maxval` that differ from pixel to pixel and channel to channel, each
// row ending in a run of one code and then another (bits in a pattern of their own).
Pnm_Codes pnm_pattern(char kind, int width, int height, unsigned maxval);

// The values the codes stand for: code / maxval, bits as 1 - code; "Y" or "R,G,B".
Known_Image pnm_values(const Pnm_Codes& codes);

// The file's bytes, with a comment in its header where asked; plain bits with no whitespace between
// them where `tight`.
std::string pnm_file(const Pnm_Codes& codes, bool comments = false, bool tight = false);

// A PFM file of `image` (one or three channels), in the byte order asked, with `scale`'s size.
std::string pfm_file(const Known_Image& image, bool little_endian, double scale = 1);

// What a PNM file holds, decoded by the layout; `error` set where it cannot be.
struct Decoded_Pnm {
    Pnm_Codes codes;
    std::string error;
};
Decoded_Pnm decode_pnm(const std::string& bytes);

} // namespace kv::test
