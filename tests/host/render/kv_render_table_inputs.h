#pragma once
// The input files of the kv-render conversion table (kv_render_table_test.cpp), taken from what each
// format kv-render reads holds as the image library writes and reads it (format_holdings.h): for every
// writer a base file (its first layout and sample type), then one file for each further layout, sample
// type, inks, views, parts and MIP levels its format holds; and properties varied over a base file by hand
// (compressions, tiles, windows, colour spaces, straight alpha, flat colour). Small and deterministic,
// with values each format holds and alpha that varies and is 0 somewhere (test_picture.h).

#include <OpenImageIO/typedesc.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "format_holdings.h"

namespace kv::test {

// The size of the rows' pictures: as small as every column's writer makes (JPEG 2000's makes a header
// alone below 32 pixels on a side), so that each writer meets every row, and rows that fill their last
// 32-bit word in 8, 10 and 16 bits, grey or colour (DPX and Cineon readers misread others, where
// kv-render refuses them or writes them otherwise, as their own tests show); and of tiled ones, two
// tiles of 16 and a part of one across and down.
constexpr int row_width = 36, row_height = 32, tiled_size = 40;

// One part (an OpenEXR part, a TIFF page) of an input file.
struct Part {
    std::vector<std::string> channels = {"R", "G", "B", "A"};
    std::vector<OIIO::TypeDesc> formats = {OIIO::TypeDesc::UINT8}; // one for every channel, or one each
    int bits = 0; // bits per sample, where fewer than the format's
    int width = row_width;
    int height = row_height;
    int tile = 0;          // tile width and height; 0: scanlines or strips
    int x = 0;             // the data window's origin in a display window of width + 2 x, height + 2 y
    int y = 0;             // (OpenEXR only)
    int display_width = 0; // another display window's size, from the origin (0: as above)
    int display_height = 0;
    bool straight = false;         // the file stores straight (unassociated) alpha
    std::vector<double> flat = {}; // one pixel's values for every pixel, instead of the picture
    std::vector<std::pair<std::string, std::string>> attributes; // compression, a colour space, a name
    std::vector<std::string> views = {};                         // multiView
};

struct Input {
    std::string name; // the test's name
    std::string file; // its extension picks the format
    std::vector<Part> parts = {Part{}};
    bool mipmapped = false; // written as a MIP-mapped texture
    std::string format;     // the library's name of it
    bool by_hand = false;   // written by hand_made_files.h
    // A base file, or a property varied over one by hand: rendered into every column (a base file
    // through both effects). Else it is rendered into its own format and those whose writer holds what
    // it varies.
    bool every_column = true;
    bool base = false;
    std::function<bool(const Holdings&)> held_by = {};
};

// Writes the input file; a failure fails the test.
void write_input(const Input& input, const std::string& path);

// A TIFF of one grey pixel whose header claims `size` x `size` pixels in one strip of its one byte.
void write_tiff_claiming(const std::string& path, std::uint32_t size);

// The inputs, in the order of the writers in `format_holdings`, then the properties varied by hand.
const std::vector<Input>& table_inputs();

} // namespace kv::test
