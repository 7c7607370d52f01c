#pragma once
// Input formats the image library reads that kv-render does not: a camera's raw files, movies, DICOM
// medical images, OpenVDB volumes, and the library's "null" images, which it makes up for any name
// without reading a file (an empty file named x.null would render as a black 1024x1024 image). An input
// of one of them is refused before any input is read, with a message that names the format and the
// formats kv-render reads.

#include <string>

namespace kv::render {

// Why kv-render does not read `path`, by the format the image library takes it for (its extension's,
// or where the library knows no such extension, the reader that takes the file); empty where kv-render
// reads it.
std::string refused_input_format(const std::string& path);

} // namespace kv::render
