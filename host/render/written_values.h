#pragma once
// What a written file must hold of the values handed to its writer, compared row by row as the file is
// read back, before it may replace its target. Each value handed is taken as the writer takes it: as
// the channel's written type holds it (the image library's conversion), and in fewer bits per sample
// where the file stores fewer (the writers keep a 16- or 8-bit value's highest bits: a 10-bit DPX holds
// the top 10 of the 16-bit value). Lossless encodings must give that back exactly; lossy ones within
// their bound (written_values.cpp states each). A kept channel handed in its own type, which float does
// not hold (an id, a double: band_writer.h), must come back exactly, in that type. Only the renderer's
// writing includes it.

#include <OpenImageIO/imageio.h>

#include <string>
#include <vector>

#include "packed_values.h"

namespace kv::render {

class Written_Values {
public:
    // For a file of `format_name` (the writer's) whose header reads back as `spec` (its channels'
    // formats, bits per sample and compression), and whose channels were handed as `names`, in the
    // types of `handed` (float, or a kept channel's own type; a pixel of whole floats).
    Written_Values(const std::string& format_name, const OIIO::ImageSpec& spec,
                   const std::vector<std::string>& names, const Packed_Channels& handed);

    // Compares file row `y` (in the file's coordinates) as read back, `stored`, with the row handed to
    // the writer, `handed`: every channel of each pixel in the file's order, both packed as handed.
    // False with `error` naming the first pixel and channel that differs beyond what the encoding
    // keeps, and both values.
    bool compare_row(int y, const float* handed, const float* stored, std::string& error);

private:
    enum class Rule {
        exact,        // the handed value as its type holds it
        codes,        // the handed value's code in the file's fewer bits per sample
        luma,         // JPEG: a pixel's luma within jpeg_luma_bound
        shared,       // Radiance HDR: within a step of the pixel's largest colour
        near_row,     // OpenEXR's lossy DWA and B44: within lossy_exr_bound of the row's magnitude
        float_24_bit, // OpenEXR's PXR24: float within its 24 bits' precision
        own_type,     // a kept channel handed in its own type: the very value, in that type
    };
    struct Channel {
        std::string name;
        OIIO::TypeDesc type;
        int bits = 0; // fewer than the type's (Rule::codes), else 0
        Rule rule = Rule::exact;
        OIIO::TypeDesc handed; // float, or its own type (Rule::own_type)
        size_t at = 0;         // its first float in a pixel as handed
    };
    std::string mismatch(int x, int y, int c, const std::string& stored, const std::string& handed,
                         const std::string& kept) const;
    float stored_at(const float* stored, size_t x, size_t c) const;
    // Channel `c`'s row as the file must hold it, into expected_; a channel handed in its own type or
    // stored in fewer bits is compared here, as it is held apart from float.
    bool expect_channel(int y, size_t c, const float* handed, const float* stored, std::string& error);
    // The first value of channel `c` in which `stored` differs from `handed`, handed in its own type.
    bool compare_own_type(int y, size_t c, const float* handed, const float* stored,
                          std::string& error) const;
    // Channel `c`'s codes in its fewer bits, from its row in scratch_, against `stored`.
    bool compare_codes(int y, size_t c, const float* stored, std::string& error);
    // Pixel `x`'s other channels against expected_, each by its rule.
    bool compare_pixel(int y, size_t x, const float* stored, std::string& error) const;

    std::string format_;
    int x_ = 0;
    int width_ = 0;
    size_t units_ = 0; // the floats of a pixel as handed
    std::vector<Channel> channels_;
    std::vector<float> handed_;             // a channel's row, gathered
    std::vector<float> expected_;           // every channel of the row as read back from what was handed
    std::vector<unsigned long long> codes_; // a channel's row as its written codes
    std::vector<unsigned char> scratch_;    // a channel's row in its written type
    std::vector<double> row_most_;          // each channel's largest magnitude in the row
};

} // namespace kv::render
