#pragma once
// What reading and writing image files share inside the renderer: the library's channel types for ours,
// the alpha convention of each file format, and opening a file and reading its rows in bands (writing
// reads every file back). Not part of the renderer's interface: only image_io.cpp and image_write.cpp
// include it.

#include <OpenImageIO/imageio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image_io.h"

namespace kv::render {

OIIO::TypeDesc type_of(host::Pixel_Depth depth);
OIIO::TypeDesc type_of(Channel_Format format);
Channel_Format format_of(OIIO::TypeDesc type);

// Significant bits a format holds of a value between 0 and 1.
int precision_bits(Channel_Format format);

// Formats that store straight alpha; the library premultiplies them on reading and divides on writing
// unless told otherwise, and so do we (in float, so that an identity render gives the input back).
bool stores_straight_alpha(const std::string& format_name);

// Multiplies colour by alpha (`forward`) or divides it again; colour without coverage (alpha 0) has no
// straight value and is kept as it is.
void premultiply(host::Image_Buffer& image, bool forward);

// The library's message, its lines joined by "; ".
std::string one_line(const std::string& text);

// Opens an image file for reading: plain words for paths that are no file, the library's for files
// that are no image. Fills `info`, with the channels to read; null with `error` set on failure.
std::unique_ptr<OIIO::ImageInput> open_input(const Image_Source& source, long long memory_limit,
                                             Image_File_Info& info, std::string& error);

// Reads every row of an open file top-down, a band of rows at a time, in `depth`, taking only the file
// channels `channels` (empty: all); `use` gets the first row's index, the number of rows and the rows'
// bytes (those channels in that order, no padding). Tiled files are read a row of tiles at a time: the
// library's scanline read does not take them.
bool read_bands(OIIO::ImageInput& in, host::Pixel_Depth depth, const std::vector<int>& channels,
                const std::function<void(int, int, const unsigned char*)>& use, std::string& error);

} // namespace kv::render
