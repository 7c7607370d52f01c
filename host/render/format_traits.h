#pragma once
// What each file format holds, and how the image library's reader and writer of it behave, where that
// differs from what the library's own answers (ImageOutput::supports) say or from the ordinary case:
// one table, by the library's format name ("openexr", "tiff"), that reading, planning and writing ask
// instead of comparing names. A format not in the table is ordinary: every fact at its default.

#include <initializer_list>
#include <string>

namespace kv::render {

// Channel counts 1 .. 4 as a set, for Format_Traits::cannot_hold.
constexpr unsigned channel_counts(std::initializer_list<int> counts)
{
    unsigned set = 0;
    for (int n : counts)
        set |= 1u << n;
    return set;
}

struct Format_Traits {
    // Reading.
    // Stores straight alpha: multiplied in on reading and divided out on writing, in float, as the
    // library does unless told otherwise (so that an identity render gives the input back).
    bool straight_alpha = false;
    bool alpha_either_way = false;        // marks its alpha straight or not: a straight Source stays straight
    bool keeps_straight_unmarked = false; // asked to keep straight alpha, its reader does, unmarked
    bool parts_are_pages = false;         // its parts are called pages
    bool holds_several_images = false;    // may hold several parts, pages, frames or levels
    bool seeks_safely = false;            // its reader reads on after being asked for an image it lacks
    bool exr_codec = false;               // chunks of rows by its compression, through OpenEXR's codec
    bool strips = false;                  // decoded a strip of its rows per strip at a time
    bool holds_inks = false;              // a separated file's channels are inks (ink_channels.h)
    double whole_image_copies = 0;        // images as stored its reader decodes at once (0: a chunk)
    // Writing.
    const char* refusal = nullptr;      // why kv-render writes no file of it; null: it does
    bool holds_further_channels = true; // beyond colour and alpha, where its writer says it takes any
    bool tiles_as_asked = false;        // its files take tiles of the size asked
    int tile_multiple = 1;              // of its tiles' width and height
    int written_strip_rows = 0;         // rows of a strip its writer writes (strips), where they are set
    unsigned cannot_hold = 0;           // channel counts (channel_counts) its files cannot hold
    bool holds_alpha = true;            // where its writer says it does
    bool only_8_bits = false;           // its writer, unasked, takes nothing but 8-bit samples
    // Its files hold signed 16- and 32-bit integers and 8-bit unsigned ones, no wider unsigned ones;
    // unless so, a writer that cannot be asked gets neither signed integers nor double.
    bool signed_not_unsigned = false;
    // Integer samples of 2 to 15 bits are written in all the bits of their channel format (one bit stays
    // one bit): its writer loses values of the others.
    bool whole_packed_samples = false;
    bool bits_as_asked = false;           // its writer writes the bits per sample asked, unread from memory
    bool one_further_format = false;      // further channels share one channel format
    bool last_of_2_or_4_is_alpha = false; // files of 2 or 4 channels are read with the last as alpha
    bool grey_read_as_colour = false;     // grey beside further channels reads back as colour (R, G, B, A)
    bool shared_exponent = false;         // its float is 8-bit mantissas under one exponent
    bool copies_rows_by_stride = false;   // its writer copies each row by its own plane's stride
    // Its writer divides what it is handed by alpha in a 2.2 gamma, in 8-bit steps, as if that were
    // premultiplied there (straight_colour_handed).
    bool divides_in_gamma = false;
    bool writes_through_proxy = true; // its writer encodes into the file through a proxy of ours

    bool holds_count(int channels) const { return (cannot_hold & (1u << channels)) == 0; }
};

// The facts of the format the image library names `format_name`.
const Format_Traits& format_traits(const std::string& format_name);

} // namespace kv::render
