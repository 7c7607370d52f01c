#pragma once
// A look at an OpenEXR header before the image library opens the file. The library allocates what a
// header claims (the table of chunk offsets, then the rows) before any of it can be checked, so a
// damaged header of a few bytes could take gigabytes; here its claims are set against the file's size
// first.

#include <string>

namespace kv::render {

// Why the file at `path` cannot be the OpenEXR image its header describes, or empty when it can (or
// when it is no OpenEXR file, or one of a kind not checked here: multi-part and deep files).
std::string exr_header_problem(const std::string& path);

// Rows an OpenEXR file compresses together, by the name of its compression ("zip", "piz", ...).
int exr_rows_per_chunk(const std::string& compression);

} // namespace kv::render
