#pragma once
// Depth sampling: the one rule that turns the Depth clip (or a one-channel float depth buffer) into a
// normalised depth t in [0, 1] at an image-plane position; 0 is black, 1 is white. The depth views,
// the focal-distance pick and the blur's depth passes all go through it.
//
// 1. Raw value d: from `depth` when it has pixels, else from `depth_buffer`, else 0 (a channel value
//    that is not finite reads as 0, see finite_read.h). Positions are
//    image-plane pixels (the layers' own x and y are subtracted) and are clamped to the image, so
//    positions outside it repeat the border pixel. Channel 0 is the luminance: for float pixels
//    a * ((r + b + g) / 3) in single precision; for 8- and 16-bit pixels the grey value
//    floor((r + g + b) / 3) premultiplied by alpha and truncated in the pixel's own scale (exactly, in
//    integers), only then divided by the full value. Channel 1 is alpha, 2 red, 3 green, any other
//    value blue. An opaque grey g of an integer image thus gives exactly g / W, and depth level g of
//    an 8-bit image.
// 2. Normalised between the smaller and the larger of the black and white points (0 below, 1 above,
//    0 when the two are equal), then inverted when `depth_invert` differs from "black above white".
// 3. Clamped to [0, 1], a NaN counting as 1; bent by pow(t, curve) when the curve is not 1, and
//    clamped again by the same rule, so that odd curves or points (NaN, infinite, negative) can
//    never give a value outside [0, 1].
//
// The views are taken by value and nothing is allocated: the kernels call this once per pixel from
// every worker at once.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "util/kernel/finite_read.h"
#include "util/kernel/pixel_store.h"
#include "util/pixel/layer.h"
#include "util/pixel/pixel.h"

namespace kv {

// The one-channel float depth buffer a host binding may supply besides the clips.
using Depth_Buffer_Layer = Layer<Pixel_Gray_F32>;

namespace depth_sampling_detail {

template <class L>
bool has_pixels(const L& layer)
{
    return layer.data != nullptr && layer.width() > 0 && layer.height() > 0;
}

// The pixel at image-plane position (x, y), the position clamped to the layer.
template <class L>
const typename L::pixel_type& clamped_pixel(const L& layer, std::int64_t x, std::int64_t y)
{
    const std::int64_t column = std::clamp<std::int64_t>(x - layer.x, 0, layer.width() - 1);
    const std::int64_t row = std::clamp<std::int64_t>(y - layer.y, 0, layer.height() - 1);
    return layer.at(column, row);
}

// A t outside [0, 1] is pinned to it; NaN becomes 1.
inline double clamp_unit(double t)
{
    if (std::isnan(t)) return 1.0;
    return std::clamp(t, 0.0, 1.0);
}

} // namespace depth_sampling_detail

// The channel choice of the effect: no parameter chooses another than the luminance.
inline constexpr std::int32_t depth_channel_luminance = 0;

// The raw depth d of pixel p by the channel choice.
template <class P>
double depth_of_pixel(const P& p, std::int32_t depth_channel)
{
    static_assert(!P::is_gray && P::has_alpha && P::extra_channels == 0, "an RGBA pixel type");
    using T = typename P::value_type;
    if constexpr (std::is_floating_point_v<T>) {
        switch (depth_channel) {
            case 0: return static_cast<double>(p.a() * gray_of(p));
            case 1: return static_cast<double>(p.a());
            case 2: return static_cast<double>(p.r());
            case 3: return static_cast<double>(p.g());
            default: return static_cast<double>(p.b());
        }
    } else {
        // Integer values are divided by the full value (not multiplied by its rounded reciprocal), and
        // the premultiplied grey is truncated exactly, so that every level of an opaque grey image
        // comes back as itself.
        constexpr double white = static_cast<double>(P::white);
        switch (depth_channel) {
            case 0: {
                const auto grey = static_cast<std::uint64_t>(gray_of(p)); // a whole number
                const std::uint64_t v = std::uint64_t{p.a()} * grey / std::uint64_t{P::white};
                return static_cast<double>(v) / white;
            }
            case 1: return static_cast<double>(p.a()) / white;
            case 2: return static_cast<double>(p.r()) / white;
            case 3: return static_cast<double>(p.g()) / white;
            default: return static_cast<double>(p.b()) / white;
        }
    }
}

// Steps 2 and 3: a raw depth to the normalised depth in [0, 1]. black_point and white_point hold
// single-precision values.
inline double normalize_depth(double d, bool depth_invert, float depth_curve, double black_point,
                              double white_point)
{
    using depth_sampling_detail::clamp_unit;
    const double lo = std::min(black_point, white_point);
    const double hi = std::max(black_point, white_point);
    const bool flip = depth_invert != (black_point > white_point);
    double t = 0.0;
    if (d < lo) {
        t = 0.0;
    } else if (d > hi) {
        t = 1.0;
    } else if (hi - lo > 0.0) {
        t = (d - lo) / (hi - lo);
    }
    if (flip) t = 1.0 - t;
    t = clamp_unit(t);
    if (depth_curve != 1.0f) t = clamp_unit(std::pow(t, static_cast<double>(depth_curve)));
    return t;
}

// The normalised depth at image-plane position (x, y); see the top of this file.
template <class P>
double sample_depth(std::int64_t x, std::int64_t y, std::int32_t depth_channel, bool depth_invert,
                    float depth_curve, double black_point, double white_point, Layer<P> depth,
                    Depth_Buffer_Layer depth_buffer)
{
    using namespace depth_sampling_detail;
    double d = 0.0;
    if (has_pixels(depth)) {
        d = depth_of_pixel(finite_pixel(clamped_pixel(depth, x, y)), depth_channel);
    } else if (has_pixels(depth_buffer)) {
        d = static_cast<double>(finite_or_zero(clamped_pixel(depth_buffer, x, y).gray()));
    }
    return normalize_depth(d, depth_invert, depth_curve, black_point, white_point);
}

// The depth level 0 .. 255 of a normalised depth: trunc(255 t), so that only t = 1 reaches 255.
// Any t is safe here: values outside [0, 1] are pinned and NaN counts as 1, as in sample_depth.
inline int depth_level(double t)
{
    return static_cast<int>(depth_sampling_detail::clamp_unit(t) * 255.0);
}

} // namespace kv
