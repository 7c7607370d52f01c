#pragma once
// OpenEXR files made and read with the OpenEXR library itself, not through the image library: the
// inputs whose values kv-render's tests know, and the reference reading of what kv-render writes.

#include <string>

#include "known_image.h"

namespace kv::test {

enum class Exr_Sample { half, float32, uint32 };

// Writes `image` (every channel in `sample`, scanlines, ZIP) as an OpenEXR file whose data and
// display windows are the image.
void write_exr(const std::string& path, const Known_Image& image, Exr_Sample sample);

// The pixels of an OpenEXR file's data window, every channel as float, in the order R, G, B, Y, A and
// then the others by name (the file stores them by name); `data_x`/`data_y` receive the data window's
// corner relative to the display window's. An empty image where the file cannot be read.
Known_Image read_exr(const std::string& path, int* data_x = nullptr, int* data_y = nullptr);

} // namespace kv::test
