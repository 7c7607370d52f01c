// Packed channels of their own types, and exact values; see packed_values.h.
#include "packed_values.h"

#include <OpenImageIO/imageio.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>

#include "output_detail.h"

namespace kv::render {

namespace {

// Reads a T from bytes that may be unaligned: channels are packed with no padding, and memcpy
// avoids the alignment and aliasing rules a pointer cast would break.
template <typename T>
T load(const unsigned char* at)
{
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

template <typename T>
void save(T v, unsigned char* at)
{
    std::memcpy(at, &v, sizeof v);
}

// An integer code's value: over its largest code.
template <typename T>
double integer_value(const unsigned char* at)
{
    // For example, uint8 code 255 gives 1.0 and 128 gives about 0.502. A signed type divides by
    // its largest positive code, so int8 -128 gives about -1.008.
    return static_cast<double>(load<T>(at)) / static_cast<double>(std::numeric_limits<T>::max());
}

// `value` as a code of T: rounded half away from zero, clipped to T's codes (compared in double, where
// the largest 64-bit codes round up, before any conversion that could overflow).
template <typename T>
void store_integer(double value, unsigned char* at)
{
    constexpr T least = std::numeric_limits<T>::min(), most = std::numeric_limits<T>::max();
    // NaN becomes code 0. Adding ±0.5 and then truncating in the cast rounds half away from zero:
    // 0.5 into uint8 gives 127.5 + 0.5 = 128.
    double code = std::isnan(value) ? 0.0 : value * static_cast<double>(most);
    code += code < 0 ? -0.5 : 0.5;
    // The clipping comparisons run in double before the cast. The largest uint64 code rounds to
    // 2^64 as a double, so any code at or above it stores the largest code rather than
    // overflowing. A negative value into an unsigned type stores 0.
    save<T>(code >= static_cast<double>(most)    ? most
            : code <= static_cast<double>(least) ? least
                                                 : static_cast<T>(code),
            at);
}

template <typename T>
std::string code_text(const unsigned char* at)
{
    // uint8_t and int8_t promote to int in to_string, so they print as numbers ("128/255",
    // "-5/127"), not as characters.
    return std::to_string(load<T>(at)) + "/" + std::to_string(std::numeric_limits<T>::max());
}

// Calls `f` with a value of the integer type that `type` names (only its type counts); false where
// `type` names none.
template <typename F>
bool with_integer_type(OIIO::TypeDesc type, F&& f)
{
    // Only the type of the default-constructed argument matters: callers take it by decltype.
    switch (type.basetype) {
        case OIIO::TypeDesc::UINT8: f(std::uint8_t{}); return true;
        case OIIO::TypeDesc::INT8: f(std::int8_t{}); return true;
        case OIIO::TypeDesc::UINT16: f(std::uint16_t{}); return true;
        case OIIO::TypeDesc::INT16: f(std::int16_t{}); return true;
        case OIIO::TypeDesc::UINT32: f(std::uint32_t{}); return true;
        case OIIO::TypeDesc::INT32: f(std::int32_t{}); return true;
        case OIIO::TypeDesc::UINT64: f(std::uint64_t{}); return true;
        case OIIO::TypeDesc::INT64: f(std::int64_t{}); return true;
        default: return false;
    }
}

} // namespace

bool float_holds(OIIO::TypeDesc type)
{
    return type_holds(OIIO::TypeDesc::FLOAT, type);
}

// Offsets are running sums of the channel sizes. For example, {half, float, uint8} gives offsets
// 0, 2 and 6 and a pixel of 7 bytes.
Packed_Channels::Packed_Channels(std::vector<OIIO::TypeDesc> channel_types) : types(std::move(channel_types))
{
    for (const OIIO::TypeDesc& t : types) {
        offsets.push_back(pixel_bytes);
        pixel_bytes += t.size();
    }
}

// Half is widened through the library's conversion; a type that is not listed reads as 0.
double exact_value(const unsigned char* at, OIIO::TypeDesc type)
{
    double value = 0;
    if (with_integer_type(type, [&](auto code) { value = integer_value<decltype(code)>(at); })) return value;
    switch (type.basetype) {
        case OIIO::TypeDesc::HALF: {
            float v = 0;
            OIIO::convert_pixel_values(type, at, OIIO::TypeDesc::FLOAT, &v);
            return v;
        }
        case OIIO::TypeDesc::FLOAT: return load<float>(at);
        case OIIO::TypeDesc::DOUBLE: return load<double>(at);
        default: return 0;
    }
}

// Half is stored by narrowing to float and converting through the library. A type that is not
// listed has its bytes zeroed.
void store_exact(double value, OIIO::TypeDesc type, unsigned char* at)
{
    if (with_integer_type(type, [&](auto code) { store_integer<decltype(code)>(value, at); })) return;
    switch (type.basetype) {
        case OIIO::TypeDesc::HALF: {
            const auto v = static_cast<float>(value);
            OIIO::convert_pixel_values(OIIO::TypeDesc::FLOAT, &v, type, at);
            return;
        }
        case OIIO::TypeDesc::FLOAT: return save(static_cast<float>(value), at);
        case OIIO::TypeDesc::DOUBLE: return save(value, at);
        default: std::memset(at, 0, type.size());
    }
}

// Integers print as a code fraction. Other types print 17 significant digits, enough for any
// double to read back unchanged.
std::string exact_text(const unsigned char* at, OIIO::TypeDesc type)
{
    std::string text;
    if (with_integer_type(type, [&](auto code) { text = code_text<decltype(code)>(at); })) return text;
    std::ostringstream s;
    s.precision(17);
    s << exact_value(at, type);
    return s.str();
}

} // namespace kv::render
