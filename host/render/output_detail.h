#pragma once
// What planning and writing the output share inside the renderer: which channel types hold which, and
// the layout a file format holds of the one wanted. Only the output's planning and writing include it.

#include <OpenImageIO/imageio.h>

#include <optional>
#include <string>
#include <utility>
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
// Output channels, each with a sample.
using Channel_Samples = std::vector<std::pair<Output_Channel*, Sample>>;

// Whether `a` holds every value of `b` between 0 and 1 (10-bit or 8-bit values in half, say).
bool sample_holds(Sample a, Sample b);
// The same for all the bits of both types.
bool type_holds(OIIO::TypeDesc a, OIIO::TypeDesc b);
bool is_integer(OIIO::TypeDesc type);

// Whether the plan's format takes tiles of that size.
bool holds_tiles_of(const Output_Plan& plan, int width, int height);

// Opens a writer on `name`; false, with the writer holding no proxy any more, when it refuses.
bool open_writer(OIIO::ImageOutput& out, const std::string& name, const OIIO::ImageSpec& spec);

// "R, G, B" or, for many, the first few and how many more.
std::string names_text(const std::vector<std::string>& names);

// What a writer wrote: its channel format, and whether the file holds the channels, alpha and values
// asked, as its reader reads them.
struct Written {
    Sample sample;
    bool layout_kept = true;
    bool values_kept = true;
};

// What the writer for `target` writes when asked for `wanted` in a small image of `channels` channels:
// the image is encoded in memory and read back, since a writer's header does not say which bits per
// sample or which channels it kept, nor whether its reader reads the values back (a 16-bit PPM file
// does not). Nothing when the writer cannot be asked or refuses the request.
std::optional<Written> written_sample(const std::string& target, int channels, bool alpha, Sample wanted);

// Sets each channel's written type, the nearest the plan's writer takes to its wanted one, saying every
// change in the plan's notes or warnings; the bits per sample of a format shared by all channels go to
// `plan.bits_per_sample`.
void choose_types(Output_Plan& plan, const Channel_Samples& wanted);

// Turns the wanted layout (grey or colour, with alpha or not) into one the plan's format holds,
// nothing dropped where another layout holds it all; every change is added to `notes` (nothing lost)
// or `warnings`. False when the format holds no layout of colour at all.
bool hold_layout(const Output_Plan& plan, bool& grey, bool& alpha, std::vector<std::string>& notes,
                 std::vector<std::string>& warnings);

} // namespace kv::render
