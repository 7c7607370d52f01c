#include "format_traits.h"

#include <utility>

namespace kv::render {
namespace {

// Each fact with why it holds, as the format's files or the image library's reader and writer of it
// show. Facts are given in Format_Traits's order.
const std::pair<const char*, Format_Traits> table[] = {
    {"openexr",
     {
         .holds_several_images = true, // parts, and resolution levels
         .seeks_safely = true,         // its reader stays on the part it had
         .exr_codec = true,            // chunks of 1 to 256 rows (or tiles) by compression
         .tiles_as_asked = true,       // any tile size
     }},
    {"tiff",
     {
         .alpha_either_way = true,            // ExtraSamples marks it associated or not
         .parts_are_pages = true,             // a TIFF's images are its pages
         .holds_several_images = true,        // pages, and reduced images
         .seeks_safely = true,                // its reader stays on the page it had
         .strips = true,                      // RowsPerStrip rows are decoded together
         .holds_inks = true,                  // Photometric 5: cyan, magenta, yellow, black and more
         .tiles_as_asked = true,              // any size the multiple allows
         .tile_multiple = 16,                 // libtiff's rule for tiles
         .reads_double_tiles_as_zeros = true, // without a word
         .written_strip_rows = 32,            // the library's writer's RowsPerStrip, whatever the compression
         // Through a proxy its writer cannot read back its first directory after writing an Exif one (any
         // sRGB or camera file has one), and ends the file with the Exif directory in its place. By name,
         // libtiff reports every failed write.
         .writes_through_proxy = false,
     }},
    {"png",
     {
         .straight_alpha = true, // the format's own convention
     }},
    {"targa",
     {
         .straight_alpha = true,  // stored unassociated, as the library reads it
         .whole_image_copies = 1, // its reader decodes the whole file on opening
         // 5-bit or 8-bit colour; its reader says a colour-mapped file holds its index's bits shared
         // among the channels (2 of 8-bit indices).
         .sample_bits = 1u << 5 | 1u << 8,
     }},
    {"psd",
     {
         .holds_several_images = true, // the merged image and its layers
         .first_image_matted = true,   // the merged image of a document with transparency is on white
     }},
    {"jpeg2000",
     {
         .straight_alpha = true,          // the format's own convention
         .keeps_straight_unmarked = true, // where asked to
         .whole_image_copies = 6,         // decoded whole at the first read
     }},
    {"pnm",
     {
         .whole_image_copies = 1, // decoded whole at the first read (pnm_file.h)
         // Asked for other depths, its writer writes 16-bit samples from beyond its buffer, white bits
         // as black and samples of fewer bits truncated: only 8-bit files (maxval 255) are written.
         .only_integer_bits = 8,
     }},
    {"dpx",
     {
         .holds_several_images = true,           // image elements
         .holds_further_channels = false,        // its writer claims any number, and aborts on two
         .cannot_hold = channel_counts({2}),     // its writer aborts the process on two: never asked
         .writes_rows_off_words = true,          // where they end within a word, as other readers refuse
         .loses_lone_last_ten_bit_sample = true, // three samples fill a word: a 61-pixel RGBA row
     }},
    {"bmp",
     {
         .straight_alpha = true,          // alpha in the fourth byte of 32-bit pixels is straight
         .keeps_straight_unmarked = true, // its reader gives it as stored, unmarked
     }},
    {"sgi",
     {
         .cannot_hold = channel_counts({2}), // its reader takes grey and alpha for two colour channels
         .last_of_2_or_4_is_alpha = true,    // a Z beside grey would be read as alpha
         .unasked_integer_bits = 16,         // 8 or 16 bits a channel
     }},
    {"hdr",
     {
         .shared_exponent = true, // RGBE: less precise than any channel format
     }},
};

} // namespace

const Format_Traits& format_traits(const std::string& format_name)
{
    static const Format_Traits ordinary;
    for (const auto& [name, traits] : table)
        if (format_name == name) return traits;
    return ordinary;
}

} // namespace kv::render
