#pragma once
// The Rec. 709 curves over the colour of a run of pixels: red, green and blue of each pixel (the
// value of a grey pixel) go through the array forms of rec709.h (alpha and any extra channel stay as
// they are), in chunks
// gathered on the stack, so a row costs a few vector calls instead of a call per channel. The bits
// are those of the single-value curves.

#include <algorithm>
#include <cstddef>

#include "util/kernel/rec709.h"

namespace kv {

namespace rec709_detail {

inline constexpr std::size_t chunk_pixels = 256;

template <class Pixel, class Curve>
void colour_through(Pixel* pixels, std::size_t count, Curve curve)
{
    constexpr std::size_t k = Pixel::is_gray ? 1 : 3;
    float values[k * chunk_pixels];
    for (std::size_t start = 0; start < count; start += chunk_pixels) {
        const std::size_t n = std::min(chunk_pixels, count - start);
        Pixel* p = pixels + start;
        for (std::size_t i = 0; i < n; ++i) {
            if constexpr (Pixel::is_gray) {
                values[i] = p[i].gray();
            } else {
                values[3 * i] = p[i].r();
                values[3 * i + 1] = p[i].g();
                values[3 * i + 2] = p[i].b();
            }
        }
        curve(values, k * n);
        for (std::size_t i = 0; i < n; ++i) {
            if constexpr (Pixel::is_gray) {
                p[i].gray() = values[i];
            } else {
                p[i].r() = values[3 * i];
                p[i].g() = values[3 * i + 1];
                p[i].b() = values[3 * i + 2];
            }
        }
    }
}

} // namespace rec709_detail

template <class Pixel>
void rec709_colour_to_linear(Pixel* pixels, std::size_t count)
{
    rec709_detail::colour_through(pixels, count, [](float* v, std::size_t n) { rec709_to_linear(v, n); });
}

template <class Pixel>
void rec709_colour_from_linear(Pixel* pixels, std::size_t count)
{
    rec709_detail::colour_through(pixels, count, [](float* v, std::size_t n) { rec709_from_linear(v, n); });
}

} // namespace kv
