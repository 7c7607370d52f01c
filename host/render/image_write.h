#pragma once
// Writing the rendered image as the image tools write a processed file: the output keeps what the
// Source file held, as far as the output's file format holds it, and says every change.
// - Channels: grey stays grey and colour stays colour; alpha is written where the Source has it, or
//   where the effect made one that is not 1 everywhere (said). A grey Source whose render came back
//   with differing R, G and B is written as colour (said). The Source file's other channels (such as Z)
//   are copied through unchanged at the same pixels, 0 outside the Source's data window, at render
//   scale 1 into formats that hold further channels (OpenEXR, TIFF, SGI); elsewhere they are
//   dropped (said).
//   Named Source channels ("shot.exr:R,G,B") are the output's only channels.
// - Channel formats: each channel keeps the Source's format (per channel where the format allows it,
//   as OpenEXR does; else the smallest one that holds them all) and the bits per sample it uses of it
//   (a 10-bit DPX), or the format -d asks for. A format that cannot hold it gets the smallest that
//   holds every value, else the nearest it can (said; a loss is a warning), and every value clipped to
//   an integer format's 0 .. 1 or beyond half's range is counted in a warning.
// - Windows: the Source's display window, with the rendered pixels as the data window within it, where
//   the format holds both; else the display window's pixels alone (written_window).
// - One image: the render of the Source's part read, at its full size; other parts (pages) and
//   smaller resolution levels of the Source are left out (said).
// - Straight alpha: colour is divided by the alpha as the file stores it, and is 0 where that is 0.
// - Metadata: the Source's attributes are carried, except those that describe the data's layout or
//   content (alpha flags, sizes, checksums, chunk counts, texture levels, a format's private layout
//   tags); compression only into a file of the Source's format, tiling wherever the format has tiles
//   and a row of tiles fits the memory left (else scanlines, said). Software and DateTime name this
//   program and the time of writing.
// The plan is made from the headers before any input is read; the render's alpha and colour complete
// it when the file is written, band by band, into the temporary file that replaces the target only
// once the writer has closed and is gone without an error, and the file reads back whole with the values
// handed to the writer, as its encoding keeps them (written_values.h).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image_io.h"

