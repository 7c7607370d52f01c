#pragma once
// TIFF files made and decoded with libtiff itself, not through the image library: the inputs whose
// values kv-render's tests know, and the reference decoding of the TIFF files kv-render writes. Samples
// of fewer than 8 bits, or of bits not a whole number of bytes, are packed here from the top bit of each
// byte, each row of a strip or tile from a byte of its own, as the format lays them out.

#include <cstdint>
#include <string>
#include <vector>

#include "known_image.h"

namespace kv::test {

// How a test file stores its image.
struct Tiff_Layout {
    int bits = 8;
    int sample_format = 1;          // 1 unsigned, 2 signed, 3 floating point
    int photometric = -1;           // -1: min-is-black for one or two channels, RGB for more
    std::vector<int> extra_samples; // ExtraSamples of the channels beyond the photometric's own
    bool separate_planes = false;   // PlanarConfiguration 2: each channel a plane of its own
    int tile = 0;                   // square tiles of this size (a multiple of 16); 0: strips
    int rows_per_strip = 3;
    int compression = 1;
    int predictor = 1;
    bool big_endian = false;
    bool big_tiff = false;
    int orientation = 0;                   // 0: no Orientation tag
    std::vector<std::uint16_t> colour_map; // a palette's red, then green, then blue entries
    std::vector<std::string> ink_names;    // a separated file's InkNames
    int jpeg_quality = 0;                  // JPEG: its quality; YCbCr with it is converted by libtiff
    int ycbcr_subsampling[2] = {1, 1};     // YCbCr without JPEG: chroma taken over these pixels
};

// One page of a test file: its values (as stored: codes over the largest code, a palette's indices,
// a min-is-white file's values as seen) and how it stores them.
struct Tiff_Page {
    Known_Image image;
    Tiff_Layout layout;
};

// Writes `pages` as one file with libtiff; fails the test where libtiff refuses.
void write_tiff(const std::string& path, const std::vector<Tiff_Page>& pages);
inline void write_tiff(const std::string& path, const Known_Image& image, const Tiff_Layout& layout)
{
    write_tiff(path, {Tiff_Page{image, layout}});
}

// A file decoded with libtiff: its first page's tags and values, normalised as the image library
// normalises stored samples (alpha straight or associated as the file stores it).
struct Tiff_Contents {
    Known_Image image; // channels named by the file's photometric: Y, R,G,B, C,M,Y,K, then A or X
    int bits = 0;
    int sample_format = 1;
    int photometric = 0;
    std::vector<int> extra_samples;
    bool separate_planes = false;
    int tile_width = 0;
    int tile_height = 0;
    int compression = 0;
    int pages = 0;
    std::string ink_names; // as the tag holds them, each ended by a zero byte
};

// The first page of the TIFF file at `path`; an empty image where libtiff cannot decode it.
Tiff_Contents read_tiff(const std::string& path);

// The file's first page as libtiff's own RGBA interface renders it (TIFFReadRGBAImageOriented): the
// reference for encodings that libtiff converts (YCbCr), R, G, B, A top-down.
Known_Image read_tiff_rgba(const std::string& path);

} // namespace kv::test
