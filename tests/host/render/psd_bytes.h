#pragma once
// PSD and PSB files made byte by byte from the format's published layout: header, colour mode data,
// image resources, layer and mask information, and the merged image, channel after channel, raw or
// in rows compressed by PackBits, all big-endian.

#include <string>
#include <string_view>

#include "known_image.h"

namespace kv::test {

struct Psd_Layout {
    int mode = 3;          // 0 bitmap, 1 grey, 2 indexed, 3 RGB, 4 CMYK, 7 multichannel, 8 duotone, 9 Lab
    int bits = 8;          // 1 (bitmap), 8, 16, or 32 (float)
    bool packbits = false; // rows compressed by PackBits, else raw
    bool large = false;    // a PSB (version 2): wider lengths of layer sections and compressed rows
    int compression = -1;  // a compression field of its own (2: ZIP), its data left raw
    // A layer section whose negative layer count says that the merged image's first channel beyond its
    // colour is its transparency, with the one layer given to psd_bytes.
    bool transparency = false;
    bool layer_block = false; // the layer in a block of 16- or 32-bit layers (Lr16, Lr32), as at those depths
    std::string_view mode_data = {}; // colour mode data: an indexed image's 768 bytes of palette
    int transparent_index = -1;      // an indexed image's transparent colour (resource 1047), or none
};

// The file of `merged`, whose channels are the merged image's in file order, each value a code over its
// largest code (32 bits: the float itself; bitmap: 1 bits, black, where the value is below one half).
// `layer` (R, G, B, A straight, as a layer stores them) is the document's one layer where the layout
// has transparency.
std::string psd_bytes(const Psd_Layout& layout, const Known_Image& merged,
                      const Known_Image* layer = nullptr);

// The merged image the format stores for a document with transparency: `straight` colour over white,
// in `bits`-bit codes (0: float), its alpha as it is.
Known_Image matted_on_white(const Known_Image& straight, int bits);

// PackBits: runs of 2 to 128 equal bytes, literal stretches of 1 to 128 bytes.
std::string packbits(const std::string& row);

} // namespace kv::test
