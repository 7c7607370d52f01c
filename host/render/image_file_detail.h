#pragma once
// What reading and writing image files share inside the renderer: the library's channel types for ours,
// premultiplying, and opening a file and reading its rows in bands (writing reads the Source's other
// channels, and every file it writes back). Not part of the renderer's interface: only the renderer's
// reading and writing include it.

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

// The bits a format stores a sample in (16 for uint16 and half), and its kind (channel_samples.cpp).
int stored_bits(OIIO::TypeDesc type);
// The bits per sample the file of the format the image library names `format` says its integer samples
// use (oiio:BitsPerSample), or 0 where it says none or bits its format's samples cannot have.
int file_sample_bits(const OIIO::ImageSpec& spec, const std::string& format);
bool is_integer(OIIO::TypeDesc type);
bool is_signed_integer(OIIO::TypeDesc type);

// Multiplies colour by alpha (`forward`) or divides it again; colour without coverage (alpha 0) has no
// straight value and is kept as it is.
void premultiply(host::Image_Buffer& image, bool forward);

// The library's message, its lines joined by "; ".
std::string one_line(const std::string& text);

// Opens an image file for reading, at the part `source` names or its channels choose (else the first):
// plain words for paths that are no file, the library's for files that are no image or are damaged.
// Fills `info`, with the file's parts and the channels to read; null with `error` set on failure.
std::unique_ptr<OIIO::ImageInput> open_input(const Image_Source& source, Image_File_Info& info,
                                             std::string& error);

// What reading `channels` of the channels of the file `info` describes takes at once besides the image
// it fills, at `depth`, in bands of `band_rows` rows (whole chunks where the library decodes whole ones:
// decodes_whole_chunks), with OpenEXR's codec on `exr_threads` threads of its own: the band, the
// library's copy of it as stored, and what the library decodes at once (every channel of OpenEXR's
// chunks or tiles, two per thread of its own; a TIFF strip or row of tiles; the whole image, for
// readers that decode it whole). `what` says what that last is made of.
struct Reading_Cost {
    long long bytes = 0;
    std::string what;
};
Reading_Cost reading_cost(const Image_File_Info& info, host::Pixel_Depth depth, int channels, int band_rows,
                          int exr_threads);

// Whether the library decodes a whole chunk or tile of the file for any of its rows and keeps none (as
// OpenEXR does), so that it is read in bands of whole chunks from the data window's top.
bool decodes_whole_chunks(const Image_File_Info& info);

// Closes a file read through read_rows, giving back what the library's threads freed where reading
// took `reading_bytes` or more at once (giving back takes a while in a process of many heaps).
void close_input(std::unique_ptr<OIIO::ImageInput>& in, long long reading_bytes);

// Reads file rows y0 .. y1 - 1 (file coordinates; y0 at the start of a band of whole chunks) of the open
// part and level, taking only the file channels `channels` (empty: all), each in its type of `types`
// (one for each channel taken: the library converts a channel's stored values into it), into `to`:
// those channels in that order, no padding. False with `error` set when the read fails or the library
// reports damage (some readers fill what they could not read and only report it).
bool read_rows(OIIO::ImageInput& in, int y0, int y1, const std::vector<int>& channels,
               const std::vector<OIIO::TypeDesc>& types, unsigned char* to, std::string& error);

// Reads every row of an open file top-down, `band_rows` at a time (whole chunks where the library
// decodes whole ones), through read_rows; `use` gets the first row's index, the number of rows and the
// rows' bytes, and stops the reading by returning false with `error` set.
bool read_bands(OIIO::ImageInput& in, const std::vector<int>& channels,
                const std::vector<OIIO::TypeDesc>& types, int band_rows,
                const std::function<bool(int, int, const unsigned char*)>& use, std::string& error);

} // namespace kv::render
