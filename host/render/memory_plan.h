#pragma once
// The image memory of a run of kv-render (--max-image-memory), planned once before any pixel is read,
// from the file headers, the output plan and the plug-in's region of definition: reading and writing
// then do as it says (Band_Reading, Write_Bands), and a run that does not fit is refused before it reads.
//
// What a run holds, at each of the moments its peak may come, which must all stay within the limit:
// - while an input is read, in command-line order: the inputs before it as read, the input, and what
//   reading it takes at once besides its image (a band of rows, the image library's copy of it and what
//   the library decodes at once: reading_cost), given back once the input is read;
// - once every input is read: each input as read and its copy at the processing depth (made when the
//   plug-in fetches it; both held until the run ends), and the output at the processing depth;
// - while the output is written, besides those: a band of the output's rows as handed (float, a kept
//   channel that float does not hold in its own type: band_writer.h) and the image library's copies of
//   it, a band of the Source's other channels read beside it in their own types and a row of them as
//   handed, OpenEXR's buffers for the writer and for that reading; and afterwards, reading the written
//   file back to check it, beside a row of the values handed made again (with the Source's other
//   channels read anew) to compare it with.
// For each, the plan takes bands of about band_target_bytes in whole chunks, and OpenEXR's threads of
// its own (each holds chunks of the file) as many as fit, down to none; the output takes the Source's
// tiles where a row of them fits. Writing is planned for the largest layout the output's format holds
// of the render (alpha or colour the render may add), so that it never takes more than planned.

#include <string>
#include <utility>
#include <vector>

#include "image_io.h"
#include "image_write.h"

namespace kv::render {

// What a band of rows aims to take, and the most rows it has: reading and writing hand the image
// library bands of this size.
inline constexpr long long band_target_bytes = 4LL << 20;
inline constexpr int most_band_rows = 256;

// No limit, for files written and read outside a run.
inline constexpr long long unlimited_memory = 1LL << 62;

// Rows of `row_bytes` each in a band: about band_target_bytes (no more than `room`), 1 to most_band_rows,
// in whole chunks of `chunk_rows` (at least one chunk).
int band_rows(long long row_bytes, int chunk_rows, long long room = band_target_bytes);

// How `info` is read by a run without a memory limit: on the library's OpenEXR threads.
Band_Reading unlimited_reading(const Image_File_Info& info);

// How write_image writes a file of `width` x `height` pixels of the layouts `plan` holds within `memory`
// bytes, from the plan alone (Write_Bands): its bytes are the most of it that `memory` holds.
Write_Bands plan_write_bands(const Output_Plan& plan, int width, int height, long long memory);

// What the run is, from the headers and the plug-in's region of definition.
struct Memory_Request {
    long long limit = 0;
    host::Pixel_Depth processing = host::Pixel_Depth::f32;
    // Each input's file and header, in reading order.
    std::vector<std::pair<std::string, const Image_File_Info*>> inputs;
    const Output_Plan* output = nullptr;
    long long output_width = 0; // the output image, the render's pixels
    long long output_height = 0;
    int written_width = 0; // the output file's pixels (written_window)
    int written_height = 0;
};

struct Memory_Plan {
    std::vector<Band_Reading> inputs; // as the request's
    Write_Bands writing;
    long long peak = 0; // the most the run holds at once
};

// Plans `request` into `plan`. Empty when it fits the limit, else why not, naming what needs how much:
// "cannot read 'FILE': its WxH pixels need ...", "cannot render: the output's WxH pixels ...",
// "cannot write 'FILE': ...".
std::string plan_memory(const Memory_Request& request, Memory_Plan& plan);

} // namespace kv::render
