#pragma once
// The input files of the kv-render conversion table (kv_render_table_test.cpp): every kind of file the
// image library here both writes and reads, each property varied over a base file of its format, small
// and deterministic, with values each format holds and alpha that varies and is 0 somewhere.

#include <OpenImageIO/typedesc.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kv::test {

// One part (an OpenEXR part, a TIFF page) of an input file.
struct Part {
    std::vector<std::string> channels = {"R", "G", "B", "A"};
    std::vector<OIIO::TypeDesc> formats = {OIIO::TypeDesc::UINT8}; // one for every channel, or one each
    int bits = 0; // bits per sample, where fewer than the format's
    int width = 24;
    int height = 16;
    int tile = 0;          // tile width and height; 0: scanlines or strips
    int x = 0;             // the data window's origin in a display window of width + 2 x, height + 2 y
    int y = 0;             // (OpenEXR only)
    bool straight = false; // the file stores straight (unassociated) alpha
    std::vector<std::pair<std::string, std::string>> attributes; // compression, a colour space, a name
};

struct Input {
    std::string name; // the test's name
    std::string file; // its extension picks the format
    std::vector<Part> parts = {Part{}};
    bool mipmapped = false; // written as a MIP-mapped texture
};

// Writes the input file; a failure fails the test.
void write_input(const Input& input, const std::string& path);

// A TIFF of one grey pixel whose header claims `size` x `size` pixels in one strip of its one byte.
void write_tiff_claiming(const std::string& path, std::uint32_t size);

// The inputs, one property varied at a time over a base file of each format.
std::vector<Input> table_inputs();

std::string file_bytes(const std::string& path);
void write_file_bytes(const std::string& path, const std::string& bytes);

} // namespace kv::test
