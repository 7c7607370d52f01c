#pragma once
// Reading and writing image files (PNG, TIFF, OpenEXR and whatever else the image library knows) as
// host images. Files are top-down, host images bottom-up with bounds (0, 0, width, height). A file is
// written to a temporary file beside the target, checked by reading it back, and only then renamed
// over the target, so a failed write never leaves a partial file behind.

#include <memory>
#include <string>

#include "image_buffer.h"

namespace kv::render {

struct Image_File_Info {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::string format;                               // the file format's name, e.g. "png"
    host::Pixel_Depth depth = host::Pixel_Depth::f32; // the depth the image is held in after reading
};

// The bytes of an RGBA image of `width` x `height` pixels at `depth`.
long long image_bytes(long long width, long long height, host::Pixel_Depth depth);

// Reads the file's header only. False with `error` set when the path is missing, a folder or a
// device, or the file is not an image of a layout we read.
bool read_image_info(const std::string& path, Image_File_Info& info, std::string& error);

// Reads an image into the depth class of its data: 8-bit and 16-bit integers stay, anything else
// becomes float. Grey, grey+alpha and RGB files get the missing channels (alpha 1). Values are taken
// as stored (premultiplied) unless `straight_alpha`, in which case colour is multiplied by alpha.
// Rows are read in bands straight into the result, so reading takes no second copy of the image.
// Null with `error` set when the file is missing, unreadable, truncated or not an image.
std::shared_ptr<host::Image_Buffer> read_image(const std::string& path, bool straight_alpha,
                                               Image_File_Info& info, std::string& error);

// Why `path` cannot take an output image (a folder, a device, an extension no writer knows), or
// empty when it can.
std::string output_problem(const std::string& path);

// Writes `image` in its own depth (the format may store less); with `straight_alpha` colour is divided
// by alpha first. False with `error` naming the cause on failure; the target is then as it was.
bool write_image(const std::string& path, const host::Image_Buffer& image, bool straight_alpha,
                 std::string& error);

} // namespace kv::render
