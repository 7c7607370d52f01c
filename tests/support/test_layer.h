#pragma once
// Layers over memory owned by the test, with the traps a kernel must not fall into:
//   - bottom_up: rows stored bottom-up as a host stores them, so the view has a negative stride and
//     row 0 is the last row in memory;
//   - row padding: extra bytes after every row (the stride is wider than the pixels);
//   - canaries: guard bytes before the first and after the last row, and in the row padding;
//     canaries_intact() tells whether anything wrote outside the pixels.
// Pixels start out as canary bytes too (0xC5), never as zeros.
//
//   kv::test::Test_Image<Pixel_Rgba_U8> in(33, 17, {.bottom_up = true, .x = -4, .y = 9});
//   kv::test::fill_random(in.layer(), 1234);
//   ... run a kernel on in.layer() ...
//   EXPECT_TRUE(out.canaries_intact());
//   EXPECT_TRUE(kv::test::same_pixels(out.layer(), expected.layer()));
//
// fill_random draws integer channels over their full range and float channels uniformly in
// [lo, hi) (default [0, 1)); it is deterministic for a seed. same_pixels compares bit for bit
// (so NaNs compare by their bits); near_pixels allows an absolute difference per channel. Both
// report the first differing pixel and compare geometry (width and height) first.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "util/pixel/layer.h"

namespace kv::test {

struct Image_Options {
    bool bottom_up = false;
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t row_padding = 0; // bytes after each row
    std::int64_t canary = 64;     // guard bytes before and after the rows
    bool premultiplied = false;
    float scale_x = 1.0f;
    float scale_y = 1.0f;
    float pixel_aspect = 1.0f;
};

inline constexpr std::uint8_t canary_byte = 0xC5;

template <class P>
class Test_Image {
public:
    Test_Image(std::int64_t width, std::int64_t height, Image_Options options = {})
        : width_(width),
          height_(height),
          options_(options),
          row_bytes_(width * static_cast<std::int64_t>(sizeof(P)) + options.row_padding),
          bytes_(static_cast<std::size_t>(2 * options.canary + row_bytes_ * height), canary_byte)
    {}

    Test_Image(const Test_Image&) = delete;
    Test_Image& operator=(const Test_Image&) = delete;

    // The view over the pixels; negative stride when bottom_up.
    Layer<P> layer() const
    {
        Layer<P> view;
        std::uint8_t* first = const_cast<std::uint8_t*>(bytes_.data()) + options_.canary;
        if (options_.bottom_up) {
            view.data = reinterpret_cast<P*>(first + (height_ > 0 ? (height_ - 1) * row_bytes_ : 0));
            view.stride = -row_bytes_;
        } else {
            view.data = reinterpret_cast<P*>(first);
            view.stride = row_bytes_;
        }
        view.set_dim(width_, height_);
        copy_placement(view, options_);
        return view;
    }

    P& at(std::int64_t i, std::int64_t j) const { return layer().at(i, j); }
    std::int64_t width() const { return width_; }
    std::int64_t height() const { return height_; }

