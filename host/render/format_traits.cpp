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
         .alpha_either_way = true,     // ExtraSamples marks it associated or not
         .parts_are_pages = true,      // a TIFF's images are its pages
         .holds_several_images = true, // pages, and reduced images
         .seeks_safely = true,         // its reader stays on the page it had
         .strips = true,               // RowsPerStrip rows are decoded together
         .holds_inks = true,           // Photometric 5: cyan, magenta, yellow, black and more
         .tiles_as_asked = true,       // any size the multiple allows
         .tile_multiple = 16,          // libtiff's rule for tiles
         .written_strip_rows = 32,     // the library's writer's RowsPerStrip, whatever the compression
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
     }},
    {"webp",
     {
         .straight_alpha = true,       // the format's own convention
         .holds_several_images = true, // frames of an animation
         .whole_image_copies = 3,      // decoded whole at the first read
         .divides_in_gamma = true,     // whatever the image handed to it says of its alpha
     }},
    {"gif",
     {
         // A transparent colour, no coverage: a pixel it keeps is written as handed, as it shows over black.
         .holds_several_images = true, // frames of an animation
         .whole_image_copies = 1,      // decoded whole at the first read
     }},
    {"heif",
     {
         .straight_alpha = true,                // the format's own convention
         .holds_several_images = true,          // several images in one container
         .cannot_hold = channel_counts({1, 2}), // colour alone, or with alpha
         .only_8_bits = true,                   // the library's writer encodes 8 bits alone

         // From a row it converted, past the library's buffer: it is handed rows in its own format.
         .copies_rows_by_stride = true,
     }},
    {"ico",
     {
         .holds_several_images = true, // icons of several sizes
     }},
    {"psd",
     {
         .holds_several_images = true, // the composite and its layers
     }},
    {"dds",
     {
         .holds_several_images = true, // cube faces and levels
     }},
    {"ptex",
     {
         .holds_several_images = true, // faces and levels
     }},
    {"fits",
     {
         .holds_several_images = true,    // extensions beside the primary image
         .holds_further_channels = false, // its writer makes a volume of them
         .holds_alpha = false,            // its files read back without it
         .signed_not_unsigned = true,     // it stores uint16 as signed 16 bits, with other values
     }},
    {"jpeg2000",
     {
         .straight_alpha = true,          // the format's own convention
         .keeps_straight_unmarked = true, // where asked to
         .whole_image_copies = 6,         // decoded whole at the first read
     }},
    {"iff",
     {
         .whole_image_copies = 1,         // decoded whole on opening
         .holds_further_channels = false, // its writer refuses them
     }},
    {"pnm",
     {
         .whole_image_copies = 1, // decoded whole on opening
     }},
    {"dpx",
     {
         .holds_several_images = true,       // image elements
         .holds_further_channels = false,    // its writer claims any number, and aborts on two
         .cannot_hold = channel_counts({2}), // its writer aborts the process on two: never asked
     }},
    {"zfile",
     {
         .cannot_hold = channel_counts({2, 3, 4}), // one channel; its writer says so only when handed more
     }},
    {"sgi",
     {
         .cannot_hold = channel_counts({2}), // grey and alpha read back as two colour channels
         .last_of_2_or_4_is_alpha = true,    // a Z beside grey would be read as alpha
     }},
    {"rla",
     {
         // Its 2-, 4-, 10- and 12-bit samples lose values (458 of 1023 reads back as 202).
         .whole_packed_samples = true,
         .bits_as_asked = true,
         .one_further_format = true, // each in its own, they read back renamed and changed
         .grey_read_as_colour = true,
     }},
    {"hdr",
     {
         .shared_exponent = true, // RGBE: less precise than any channel format
     }},
    {"null",
     {
         .refusal = "the image library's 'null' format writes no file", // a pseudo-format
     }},
    {"term",
     {
         .refusal = "the image library's 'term' format writes no file", // it draws on a terminal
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
