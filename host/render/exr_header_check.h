#pragma once
// A look at an OpenEXR header before the image library opens the file. The library allocates what a
// header claims (the table of chunk offsets, then the rows) before any of it can be checked, so a
// damaged header of a few bytes could take gigabytes; here its claims, for every part of a multi-part
// file, are set against the file's size first. The header is read from the file as it goes, whatever
// its length.

#include <string>

namespace kv::render {

// Why the file at `path` cannot be the OpenEXR image its header describes, or cannot be read here (deep
// data); empty when it can, or when it is no OpenEXR file.
std::string exr_header_problem(const std::string& path);

} // namespace kv::render