    // Nothing outside the pixels was written.
    bool canaries_intact() const
    {
        const std::int64_t c = options_.canary;
        const auto size = static_cast<std::int64_t>(bytes_.size());
        for (std::int64_t k = 0; k < c; ++k) {
            if (bytes_[static_cast<std::size_t>(k)] != canary_byte ||
                bytes_[static_cast<std::size_t>(size - 1 - k)] != canary_byte) {
                return false;
            }
        }
        const std::int64_t pixels = width_ * static_cast<std::int64_t>(sizeof(P));
        for (std::int64_t j = 0; j < height_; ++j) {
            for (std::int64_t k = pixels; k < row_bytes_; ++k) {
                if (bytes_[static_cast<std::size_t>(c + j * row_bytes_ + k)] != canary_byte) {
                    return false;
                }
            }
        }
        return true;
    }

private:
    std::int64_t width_;
    std::int64_t height_;
    Image_Options options_;
    std::int64_t row_bytes_;
    std::vector<std::uint8_t> bytes_;
};

// Calls f(pixel, i, j) for every pixel of the layer.
template <class P, class F>
void for_each_pixel(const Layer<P>& layer, F&& f)
{
    for (std::int64_t j = 0; j < layer.height(); ++j) {
        for (std::int64_t i = 0; i < layer.width(); ++i) {
            f(layer.at(i, j), i, j);
        }
    }
}

template <class P>
void fill_random(const Layer<P>& layer, std::uint64_t seed, float lo = 0.0f, float hi = 1.0f)
{
    using T = typename P::value_type;
    std::mt19937_64 rng(seed);
    for_each_pixel(layer, [&](P& p, std::int64_t, std::int64_t) {
        for (int c = 0; c < P::channel_count; ++c) {
            if constexpr (std::is_floating_point_v<T>) {
                p.channel(c) = std::uniform_real_distribution<float>(lo, hi)(rng);
            } else {
                p.channel(c) = static_cast<T>(std::uniform_int_distribution<std::uint32_t>(0, P::white)(rng));
            }
        }
    });
}

// A pixel with every channel set to `v`.
template <class P>
P splat(float v)
{
    P p{};
    for (int c = 0; c < P::channel_count; ++c)
        p.channel(c) = static_cast<typename P::value_type>(v);
    return p;
}

// Sets every pixel to `value`.
template <class P>
void fill(const Layer<P>& layer, const P& value)
{
    for_each_pixel(layer, [&](P& p, std::int64_t, std::int64_t) { p = value; });
}

namespace detail {

template <class P>
std::string describe_pixel(const P& p)
{
    std::ostringstream out;
    out << "(";
    for (int c = 0; c < P::channel_count; ++c) {
        out << (c ? ", " : "") << +p.channel(c);
    }
    out << ")";
    return out.str();
}

template <class P, class Same>
::testing::AssertionResult compare_pixels(const Layer<P>& actual, const Layer<P>& expected, Same&& same)
{
    if (actual.width() != expected.width() || actual.height() != expected.height()) {
        return ::testing::AssertionFailure() << "size " << actual.width() << "x" << actual.height()
                                             << ", expected " << expected.width() << "x" << expected.height();
    }
    for (std::int64_t j = 0; j < actual.height(); ++j) {
        for (std::int64_t i = 0; i < actual.width(); ++i) {
            const P& a = actual.at(i, j);
            const P& e = expected.at(i, j);
            for (int c = 0; c < P::channel_count; ++c) {
                if (!same(a.channel(c), e.channel(c))) {
                    return ::testing::AssertionFailure()
                           << "pixel (" << i << ", " << j << ") channel " << c << ": " << describe_pixel(a)
                           << ", expected " << describe_pixel(e);
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace detail

// Bit-for-bit equality of the pixels (padding not compared).
template <class P>
::testing::AssertionResult same_pixels(const Layer<P>& actual, const Layer<P>& expected)
{
    using T = typename P::value_type;
    return detail::compare_pixels(actual, expected,
                                  [](const T& a, const T& b) { return std::memcmp(&a, &b, sizeof(T)) == 0; });
}

// Every channel within `tolerance` (absolute); NaN matches only NaN.
template <class P>
::testing::AssertionResult near_pixels(const Layer<P>& actual, const Layer<P>& expected, double tolerance)
{
    using T = typename P::value_type;
    return detail::compare_pixels(actual, expected, [tolerance](const T& a, const T& b) {
        const double x = static_cast<double>(a);
        const double y = static_cast<double>(b);
        if (std::isnan(x) || std::isnan(y)) {
            return std::isnan(x) && std::isnan(y);
        }
        return std::abs(x - y) <= tolerance;
    });
}

} // namespace kv::test
