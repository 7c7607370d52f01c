#pragma once
// What planning and writing the output share inside the renderer: which channel types hold which, and
// the layout a file format holds of the one wanted. Only the output's planning and writing include it.

#include <OpenImageIO/imageio.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "image_file_detail.h"
#include "image_write.h"

namespace kv::render {

// A channel format and the bits per sample a file uses of it (a 10-bit DPX holds its samples in uint16).
struct Sample {
    OIIO::TypeDesc type;
    int bits = 0;
};

// Output channels, each with a sample.
using Channel_Samples = std::vector<std::pair<Output_Channel*, Sample>>;

// Samples in the image library's float convention: unsigned integers hold 0 .. 1, signed ones -1 .. 1
// (their highest bit the sign), floating point any value (channel_samples.cpp).

// Significant bits a sample holds of a value within its range: a 10-bit sample's 10, int16's 15, half's
// 11.
int significant_bits(Sample s);
// Whether `a` holds every value of `b` (10-bit or 8-bit values in half, int16 in float; no signed
// values in an unsigned format).
bool sample_holds(Sample a, Sample b);
// The same for all the bits of both types.
bool type_holds(OIIO::TypeDesc a, OIIO::TypeDesc b);
// Whether `a`, which like `b` does not hold `wanted`, keeps more of it: its range (negative values,
// values beyond 1) first, then its precision; the smaller of two that keep as much.
bool nearer(Sample a, Sample b, Sample wanted);
// "uint16", or "10-bit" for fewer bits than the format's own.
std::string sample_text(Sample s);
// The smallest sample that holds every one of `wanted`, with the bits they use of it; float where none
// does, double only for double.
Sample common_sample(const std::vector<Sample>& wanted);
// What writing `from` as `to` keeps or loses, said after "... is written as TO": ", which holds every
// int16 value", ", with less precision" ...; `loss` when it holds less.
struct Sample_Change {
    std::string text;
    bool loss = false;
};
Sample_Change sample_change(Sample from, Sample to);
// The samples a writer is asked for in turn for `wanted`: the wanted one, those that may hold it, and
// the common ones.
std::vector<Sample> candidate_samples(Sample wanted);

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
