#pragma once
// PNG files made and decoded with libpng itself, not through the image library: the inputs whose values
// kv-render's tests know, and the reference decoding of the PNG files kv-render writes.

#include <string>
#include <vector>

#include "known_image.h"

namespace kv::test {

// How a PNG file stores a Known_Image.
// gamma: gAMA (1/1.8) and cHRM; srgb: sRGB with its gAMA and cHRM; icc: iCCP (a profile of the image's
// colour space without tags).
struct Png_Layout {
    int bits = 8;            // per sample, or per palette index
    bool palette = false;    // colour (R,G,B or R,G,B,A) as indices into a palette of the image's colours,
                             // alpha as a tRNS entry for each
    bool interlaced = false; // Adam7
    // A tRNS colour key: the grey or R,G,B codes that are fully transparent (empty: none).
    std::vector<unsigned> key = {};
    // Chunks that say how the stored values are to be shown.
    enum class Colour { none, gamma, srgb, icc } colour = Colour::none;
};

// Writes `image` (channels Y, Y,A, R,G,B or R,G,B,A, values normalised as Known_Image says, alpha
// straight) with libpng.
void write_png(const std::string& path, const Known_Image& image, const Png_Layout& layout);

// A PNG file as libpng decodes it without any transform: the stored values normalised (Y, Y,A, R,G,B or
// R,G,B,A; a palette file's as R,G,B), its bits per sample and colour type. An empty image where libpng
// cannot decode the file.
struct Png_Decoded {
    Known_Image image;
    int bits = 0;
    int colour_type = -1;
    bool has_trns = false;
};
Png_Decoded read_png(const std::string& path);

} // namespace kv::test
