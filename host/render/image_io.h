#pragma once
// Reading and writing image files (PNG, TIFF, OpenEXR and whatever else the image library knows) as
// host images. Files run top-down from their display window's top-left corner; host images run
// bottom-up with the origin at the display window's bottom-left corner, and the file's data window
// becomes the image's bounds. A file is written to a temporary file beside the target, checked by
// reading it back, and only then renamed over the target, so a failed write never leaves a partial file.
//
// Alpha follows the image library's convention: a file that stores straight (unassociated) alpha, such
// as every PNG, is premultiplied on reading and divided again on writing; a file that stores
// premultiplied alpha, such as OpenEXR, is taken as it is.

#include <memory>
#include <string>
#include <vector>

#include "image_buffer.h"
#include "replacing_file.h"

namespace kv::render {

// How a file stores each channel. Files in any other format are read as float.
enum class Channel_Format { uint8, uint16, half, float32 };

const char* format_name(Channel_Format format); // "uint8", "uint16", "half", "float"
bool format_from_name(const std::string& name, Channel_Format& format);
// The format that holds a host image's values without loss.
Channel_Format format_of(host::Pixel_Depth depth);

// A rectangle in a file's own coordinates: x to the right, y down.
struct File_Window {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// What an input file is and how it is read: a file name, optionally with the part of the file and the
// channels to take ("shot.exr:Z", "shot.exr:R,G,B,A", "shot.exr@depth", "pages.tif@1").
struct Image_Source {
    std::string path;
    std::vector<std::string> channels; // empty: the file's colour and alpha
    bool straight_alpha = false;       // premultiply whatever the file says it stores
    std::string part = {}; // a part's name or number from 0; empty: the first part that holds every
                           // channel named, else the first part
    // The image library's name of the file's format once its content was checked (check_input), or of
    // a file kv-render wrote; empty before.
    std::string format = {};
    bool raw_colour = false; // its colour read as stored (a separated TIFF's inks): as the check found
};

// Checks that `source` names a file of a format kv-render reads, by its content (input_formats.h), and
// sets its format: once a run, before any of the image library's readers opens it. False with `error`
// set ("cannot read 'FILE': ...") where the path is missing, a folder or a device, or the file is
// refused.
bool check_input(Image_Source& source, std::string& error);

// Splits "FILE[@PART][:CH[,CH...]]" into file, part and channel names where the whole text names no
// file (nor does the text before ":").
Image_Source parse_image_source(const std::string& text);

// One part of a file (an OpenEXR part, a TIFF page), at its first level; the image read is the first
// level of one part.
struct File_Part {
    std::string name; // the name the file gives it, or empty
    std::vector<std::string> channel_names;
    int levels = 1; // the resolution levels it holds (a MIP map holds several)
};

struct Image_File_Info {
    std::vector<File_Part> parts; // every part of the file, in its order
    int part = 0;                 // the part read
    int width = 0;                // of the data window
    int height = 0;
    int channels = 0;                       // in the file
    std::vector<std::string> channel_names; // the file's channels, in its order
    // The file channels read as R, G, B and A; no other channel is read. A grey image fills R, G and B
    // from one channel. A is -1 when no channel is read as alpha: the image is then opaque (alpha 1).
    int channel_of[4] = {0, 0, 0, -1};
    bool grey = false;
    int alpha_channel = -1; // the channel the file marks or names as alpha (-1: none), read or not
    std::string format;     // the file format's name, e.g. "png"
    // How the file stores its channels, as the image library names it: "uint8", "int16", "double",
    // "uint10" for 10 bits of uint16.
    std::string stored = "float";
    host::Pixel_Depth depth = host::Pixel_Depth::f32; // the depth the image is held in after reading
    bool premultiplied_on_reading = false;            // straight alpha in the file, multiplied in
    bool matted = false; // colour matted on white beside alpha, read premultiplied (Format_Traits)
    // How its pixels are stored, for what reading them takes (reading_cost): in tiles (0: in rows), the
    // rows the library decodes together (a tile's, an OpenEXR chunk's or a TIFF strip's, no more than
    // the image has but for a tile's; else 1), a pixel of all its channels as stored, and its widest
    // channel's bytes.
    int tile_width = 0;
    int tile_height = 0;
    int chunk_rows = 1;
    long long stored_pixel_bytes = 0;
    int widest_channel_bytes = 1;
    File_Window data;    // the data window
    File_Window display; // the display window
    // A pixel's width over its height, as the image library reports the file's (an OpenEXR's own, a
    // TIFF's or PNG's from its resolution tags); 1 where it reports none, or nothing finite and positive.
    double pixel_aspect = 1;
};

// How messages name a part of a file: "part 'depth'" by its name, else "part 1", "page 1" in a TIFF;
// empty for a part the file does not have.
std::string part_text(const Image_File_Info& info, int part);

// The bytes of an RGBA image of `width` x `height` pixels at `depth`.
long long image_bytes(long long width, long long height, host::Pixel_Depth depth);

// Reads the file's header only (checking its content first where `source` was not checked yet); the run's
// memory plan counts what the image and its reading take from `info` (memory_plan.h). False with `error` set
// when the path is missing, a folder or a device, a named part or channel is absent, or the file is not an
// image of a layout we read.
bool read_image_info(const Image_Source& source, Image_File_Info& info, std::string& error);

// How an input's rows are read, as the run's memory plan chooses (memory_plan.h): bands of `band_rows`
// rows from the top of its data window (whole chunks where the library decodes whole ones), an OpenEXR
// file on `codec_threads` of the codec's threads of its own (0: none, it decodes in the reading thread),
// taking `bytes` at once besides the image.
struct Band_Reading {
    int band_rows = 1;
    int codec_threads = 0;
    int most_threads = 0; // the library's, where the plan took fewer
    long long bytes = 0;
};

// Reads an image into the depth class of its data: 8-bit and 16-bit integers stay, anything else, and
// anything premultiplied here, becomes float. Alpha comes only from a channel the file marks or names as
// alpha (or a named one); a file without one is opaque (alpha 1). Grey files fill R, G and B; one named
// channel is read as grey. Only the channels used are read. Tiled and scanline files alike are read as
// `how` says, straight into the result. Null with `error` set when the file is missing, unreadable,
// truncated or not an image, or when the image library reports damage after any read (some readers fill
// what they could not read and only report it).
std::shared_ptr<host::Image_Buffer> read_image(const Image_Source& source, Image_File_Info& info,
                                               const Band_Reading& how, std::string& error);
// The same, read as a run without a memory limit reads it.
std::shared_ptr<host::Image_Buffer> read_image(const Image_Source& source, Image_File_Info& info,
                                               std::string& error);

// The image `info` describes with its bounds, depth and pixel aspect, but no pixels yet
// (host::Image_Buffer::without_pixels): what read_image will give.
std::shared_ptr<host::Image_Buffer> image_without_pixels(const Image_File_Info& info);

// The file channels read (Image_File_Info::channel_of), each once, in file order.
std::vector<int> channels_read(const Image_File_Info& info);

} // namespace kv::render
