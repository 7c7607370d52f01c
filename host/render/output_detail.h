#pragma once
// What planning and writing the output share inside the renderer: which channel types hold which, and
// the layout a file format holds of the one wanted. Only output_plan.cpp and image_write.cpp include it.

#include <OpenImageIO/imageio.h>

#include <string>
#include <vector>

#include "image_write.h"

namespace kv::render {

// A channel format and the bits per sample a file uses of it (a 10-bit DPX holds its samples in uint16).
struct Sample {
    OIIO::TypeDesc type;
    int bits = 0;
};

// The bits a format stores a sample in: 16 for uint16 and half.
int stored_bits(OIIO::TypeDesc type);
// Whether `a` holds every value of `b` between 0 and 1 (10-bit or 8-bit values in half, say).
bool sample_holds(Sample a, Sample b);
// The same for all the bits of both types.
bool type_holds(OIIO::TypeDesc a, OIIO::TypeDesc b);
bool is_integer(OIIO::TypeDesc type);

// Whether the plan's format takes tiles of that size.
bool holds_tiles_of(const Output_Plan& plan, int width, int height);

// Opens a writer on `name`; false, with the writer holding no proxy any more, when it refuses.
bool open_writer(OIIO::ImageOutput& out, const std::string& name, const OIIO::ImageSpec& spec);

// OpenEXR as the image library runs it. A file's chunks hold rows (by its compression: 1 to 256) or a
// tile; for any of a chunk's rows its codec reads or writes the whole chunk of every channel, in a
// buffer of its own for each chunk in flight: two per thread of its own, one where it has none.
int exr_chunk_rows(const std::string& compression); // "dwaa:45" names a level of "dwaa"
// The threads of its own: the library's "exr_threads" (0: one per core; -1: none).
int exr_threads();
// What the codec holds for one open file at `threads` threads of its own: each buffer up to 3.5 times a
// chunk of `chunk_bytes` (the data as stored, its compressed copy and the codec's scratch; measured 2.1
// to 3.4 times for every compression, half and float, reading and writing).
long long exr_codec_bytes(long long chunk_bytes, int threads);

// "R, G, B" or, for many, the first few and how many more.
std::string names_text(const std::vector<std::string>& names);

// Turns the wanted layout (grey or colour, with alpha or not) into one the plan's format holds,
// nothing dropped where another layout holds it all; every change is added to `notes` (nothing lost)
// or `warnings`. False when the format holds no layout of colour at all.
bool hold_layout(const Output_Plan& plan, bool& grey, bool& alpha, std::vector<std::string>& notes,
                 std::vector<std::string>& warnings);

} // namespace kv::render
