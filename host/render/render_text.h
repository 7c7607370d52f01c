#pragma once
// Short texts the command's messages share, so that a size or a list reads the same in each: byte
// counts in binary units, pixel sizes, depths and comma-separated lists.

#include <string>
#include <vector>

#include "image_buffer.h"

namespace kv::render {

// "512 bytes", "1.50 GiB": binary units, three significant digits.
std::string bytes_text(long long bytes);

// "A, B, C".
std::string join(const std::vector<std::string>& v);

// "640x480 float": an image's size and depth as OpenFX names it.
std::string size_text(const host::Image_Buffer& image);

// "8 bits", "16 bits" or "float".
std::string depth_name(host::Pixel_Depth depth);

// "640x480".
std::string dimensions(long long width, long long height);

// "2", "1.0926", "1e+30": six significant digits, as a stream writes a number.
std::string number_text(double value);

} // namespace kv::render
