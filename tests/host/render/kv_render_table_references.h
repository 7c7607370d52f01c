#pragma once
// oiiotool's files that the kv-render conversion table (kv_render_table_test.cpp) compares kv-render's
// with: for each output format a cell wrote, what `oiiotool IN -o OUT` writes of the same input, in the
// first layout of the input that oiiotool writes whole in that format. Straight alpha is multiplied and
// divided in float, as kv-render does (oiiotool's own reading and writing do it in 8 or 16 bits,
// cutting off a code value over the alpha). A file's straight storage is what the library reads
// (format_holdings.h, `reads_straight`): JPEG 2000's colour is read straight where asked, as stored,
// and premultiplied in float. Where the library's writer misencodes straight colour (as measured in
// format_probe.cpp), oiiotool's file is no reference: the input's own values are, in the same layout,
// within what the format's compression moves.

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
    int bits = 0;        // the most any channel holds of a value between 0 and 1
    bool integer = true; // every channel holds integers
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
    File_Contents contents;  // no parts: oiiotool writes no layout of the input in this format
    bool straight = false;   // it stores colour straight
    bool own_values = false; // the input's own values, not oiiotool's file (its writer misencodes alpha)
    // A lossy format: compared by the means of blocks of pixels, within how far, in 8-bit codes, its
    // compression moves them in oiiotool's file (or, where the writer misencodes alpha, in the writer's
    // file of the colour as an opaque picture).
    int block = 1; // above 1: a lossy format, compared by the means of blocks of so many pixels
    float compression_codes = 0;
};

Reference reference_for(const References& references, const Written_File& written);

} // namespace kv::test
