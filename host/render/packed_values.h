#pragma once
// Rows of channels packed pixel by pixel, each channel in a type of its own, and the values float does
// not hold (32-bit integers, double), which the Source's kept channels keep in their own types on their
// way into the output: read, converted and told through double, which holds every value of every channel
// type but the 64-bit integers (those are held exactly only where a channel is copied in its own type).
// Values follow the image library's float convention: an unsigned integer is its code over its largest
// code, a signed one its code over its largest positive code; into an integer a value is rounded half
// away from zero and clipped to the type's codes, as the library converts it. Only the renderer's
// writing includes it.

#include <OpenImageIO/typedesc.h>

#include <cstddef>
#include <string>
#include <vector>

namespace kv::render {

// Whether float holds every value of `type`: all but 32- and 64-bit integers and double.
bool float_holds(OIIO::TypeDesc type);

// A pixel of channels packed in order, each in its type, with no padding.
struct Packed_Channels {
    std::vector<OIIO::TypeDesc> types;
    std::vector<size_t> offsets; // of each channel within the pixel
    size_t pixel_bytes = 0;

    Packed_Channels() = default;
    explicit Packed_Channels(std::vector<OIIO::TypeDesc> channel_types);
};

// The value stored at `at` as `type`.
double exact_value(const unsigned char* at, OIIO::TypeDesc type);

// Stores `value` at `at` as `type` holds it; NaN is 0 in an integer type.
void store_exact(double value, OIIO::TypeDesc type, unsigned char* at);

// The value stored at `at` as `type`, told apart from every other: an integer's code over its largest
// ("2863311530/4294967295"), a floating-point value in 17 digits.
std::string exact_text(const unsigned char* at, OIIO::TypeDesc type);

} // namespace kv::render
