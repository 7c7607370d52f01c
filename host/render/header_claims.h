#pragma once
// A look at TIFF and DPX headers before the image library reads the file: the image data a header
// places in the file must lie within it. The TIFF and DPX readers fill what lies beyond the end with
// zeros (DPX without a word; TIFF after allocating the rows a header claims, however large), so a file
// cut short, or a header of a few bytes that claims a huge image, is refused here as damaged.

#include <string>

namespace kv::render {

// Why the TIFF or DPX file at `path` cannot hold what its header claims, or empty when it can, or when
// it is neither.
std::string header_claims_problem(const std::string& path);

} // namespace kv::render
