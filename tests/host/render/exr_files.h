#pragma once
// OpenEXR files made and read with the OpenEXR library itself, not through the image library: the
// inputs whose values kv-render's tests know, and the reference reading of what kv-render writes.

#include <string>
#include <vector>

#include "known_image.h"

namespace kv::test {

enum class Exr_Sample { half, float32, uint32 };

// Writes `image` (every channel in `sample`, scanlines, ZIP) as an OpenEXR file whose data and
// display windows are the image.
void write_exr(const std::string& path, const Known_Image& image, Exr_Sample sample);

// How a test file stores an image: its channels' samples (uint channels hold the image's values as
// integers), compression, tiles, and a data window placed within or beyond a display window of its own.
struct Exr_Layout {
    Exr_Sample sample = Exr_Sample::half;
    std::vector<Exr_Sample> samples; // one for each channel, where they differ
    std::string compression = "zip"; // none, rle, zips, zip, piz, pxr24, b44, b44a, dwaa, dwab
    int tile = 0;                    // square tiles of this size (one level); 0: scanlines
    int data_x = 0;                  // the data window's corner from the display window's
    int data_y = 0;
    int display_width = 0; // 0: the data window's
    int display_height = 0;
    std::string name; // the part's name, in a file of several
};

struct Exr_Part {
    Known_Image image;
    Exr_Layout layout;
};

// Writes one part, or several as a multi-part file; fails the test where OpenEXR refuses.
void write_exr(const std::string& path, const std::vector<Exr_Part>& parts);
inline void write_exr(const std::string& path, const Known_Image& image, const Exr_Layout& layout)
{
    write_exr(path, {Exr_Part{image, layout}});
}

// Writes the R, G, B (and A, where the image has it) of `image` as OpenEXR's luminance and chroma
// (Y, RY, BY: chroma at half resolution each way), as its RGBA interface stores them.
void write_exr_luminance_chroma(const std::string& path, const Known_Image& image);

// The pixels of an OpenEXR file's data window (its first part), every channel as float (a uint
// channel's integer value), in the order R, G, B, Y, A and then the others by name (the file stores
// them by name); `data_x`/`data_y` receive the data window's corner relative to the display window's.
// An empty image where the file cannot be read.
Known_Image read_exr(const std::string& path, int* data_x = nullptr, int* data_y = nullptr);

// The first part of an OpenEXR file as its RGBA interface gives it (luminance and chroma turned into
// R, G, B; alpha 1 where there is none), top-down over the data window.
Known_Image read_exr_rgba(const std::string& path);

// What an OpenEXR file's header says of its first part.
struct Exr_Header {
    std::vector<std::string> channels; // in read_exr's order
    std::vector<Exr_Sample> samples;   // of each channel
    std::string compression;           // as Exr_Layout names it
    int tile_width = 0;                // 0: scanlines
    int tile_height = 0;
    int levels = 1; // resolution levels along x
    int parts = 0;
    int data_x = 0, data_y = 0, data_width = 0, data_height = 0; // as the file's coordinates
    int display_x = 0, display_y = 0, display_width = 0, display_height = 0;
};
Exr_Header read_exr_header(const std::string& path);

} // namespace kv::test
