#pragma once
// Filling the output file's rows, a band at a time, and handing them to the image library's writer:
// the render's colour and alpha (colour divided by alpha where the file stores it straight), the Source
// file's kept channels beside them, and a count of the values the channels' formats cannot hold. Only the
// renderer's writing includes it.

#include <OpenImageIO/imageio.h>

#include <memory>
#include <string>
#include <vector>

#include "image_write.h"
#include "packed_values.h"
#include "write_steps.h"

namespace kv::render {

// Counts the values a channel type cannot hold, past half a step: beyond 0 .. 1 in an unsigned integer
// type, beyond its lowest and highest values in a signed one (-128/127 .. 1 in int8), beyond the largest
// finite half.
struct Range_Count {
    long long above = 0, below = 0;
    float highest = 0, lowest = 0;
    double least = 0; // the lowest value an integer type holds
    // Counts `v` by what the type holds, and notes `shown` as the value written.
    void add(float v, float shown, OIIO::TypeDesc type);
};

// The Source file's kept channels, read in their own types a band of rows at a time (as the reading
// side reads, through read_rows) as the output asks for its rows top-down, and handed on a row at a time
// in the types asked of each: float (as the library converts it), or the channel's written type where
// float does not hold that (a uint32 id, a double), which gets its every value (packed_values.h).
class Kept_Rows {
public:
    // `types`: each kept channel's as handed, in the plan's order; `premultiplied`: the channels
    // multiplied by the Source's alpha where that is straight, as its colour is; read `band_rows` at a
    // time, taking `reading_bytes` at once.
    bool open(const Output_Plan& plan, const std::vector<OIIO::TypeDesc>& types, bool premultiplied,
              int band_rows, long long reading_bytes, std::string& error);
    int x() const { return in_->spec().x; }
    int width() const { return in_->spec().width; }
    // The kept channels of file row `y` as handed, packed; null where the Source has no such row; null
    // with `error` set where they cannot be read.
    const unsigned char* row(int y, std::string& error);
    // Closes the Source, giving back what its decoding freed.
    void close();

private:
    void hand_row(const unsigned char* read);

    std::unique_ptr<OIIO::ImageInput> in_;
    std::vector<int> channels_; // the kept ones, and the alpha that premultiplies them
    Packed_Channels read_;      // their types as the Source stores them
    Packed_Channels handed_;    // the kept ones as handed
    size_t kept_ = 0;
    int band_ = 1;
    int first_ = 0;
    int count_ = 0;
    int handed_y_ = 0; // the row in row_ (none where count_ is 0)
    long long reading_bytes_ = 0;
    std::vector<unsigned char> rows_; // the band as read
    std::vector<float> row_;          // a row as handed
    std::vector<float> alpha_;        // its alpha as float, for the channels handed as float
};

class Band_Writer {
public:
    Band_Writer(const Output_Plan& plan, const host::Image_Buffer& image, const Placement& place,
                const Found_Layout& layout);

    // Takes the memory for a band of `rows` rows; false where there is none.
    bool reserve(int rows);
    // Opens the Source for its kept channels, read as `bands` says (after OpenEXR's threads are set).
    bool open_kept(const Write_Bands& bands, std::string& error);
    // Opens `out` on `name` for `spec` and writes every band, then closes it. False with `error` set
    // where the cause is known here, else empty (the writer's own message says it).
    bool encode(OIIO::ImageOutput& out, const std::string& name, const OIIO::ImageSpec& spec,
                std::string& error);
    // How a row's pixels are handed: the render's channels as float, then the kept ones, as float or
    // where float does not hold their written type in that type. A pixel takes whole floats.
    const Packed_Channels& handed() const { return handed_; }
    // The row handed for file row `fy`, made again from the render and the Source's kept channels
    // (opened again after close) for the written file's check, without counting its values again; null
    // with `error` set where the kept channels cannot be read.
    const float* handed_row(int fy, std::string& error);
    // Gives back the band and closes the Source.
    void close();

    const Range_Count& clipped() const { return clipped_; }               // in unsigned integer channels
    const Range_Count& clipped_signed() const { return clipped_signed_; } // in signed integer channels
    const Range_Count& beyond_half() const { return beyond_half_; }       // in half channels
    const Range_Count& below_zero() const { return below_zero_; }         // in shared-exponent channels

private:
    bool fill_row(int r, int fy, std::string& error);
    void fill_pixel(float* px, int x, float* v, const unsigned char* kept_row);
    bool take_native(const OIIO::ImageSpec& spec, std::string& error);
    void to_native(int r);
    bool write_band(OIIO::ImageOutput& out, const OIIO::ImageSpec& spec, int first, int count);

    const Output_Plan& plan_;
    const host::Image_Buffer& image_;
    const Placement& place_;
    const Found_Layout& layout_;
    const int width_, height_, channels_;
    const bool straight_; // colour divided by the alpha the file holds
    std::vector<OIIO::TypeDesc> types_;
    const OIIO::TypeDesc alpha_type_;
    Packed_Channels handed_;
    size_t units_ = 0;       // the floats of a pixel as handed
    bool own_types_ = false; // a kept channel is handed in its own type
    int band_ = 1;
    std::vector<float> rows_; // the band as handed; with own types, a row of it
    // With own types, the band as the writer stores it (each channel in its type), which it is handed.
    Packed_Channels native_;
    OIIO::TypeDesc native_format_; // the one type of all its channels, else UNKNOWN ("native")
    std::vector<unsigned char> native_rows_;
    std::vector<float> held_alpha_; // a row's alpha as the file holds it
    std::vector<unsigned char> scratch_;
    Kept_Rows kept_;
    const bool no_negatives_; // the file's channels share an exponent and hold no negative values
    Range_Count clipped_, clipped_signed_, beyond_half_, below_zero_;
    bool counting_ = true; // the values the formats cannot hold, while encoding
};

} // namespace kv::render
