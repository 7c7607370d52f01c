#pragma once
// The one place for storing float results into channels and for the grey/colour conversions.
// Integer channels are processed as their integer values in single-precision float (not divided by
// the full value); a change of range is an explicit factor applied by the caller.
//
//   store_rounded<T, Full>(v)    round half up and clamp into 0 .. Full (integer T); NaN stores 0,
//                                +inf Full, -inf 0. Float T stores v unchanged.
//   store_truncated<T, Full>(v)  truncate toward zero and clamp into 0 .. Full (integer T); NaN
//                                stores 0. Float T stores v unchanged.
//   store_truncated_channel_double<P>(v)  the same for a double v, truncated in double.
//   gray_from_rgb(r, g, b)       float channels: ((r + b) + g) / 3 in single precision.
//   gray_from_rgb_int(r, g, b)   integer channels: the truncated quotient (r + g + b) / 3, as float.
//   gray_of(pixel)               grey of any RGB pixel type, by the rule for its channel type.
//   rgba_from_gray(g)            colour from grey: (g, g, g, 1).
//   premultiply(pixel, alpha_too)  colour times alpha (alpha times itself as well with alpha_too):
//                                float channels the plain product; integer channels alpha as a
//                                fraction of the full value, each product truncated.
// Full defaults to the largest value of T, which is the full value of the 8- and 16-bit pixels.

#include <array>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace kv {

// The full value of a channel type: its largest value for integers, 1 for floats.
template <class T>
constexpr std::int64_t full_value()
{
    if constexpr (std::is_integral_v<T>) {
        return static_cast<std::int64_t>(std::numeric_limits<T>::max());
    } else {
        return 1;
    }
}

template <class T, std::int64_t Full = full_value<T>()>
inline T store_rounded(float value)
{
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(value);
    } else {
        // Selects rather than branches, so rows of stores vectorise; NaN fails v >= 0 and stores 0.
        const float v = value + 0.5f;
        const float full = static_cast<float>(Full);
        const float clamped = v >= 0.0f ? (v < full ? v : full) : 0.0f;
        return static_cast<T>(clamped);
    }
}

template <class T, std::int64_t Full = full_value<T>()>
inline T store_truncated(float value)
{
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(value);
    } else {
        if (!(value > 0.0f)) { // zero, negative or NaN
            return T(0);
        }
        if (value >= static_cast<float>(Full)) {
            return static_cast<T>(Full);
        }
        return static_cast<T>(value);
    }
}

// Stores into a channel of pixel type P (its value type and full value).
template <class P>
inline typename P::value_type store_rounded_channel(float value)
{
    using T = typename P::value_type;
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(value);
    } else {
        return store_rounded<T, static_cast<std::int64_t>(P::white)>(value);
    }
}

template <class P>
inline typename P::value_type store_truncated_channel(float value)
{
    using T = typename P::value_type;
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(value);
    } else {
        return store_truncated<T, static_cast<std::int64_t>(P::white)>(value);
    }
}

// Truncating store of a value computed in double precision (truncated in double, not first
// rounded to float), clamped into 0 .. full for integer channels; NaN stores 0.
template <class P>
inline typename P::value_type store_truncated_channel_double(double value)
{
    using T = typename P::value_type;
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(value);
    } else {
        if (!(value > 0.0)) {
            return T(0);
        }
        if (value >= static_cast<double>(P::white)) {
            return P::white;
        }
        return static_cast<T>(value);
    }
}

inline float gray_from_rgb(float r, float g, float b)
{
    return ((r + b) + g) / 3.0f;
}

inline float gray_from_rgb_int(std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    return static_cast<float>((r + g + b) / 3u);
}

template <class P>
inline float gray_of(const P& pixel)
{
    using T = typename P::value_type;
    if constexpr (std::is_floating_point_v<T>) {
        return gray_from_rgb(static_cast<float>(pixel.r()), static_cast<float>(pixel.g()),
                             static_cast<float>(pixel.b()));
    } else {
        return gray_from_rgb_int(pixel.r(), pixel.g(), pixel.b());
    }
}

inline std::array<float, 4> rgba_from_gray(float g)
{
    return {g, g, g, 1.0f};
}

template <class P>
inline P premultiply(const P& p, bool alpha_too = false)
{
    using T = typename P::value_type;
    P out = p;
    if constexpr (std::is_floating_point_v<T>) {
        const T a = p.a();
        out.r() = p.r() * a;
        out.g() = p.g() * a;
        out.b() = p.b() * a;
        if (alpha_too) out.a() = a * a;
    } else {
        // The products lie in 0 .. full (alpha at most full): the store only truncates.
        const float a = static_cast<float>(p.a()) / static_cast<float>(P::white);
        out.r() = store_truncated_channel<P>(static_cast<float>(p.r()) * a);
        out.g() = store_truncated_channel<P>(static_cast<float>(p.g()) * a);
        out.b() = store_truncated_channel<P>(static_cast<float>(p.b()) * a);
        if (alpha_too) out.a() = store_truncated_channel<P>(static_cast<float>(p.a()) * a);
    }
    return out;
}

} // namespace kv
