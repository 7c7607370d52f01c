#pragma once
// What each image format kv-render reads or writes holds, as the image library here writes and reads it
// back: a small file is made in each channel layout and sample type, by the library's writer or, for a
// format the library only reads, by hand (hand_made_files.h), and read back by the library; what reads
// back as written is held. The conversion table (kv_render_table_test.cpp) takes its rows and columns
// from these, so that its expectations come from the library rather than from kv-render's code.
//
// Probing writes some hundred small files and takes seconds (the JPEG 2000 encoder starts slowly),
// while every start of the test program registers the table: the result is kept in a file beside the
// test program, made anew when the program or the library is newer.

#include <OpenImageIO/typedesc.h>

#include <string>
#include <vector>

namespace kv::test {

// The channel layouts tried, each of the channels named so.
enum class Layout { grey, grey_alpha, rgb, rgba, further };
const std::vector<Layout>& all_layouts();
std::vector<std::string> channels_of(Layout layout); // further: R, G, B, A and a mask
std::string name_of(Layout layout);                  // "grey_alpha"

// A channel format, and the bits a file uses of it where fewer.
struct Sample {
    OIIO::TypeDesc format = OIIO::TypeDesc::UINT8;
    int bits = 0;
    bool operator==(const Sample& other) const { return format == other.format && bits == other.bits; }
};
const std::vector<Sample>& all_samples(); // signed and unsigned 8, 16, 32 bits, half, float, double, and bits
std::string name_of(const Sample& sample); // "uint16", "uint16_10bit"
int bits_of(const Sample& sample);         // its bits per sample

// What one writer (an extension of a format) makes of each layout and sample type.
struct Holdings {
    std::string format;    // the library's name of its reader and writer
    std::string extension; // of its files: it picks the writer
    bool by_hand = false;  // the library does not write the format: hand_made_files.h does
    int width = 24;        // the size its files are made at: the smallest of 24x16 and 32x32 it makes
    int height = 16;
    std::vector<Layout> layouts;   // in the order of `all_layouts`
    std::vector<Sample> samples;   // held in its first layout, in the order of `all_samples`
    bool inks = false;             // separated colour: C, M, Y, K and a further sample
    bool views = false;            // stereo views in one part, as OpenEXR's multiView names them
    bool parts = false;            // several parts or pages
    bool levels = false;           // MIP levels
    bool straight = false;         // read with "oiio:UnassociatedAlpha", colour is not multiplied by alpha
                                   // (or `straight_by_layout`)
    bool lossy = false;            // a picture of more than 256 colours reads back otherwise
    bool misencodes_alpha = false; // straight colour at alpha 0.5 reads back beyond its loss (the reference
                                   // then is the input's own values, not the library's encoding)

    Layout first_layout() const { return layouts.front(); }
    Sample first_sample() const { return samples.front(); }
    bool holds(Layout layout) const;
    bool holds(const Sample& sample) const;
};

// The formats kv-render reads and those it writes, by the library's names: the table's rows are files
// of the first, its columns the writers of the second. Named here, not asked of kv-render, so that a
// format it stops reading or writing fails the table's cells instead of leaving the table.
const std::vector<std::string>& kv_render_reads();
const std::vector<std::string>& kv_render_writes();
// Whether `format` is one of `formats`.
bool listed(const std::vector<std::string>& formats, const std::string& format);

// Whether the format's published layout stores alpha straight where the library's reader hands it as
// stored and says nothing of it: a 32-bit BMP's fourth byte. kv-render multiplies it in on reading and
// divides it out on writing (its format tests check so against files made by hand); the table's
// references are made so too.
bool straight_by_layout(const std::string& format);

// The writers of every format of those lists that the library writes (one for each extension whose
// writer makes other files: .jp2 and .j2k), then every one it only reads that is written by hand; in
// the library's order. A writer that makes no file that reads back is left out.
const std::vector<Holdings>& format_holdings();

// The library's own lists: "input_format_list", "output_format_list"; a format's extensions.
std::vector<std::string> library_formats(const char* list);
std::vector<std::string> library_extensions(const std::string& format);

} // namespace kv::test
