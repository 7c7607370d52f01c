#pragma once
// Writing pictures through the image library's writers: the table's input files and the probes of what
// formats hold, and files of formats kv-render refuses.

#include <OpenImageIO/imageio.h>

#include <string>
#include <vector>

#include "known_image.h"

namespace kv::test {

// One part (`values` top-down, interleaved, normalised as the library's) of the opened part `given`, in
// the channel format the writer opened it in.
bool write_part(OIIO::ImageOutput& out, const OIIO::ImageSpec& given, const std::vector<double>& values);

// A MIP-mapped texture of the image, in tiles of `tile` pixels, as the library makes one; false (the
// library's message taken) where it makes none.
bool write_mipmapped(const std::string& path, const OIIO::ImageSpec& spec, const std::vector<double>& values,
                     int tile);

// A file of `image` (as 8-bit codes, or float where the format holds nothing else) by the library's
// writer of `format`, whatever the path's extension, with `compression` where given: with all the
// image's channels, or its first three or its first where the writer takes no more; false where it
// writes none.
bool write_with_library(const std::string& path, const std::string& format, const Known_Image& image,
                        const std::string& compression = {});

} // namespace kv::test
