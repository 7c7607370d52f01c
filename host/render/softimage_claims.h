#pragma once
// A look at a Softimage PIC file before the image library reads it: the library's reader fails hard
// (it reads on from a file it has closed) where the rows its header announces are cut short, so every
// row is followed through its packets here first.

#include <string>

namespace kv::render {

// Why the Softimage PIC file at `path` does not hold the rows its header announces, or empty when it
// does, or when it is no such file.
std::string softimage_problem(const std::string& path);

} // namespace kv::render