namespace kv::render {

// Why `path` cannot take an output image (a folder, a device, an extension no writer knows, a folder
// that is missing or takes no new files), or empty when it can.
std::string output_problem(const std::string& path);

// One channel of the output file.
struct Output_Channel {
    std::string name;
    int rendered = -1; // 0 .. 3: the render's R, G, B or A (grey: R); -1: kept from the Source file
    int kept = -1;     // the Source file's channel copied through
    std::string type;  // the channel format written: "uint8", "uint16", "half", "float", "uint"...
};

// What the output file is to be, known from the Source file's header and the command line.
struct Output_Plan {
    std::string path;
    std::string format_name; // the writer's, e.g. "openexr"
    bool has_source = false;
    Image_Source source;
    Image_File_Info source_info;
    bool straight = false; // colour divided by alpha in the file
    // The Source's layout, and the one planned for the format: the render may yet add alpha or colour.
    bool source_grey = false;
    bool source_alpha = true;
    bool grey = false;
    bool alpha = true;
    Output_Channel grey_channel;
    Output_Channel colour_channels[3];
    Output_Channel alpha_channel;
    std::vector<Output_Channel> kept;     // the Source file's other channels
    std::vector<std::string> source_inks; // the Source's channels that are inks (ink_channels.h)
    // What the format holds.
    bool holds_alpha = true;
    bool holds_count[5] = {false, true, true, true, true}; // by channel count, 1 .. 4
    bool holds_any_channels = false;
    bool per_channel_formats = false;
    bool holds_tiles = false;
    bool holds_display_window = false; // else the file is the display window's pixels (written_window)
    int bits_per_sample = 0;           // of the one integer channel format of all channels (0: none)
    // An OpenEXR output: the rows of its chunks of scanlines (no more than the Source's), and the
    // Source's tiles it takes where they fit (0: none).
    int exr_chunk_rows = 0;
    int exr_compression_rows = 0; // the rows of a chunk of its compression, however many the Source has
    int tile_width = 0;
    int tile_height = 0;
    std::vector<std::string> notes;    // changes that lose nothing, for standard output
    std::vector<std::string> warnings; // changes that lose something, for standard error
};

struct Output_Request {
    const Image_Source* source = nullptr; // the Source's file; null without one
    std::optional<Channel_Format> asked;  // -d
    Channel_Format without_source = Channel_Format::float32;
    bool straight_alpha = false; // --unpremultiplied: colour divided by alpha whatever the format
    double scale = 1;
};

// Plans the output from the headers (the Source's is opened, not read). False with `error` when the
// format can hold no layout of the output's colour, or the Source cannot be opened (`source_failed`:
// its reading reports that).
bool plan_output(const std::string& path, const Output_Request& request, Output_Plan& plan,
                 bool& source_failed, std::string& error);

// What a write said and did.
struct Write_Report {
    std::vector<Output_Channel> channels; // as written
    std::vector<std::string> notes;
    std::vector<std::string> warnings;
};

// How write_image writes a file (chosen by the run's memory plan: memory_plan.h): the rows it fills and
// hands to the writer at once, the Source's tiles where the format takes them and a row of them fits,
// the rows of the Source's kept channels read at once, the rows the written file is read back in, and
// OpenEXR's threads for the output, the kept channels' reading and the reading back (each holds chunks
// of the file).
struct Write_Bands {
    int rows = 1;       // a band's rows: whole rows of tiles
    int tile_width = 0; // the Source's tiles taken (0: scanlines)
    int tile_height = 0;
    bool tiles_too_large = false;  // the Source's tiles would be taken, but a row of them does not fit
    int kept_rows = 1;             // the Source's kept channels' band
    long long kept_bytes = 0;      // what reading them takes at once
    int read_back_rows = 1;        // the written file's band when it is read back
    bool exr_codec = false;        // the output or the kept channels' reading runs OpenEXR's codec
    int codec_threads = 0;         // its threads of its own (0: none, one chunk each)
    int most_threads = 0;          // the library's, before the memory lowered them
    long long bytes = 0;           // the most writing holds at once: encoding, or reading back
    long long read_back_bytes = 0; // what reading the written file back and comparing it holds
};

// Writes `image` into `file` (created for the target) as `plan` and `bands` say, its bounds as the data
// window within `display` (empty: the image's own bounds as the whole frame). False with `error` naming
// the cause; the target is then as it was.
bool write_image(Replacing_File& file, const Output_Plan& plan, const host::Image_Buffer& image,
                 const File_Window& display, const Write_Bands& bands, Write_Report& report,
                 std::string& error);

// The pixels of the file write_image writes, in the file's coordinates, for the render's pixels at
// `rendered` within `display` (empty: none): those, or where the format holds no display window of its
// own, the display window's, as the image tools write them: the rendered pixels placed in it, black
// and transparent where nothing was rendered, and those beyond it left out (said).
File_Window written_window(const Output_Plan& plan, const File_Window& rendered, const File_Window& display);

// The output's channels in the file's order for a layout of the render (the plan's, or with alpha or
// colour the render added): grey or R, G, B, then alpha, then the Source's kept channels.
std::vector<Output_Channel> output_channels(const Output_Plan& plan, bool grey, bool alpha);

// "R, G, B" or, for many, the first few and how many more.
std::string channel_names_text(const std::vector<Output_Channel>& channels);

// For tests of the written file's check: `hook` is called with the temporary file's path once the file
// is encoded, before it is read back (null: nothing is called, as in every run of the program).
void set_encoded_file_hook(std::function<void(const std::string&)> hook);

// Writes `image` to `path` as RGBA in its own depth's channel format with its bounds as the whole
// frame, alpha following the format's convention (with `straight_alpha`, colour is divided by alpha
// whatever the format stores): a file kv-render reads back as the same image. False with `error` set
// on failure; the target is then as it was.
bool write_image(const std::string& path, const host::Image_Buffer& image, bool straight_alpha,
                 std::string& error);

} // namespace kv::render
