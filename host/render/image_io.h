// Reading and writing image files (PNG, TIFF, OpenEXR and whatever else the image library knows) as
// host images. Files are top-down, host images bottom-up with bounds (0, 0, width, height).
#pragma once

#include <memory>
#include <string>

#include "image_buffer.h"

namespace kv::render {

struct Image_File_Info {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::string format; // the file format's name, e.g. "png"
};

// Reads an image into the depth class of its data: 8-bit and 16-bit integers stay, anything else
// becomes float. Grey, grey+alpha and RGB files get the missing channels (alpha 1). Values are taken
// as stored (premultiplied) unless `straight_alpha`, in which case colour is multiplied by alpha.
// Null with `error` set when the file is missing, unreadable or not an image.
std::shared_ptr<host::Image_Buffer> read_image(const std::string& path, bool straight_alpha,
                                               Image_File_Info& info, std::string& error);

// Writes `image` in its own depth (the format may store less); with `straight_alpha` colour is divided
// by alpha first. False with `error` set on failure.
bool write_image(const std::string& path, const host::Image_Buffer& image, bool straight_alpha,
                 std::string& error);

} // namespace kv::render

namespace kv::render {

// Whether the image library has a writer for the file name's extension.
bool can_write_format(const std::string& path);

} // namespace kv::render
