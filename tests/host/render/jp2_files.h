#pragma once
// JPEG 2000 files decoded without the image library: their components by OpenJPEG's own tool
// (opj_decompress, into PGX files read here), their boxes by hand from the format's published layout.

#include <string>
#include <vector>

#include "known_image.h"

namespace kv::test {

struct Jp2_Decoded {
    // The components in file order, named by their count (Y; Y,A; R,G,B; R,G,B,A), each normalised
    // over its precision's largest code; empty where the file does not decode.
    Known_Image image;
    std::vector<int> precision; // bits of each component
    bool is_signed = false;     // of any component
    // The channel definition box's entries (component, type, association): type 0 colour, 1 opacity
    // (straight alpha), 2 premultiplied opacity. Empty where the file has none.
    struct Definition {
        int component, type, association;
    };
    std::vector<Definition> definitions;
    int colour_space = -1; // the colr box's enumerated colour space (16 sRGB, 17 grey)
};

// Decodes the .jp2 file at `path`, using `folder` for opj_decompress's files.
Jp2_Decoded read_jp2(const std::string& path, const std::string& folder);

} // namespace kv::test
