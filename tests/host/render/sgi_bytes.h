#pragma once
// SGI image files made byte by byte from the format's published layout (a 512-byte big-endian header;
// channel after channel of rows bottom-up, as they are or run-length encoded after tables of each row's
// start and length), and the decoding of the files kv-render writes.

#include <string>
#include <vector>

#include "known_image.h"

namespace kv::test {

struct Sgi_Layout {
    bool rle = false;
    int bytes = 1;      // a sample's: 1 or 2
    int dimension = 0;  // 1 (one row), 2 (one channel) or 3; 0: 2 for one channel, else 3
    int colour_map = 0; // 0 normal; 1 dithered, 2 screen, 3 a colour map
};

// The file of `image` (its channels in order, each value's code at the sample's bits), run-length
// encoded in runs of 2 or more equal samples and stretches of the rest, up to 127 a packet, each row
// ended by a packet of 0.
std::string sgi_bytes(const Sgi_Layout& layout, const Known_Image& image);

// A run-length encoded row of `samples` codes at `bytes` a sample.
std::string sgi_rle_row(const std::vector<unsigned>& samples, int bytes);

// The picture of an SGI file stored as it is (not run-length encoded): its channels as codes over their
// largest, named Y, Y,A, R,G,B or R,G,B,A, top-down. An empty image where it is none.
Known_Image decode_sgi(const std::string& bytes);

} // namespace kv::test
