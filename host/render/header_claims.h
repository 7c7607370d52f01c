#pragma once
// A look at TIFF, DPX, Cineon, Z-file, Softimage PIC (softimage_claims.h) and icon headers before the image
// library reads the file: the image data a header places in the file must lie within it. The TIFF, DPX,
// Cineon and Z-file readers fill what lies beyond the end with zeros or leave it as it was (DPX, Cineon and Z
// files without a word; TIFF after allocating the rows a header claims, however large), and the icon reader
// fails hard on a PNG header cut short, so a file cut short, or a header of a few bytes that claims a huge
// image, is refused here as damaged.

#include <string>

namespace kv::render {

// Why the TIFF, DPX, Cineon, Z, PIC or icon file at `path` cannot hold what its header claims, or empty when
// it can, or when it is none of them.
std::string header_claims_problem(const std::string& path);

} // namespace kv::render
