#pragma once
// oiiotool's files that the kv-render conversion table (kv_render_table_test.cpp) compares kv-render's
// with: for each output format a cell wrote, what `oiiotool IN -o OUT` writes of the same input, in the
// first layout of the input that oiiotool writes whole in that format. Straight alpha is multiplied and
// divided in float, as kv-render does (oiiotool's own reading and writing do it in 8 or 16 bits,
// cutting off a code value over the alpha, and its WebP and HEIF writers divide nothing).

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "image_file_contents.h"

namespace kv::test {

// An output kv-render is asked for: a file extension, and a channel format asked of every channel.
struct Column {
    std::string extension;
    std::string asked = {}; // -d
};

// ".tif -d float"; "tif_d_float" for file names.
std::string column_name(const Column& c);
std::string column_id(const Column& c);

// What the references, and the checks, need to know of the input, as the image library reads it.
struct Input_Facts {
    bool straight = false;      // its reader hands straight colour when asked: premultiplied in float
    bool partial_alpha = false; // alpha between 0 and 1 somewhere: straight files need colour divided
    std::string format;
    std::vector<std::string> part_names; // as the file names them (empty where it does not)
    int levels = 1;
    std::vector<std::string> channels;   // of its first part
    std::vector<OIIO::TypeDesc> formats; // each channel's
    std::vector<std::string> colour;     // R, G and B, or the one grey channel
    std::string alpha;                   // the alpha channel's name, or empty
    std::vector<float> alpha_values;
    int bits = 0;           // the most any channel holds of a value between 0 and 1
    bool integer = true;    // every channel holds integers
    bool odd_tiles = false; // tiles that a TIFF cannot hold (not multiples of 16)
};

Input_Facts facts_of(const std::string& input);

// A file kv-render wrote.
struct Written_File {
    Column column;
    std::string effect;
    std::string path;
    const File_Contents* contents;
};

// The file of oiiotool's a column is compared with: the first layout it writes whole, in the column's
// channel format or, where that file does not read back whole, in the one kv-render wrote.
struct Chosen_Reference {
    std::string column; // its id
    size_t layout = 0;
    std::string datatype;
};

// oiiotool's files for a test, in `folder`.
struct References {
    Input_Facts facts;
    std::filesystem::path folder;
    std::vector<Chosen_Reference> chosen;
};

References write_references(const std::string& input, const std::vector<Written_File>& written,
                            const std::filesystem::path& folder);

// The file of oiiotool's that a file kv-render wrote is compared with.
struct Reference {
    File_Contents contents; // no parts: oiiotool writes no layout of the input in this format
    bool straight = false;  // it stores colour straight
    // What the image library's writer makes of kv-render's own 8-bit PNG file (-d uint8: straight and
    // lossless) of the same effect, for a writer that encodes straight colour with loss (WebP, HEIF) or
    // into a palette (GIF): colour divided from premultiplied values may differ from oiiotool's by a
    // code value, which such a writer may make several. It must be exactly what kv-render wrote.
    bool from_png = false;
};

Reference reference_for(const References& references, const Written_File& written);

// Whether a file stores colour straight: its format does, or it says so (a TIFF).
bool stores_straight(const std::string& path, const OIIO::ImageSpec& spec);

} // namespace kv::test
