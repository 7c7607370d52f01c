#pragma once
// JPEG files made and decoded with libjpeg itself, not through the image library: the inputs of
// kv-render's tests of JPEG, and the reference decoding of a JPEG file (what kv-render reads and what
// it writes).

#include <string>

#include "known_image.h"

namespace kv::test {

// How a JPEG file stores an image of channels Y (grey), R,G,B (YCbCr) or C,M,Y,K (as stored).
struct Jpeg_Layout {
    int quality = 90;
    int luma_across = 1; // the first component's sampling factors (2, 1: 4:2:2; 2, 2: 4:2:0)
    int luma_down = 1;
    bool progressive = false;
    int restart_rows = 0;     // a restart marker every so many rows of blocks (0: none)
    bool adobe_marker = true; // an APP14 Adobe marker where the file is CMYK
    bool as_rgb = false;      // R,G,B stored as they are (an Adobe marker says so), not as YCbCr
    bool as_ycck = false;     // C,M,Y,K stored as YCCK (an Adobe marker says so)
    int orientation = 0;      // an Exif block with this orientation (1 .. 8; 0: none)
};

// Writes `image` (values normalised as Known_Image says) with libjpeg.
void write_jpeg(const std::string& path, const Known_Image& image, const Jpeg_Layout& layout);

// The file as libjpeg decodes it with its default settings: Y for grey, R,G,B for YCbCr, C,M,Y,K as
// stored for CMYK and YCCK. An empty image where libjpeg reports an error or a warning (a file cut
// short is decoded with made-up data, and warned of).
Known_Image read_jpeg(const std::string& path);

} // namespace kv::test
