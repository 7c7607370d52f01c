#pragma once
// DPX files made and decoded byte by byte as the format lays them out, without the image library:
// the header of 2048 bytes (file information at 0, image information at 768 with eight image elements
// of 72 bytes from 780, orientation at 1408, film and television at 1664), then each element's rows
// from its data offset. Numbers are in the byte order the magic number gives ("SDPX" big-endian,
// "XPDS" little-endian). Every row starts on a 32-bit word:
// - 8 bits: one byte a sample; 12 bits filled and 16 bits: one 16-bit word a sample (12-bit method A in
//   its top bits, method B in its low ones);
// - 10 bits filled: three samples a 32-bit word, method A in bits 31..2, method B in bits 29..0; the
//   samples of an element of several components run from the word's top down (R in bits 31..22 of an
//   RGB word, method A), those of one component from the bottom up, as the format's readers and
//   writers have them;
// - packed (10 or 12 bits): the samples one after another from each 32-bit word's lowest bit up, across
//   words.
// Some writers lay rows of 8 or 16 bits back to back instead (`back_to_back`).

#include <string>
#include <vector>

#include "known_image.h"

namespace kv::test {

struct Dpx_Element {
    int descriptor = 50; // 6 luma (Y), 4 alpha (A), 50 R,G,B, 51 R,G,B,A, 52 A,B,G,R
    int bits = 10;
    int packing = 1;           // 0 packed, 1 filled (method A), 2 filled (method B)
    int transfer = 2;          // linear
    int colorimetric = 2;      // linear
    bool back_to_back = false; // rows not started on a 32-bit word
    // The picture, its channels named "Y", "A" or "R", "G", "B" (and "A") whatever the descriptor's
    // order; values as codes over the largest code.
    Known_Image image;
};

struct Dpx_File {
    bool big_endian = true;
    int orientation = 0; // left to right, top to bottom
    int encoding = 0;    // 1: run-length encoded (stated only)
    std::vector<Dpx_Element> elements;
};

// The channels of a descriptor in the order the file stores them.
std::vector<std::string> dpx_components(int descriptor);

// The bytes of `file`; its elements share the first's width and height.
std::string dpx_bytes(const Dpx_File& file);

// The image elements of the DPX file `bytes` as dpx_bytes lays them out (rows on 32-bit words), each
// element's picture in the order R, G, B, A (or Y, or A); false with `error` where the bytes are no
// such file or end before its data.
bool decode_dpx(const std::string& bytes, Dpx_File& file, std::string& error);

} // namespace kv::test
