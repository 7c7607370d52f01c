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
    // Its first image's colour beside alpha is matted on white. The reader takes the white off into
    // premultiplied colour, exactly, unless asked to keep straight alpha: then it divides by alpha in the
    // file's integers and does not say the colour is straight. Where the file's colour lies below the
    // white, its integers wrap round.
    bool first_image_matted = false;
    // Writing.
    bool holds_further_channels = true;       // beyond colour and alpha, where its writer says it takes any
    bool tiles_as_asked = false;              // its files take tiles of the size asked
    int tile_multiple = 1;                    // of its tiles' width and height
    bool reads_double_tiles_as_zeros = false; // its reader's, of interleaved 64-bit floating point
    int written_strip_rows = 0;           // rows of a strip its writer writes (strips), where they are set
    unsigned cannot_hold = 0;             // channel counts (channel_counts) its files cannot hold
    bool last_of_2_or_4_is_alpha = false; // files of 2 or 4 channels are read with the last as alpha
    bool shared_exponent = false;         // its float is 8-bit mantissas under one exponent
    int only_integer_bits = 0;            // the one integer depth its writer writes right (0: any)
    bool writes_through_proxy = true;     // its writer encodes into the file through a proxy of ours
    // Its writer, which cannot be asked what it takes, writes unsigned integers of 8 bits or of these,
    // and any other sample as 8 bits (0: it takes what it is handed).
    int unasked_integer_bits = 0;
    // Its rows start on 32-bit words, but its writer lays rows of 8 or 16-bit samples back to back.
    bool writes_rows_off_words = false;
    // Its reader leaves a row's last 32-bit word of 10-bit samples unread where that word holds one.
    bool loses_lone_last_ten_bit_sample = false;
    // The bits its integer samples may have, a set of 1 << bits: bits its reader says they have beyond
    // it are none of theirs (0: any).
    unsigned sample_bits = 0;

    bool holds_count(int channels) const { return (cannot_hold & (1u << channels)) == 0; }
};

// The facts of the format the image library names `format_name`.
const Format_Traits& format_traits(const std::string& format_name);

} // namespace kv::render
