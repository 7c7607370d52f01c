#pragma once
// Radiance HDR files made and decoded byte by byte from the format's published layout: a header of
// lines ending in an empty one, a resolution line ("-Y 7 +X 13": 7 rows from the top, 13 pixels each from
// the left), then rows of RGBE pixels: three 8-bit mantissas under one exponent byte, a pixel's value
// being mantissa / 256 * 2^(exponent - 128) (0 where the exponent is 0). A row of 8 to 32767 pixels may
// be run-length encoded: 2, 2, its width in two bytes, then each of the four bytes of its pixels in
// turn as runs (a count above 128: count - 128 copies of the next byte) and literals (a count up to
// 128: that many bytes). The old encoding marks a run with a pixel 1, 1, 1, n: the one before, n more
// times.

#include <array>
#include <string>
#include <vector>

#include "known_image.h"

namespace kv::test {

using Rgbe = std::array<unsigned char, 4>;

// Pixels of a picture as stored, top-down.
struct Rgbe_Image {
    int width = 0;
    int height = 0;
    std::vector<Rgbe> pixels;
    Rgbe& at(int x, int y)
    {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
    const Rgbe& at(int x, int y) const { return const_cast<Rgbe_Image&>(*this).at(x, y); }
};

// A picture of mantissas that differ from pixel to pixel and channel to channel under exponents from
// 2^-9 to 2^6, each row ending in a run of one pixel and then another; the top-left pixel is 0 (its
// exponent 0).
Rgbe_Image rgbe_pattern(int width, int height);

// The value of an RGBE pixel's channel by the layout: mantissa / 256 * 2^(exponent - 128).
double rgbe_value(const Rgbe& p, int channel);

// The values of the picture, R, G and B.
Known_Image rgbe_values(const Rgbe_Image& image);

enum class Hdr_Rows { flat, run_length, mixed }; // mixed: even rows run-length encoded, odd rows flat

// The file's bytes: `header` lines (the magic first: "#?RADIANCE", then "FORMAT=..." and others), the
// resolution line given or "-Y H +X W", and the rows.
std::string hdr_file(const Rgbe_Image& image, const std::vector<std::string>& header, Hdr_Rows rows,
                     const std::string& resolution = "");

// One row run-length encoded: the runs of three or more at their full length (up to 127), literals
// between them.
std::string run_length_row(const std::vector<Rgbe>& row);

// What a file holds, decoded by the layout; empty pixels with `error` set where it is not an RGBE
// file of rows from the top, each from the left. `rows_encoded` counts the run-length encoded rows.
struct Decoded_Hdr {
    Rgbe_Image image;
    std::vector<std::string> header;
    int rows_encoded = 0;
    std::string error;
};
Decoded_Hdr decode_hdr(const std::string& bytes);

} // namespace kv::test
