#pragma once
// Writing the table's pictures through the image library's writers, as the input files and the probes
// of what formats hold both do.

#include <OpenImageIO/imageio.h>

#include <string>
#include <vector>

namespace kv::test {

// One part (`values` top-down, interleaved, normalised as the library's) of the opened part `given`, in
// the channel format the writer opened it in, with room for two rows more: the HEIF writer reads beyond
// the rows it is given, and beyond its own buffer when it converts them.
bool write_part(OIIO::ImageOutput& out, const OIIO::ImageSpec& given, const std::vector<double>& values);

// A MIP-mapped texture of the image, in tiles of `tile` pixels, as the library makes one; false (the
// library's message taken) where it makes none.
bool write_mipmapped(const std::string& path, const OIIO::ImageSpec& spec, const std::vector<double>& values,
                     int tile);

} // namespace kv::test
