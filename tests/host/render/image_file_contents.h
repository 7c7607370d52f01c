#pragma once
// Every part and resolution level of an image file as the image library reads it, and the ways one
// level differs from another: what a conversion test compares between two writers' files.

#include <OpenImageIO/imageio.h>

#include <string>
#include <vector>

namespace kv::test {

// One level of one part: its header and its values as the file stores them (straight alpha stays
// straight), top-down over the data window.
struct Level_Contents {
    OIIO::ImageSpec spec;
    std::vector<float> values;
};

struct File_Contents {
    std::string error; // why the file, or a part or level it claims, did not read whole; empty if it did
    std::vector<std::vector<Level_Contents>> parts; // parts[part][level], as far as they read whole
};

// Reads every part and level the file claims. A level claiming more than 2^26 values is not read (an
// error): the files compared here are small.
File_Contents read_contents(const std::string& path);

// Whether the file's colour, as `read_contents` reads it (with the hint "oiio:UnassociatedAlpha"), is
// straight: the header says so then, or its values differ from those the library hands without the hint
// (JPEG 2000's reader says nothing, but premultiplies only when not asked), or its format's layout says
// so where the library's reader does not (`straight_by_layout`).
bool reads_straight(const std::string& path);

// The alpha channel: the one the header marks, if it is one (the GIF reader marks a fifth of four), or
// the one named A; -1 for none.
int alpha_index(const OIIO::ImageSpec& spec);

// "R,G,B,A", "half,half,half,float"
std::string channel_names(const OIIO::ImageSpec& spec);
std::string channel_formats(const OIIO::ImageSpec& spec);

// How two levels are compared.
struct Comparison {
    // Colour (R, G, B, Y) is compared multiplied by the level's own alpha, where a file stores it
    // straight: there, colour is known only to a code value over the alpha.
    bool premultiply_got = false;
    bool premultiply_want = false;
    // How far a value may be off: in code values of an integer channel's format (its bits per sample),
    // and in units in the last place of a half or float value (of the larger of the two).
    float codes = 0;
    float units = 0;
    // Above 1: the means of each channel over blocks of so many pixels across and down are compared,
    // not the values (what a lossy format keeps of a picture; see `block_means`).
    int block = 1;
};

// The means of each channel over blocks of `block` x `block` pixels (fewer at the right and bottom
// edges), blocks across then down, colour multiplied by the level's alpha where `premultiply`.
std::vector<float> block_means(const Level_Contents& level, int block, bool premultiply);

// How `got` differs from `want`: channel names, channel formats, bits per sample, the alpha channel,
// data and display windows and, where they have the same layout, the values. Each difference is one
// line; the values' line names the first that differs with both values, and how many differ.
std::vector<std::string> level_differences(const Level_Contents& got, const Level_Contents& want,
                                           const Comparison& comparison);

} // namespace kv::test
