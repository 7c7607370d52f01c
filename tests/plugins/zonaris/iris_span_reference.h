#pragma once
// Brute-force views of an iris span table for the Zonaris tests: the table expanded into one value
// per pixel (the running sum of the steps, as the tile passes spread it), and the values an image
// should give, written from the rule: along each row the value follows the image wherever it moves
// by more than 0.002 from the value kept so far, and is 0 outside the row and right of the row's
// last pixel that is not 0.

#include <cmath>
#include <cstdint>
#include <vector>

#include "util/kernel/lens_information.h"
#include "util/pixel/layer.h"
#include "util/pixel/pixel.h"

namespace kv::test {

// Row-major grey image with its view.
struct Grey_Image {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<Pixel_Gray_F32> pixels;

    Grey_Image(std::int64_t w, std::int64_t h) : width(w), height(h), pixels(static_cast<size_t>(w * h)) {}

    float& at(std::int64_t x, std::int64_t y) { return pixels[static_cast<size_t>(y * width + x)].gray(); }

    Layer<Pixel_Gray_F32> layer()
    {
        Layer<Pixel_Gray_F32> view;
        view.data = pixels.data();
        view.stride = width * std::int64_t(sizeof(Pixel_Gray_F32));
        view.set_dim(width, height);
        return view;
    }

    // Pixel (x, y) takes the share of 8 x 8 sub-samples at which inside(px, py) holds, with
    // (px, py) relative to the centre (width / 2, height / 2).
    template <class Inside>
    static Grey_Image rasterise(std::int64_t w, std::int64_t h, Inside inside)
    {
        Grey_Image image(w, h);
        for (std::int64_t y = 0; y < h; ++y) {
            for (std::int64_t x = 0; x < w; ++x) {
                int hits = 0;
                for (int sy = 0; sy < 8; ++sy) {
                    for (int sx = 0; sx < 8; ++sx) {
                        const double px = double(x - w / 2) + (sx + 0.5) / 8.0 - 0.5;
                        const double py = double(y - h / 2) + (sy + 0.5) / 8.0 - 0.5;
                        hits += inside(px, py) ? 1 : 0;
                    }
                }
                image.at(x, y) = float(hits) / 64.0f;
            }
        }
        return image;
    }
};

// Per pixel of a W x H image, the value the table spreads there: rows by table index, columns
// from -W / 2. Records past the row (the closing column) are not pixels of the image.
inline std::vector<double> expand_table(const LensInformation& lens, std::int64_t W, std::int64_t H)
{
    std::vector<double> values(static_cast<size_t>(W * H), 0.0);
    for (std::int64_t i = 0; i < H; ++i) {
        const std::uint32_t first = lens.first_span[i];
        const std::uint32_t count = lens.span_count[i];
        double v = 0.0;
        for (std::uint32_t s = first; s < first + count; ++s) {
            v += double(lens.spans[s].step);
            const std::int64_t from = lens.spans[s].x + W / 2;
            const std::int64_t to = s + 1 < first + count ? lens.spans[s + 1].x + W / 2 : W;
            for (std::int64_t j = from; j < to && j < W; ++j) {
                if (j >= 0) values[static_cast<size_t>(i * W + j)] = v;
            }
        }
    }
    return values;
}

inline std::vector<double> kept_values(Grey_Image& image)
{
    std::vector<double> values(static_cast<size_t>(image.width * image.height), 0.0);
    for (std::int64_t y = 0; y < image.height; ++y) {
        float kept = 0.0f;
        std::int64_t last_drawn = -1;
        for (std::int64_t x = 0; x < image.width; ++x) {
            if (image.at(x, y) != 0.0f) last_drawn = x;
        }
        for (std::int64_t x = 0; x <= last_drawn; ++x) {
            const float h = image.at(x, y);
            if (double(std::fabs(kept - h)) > 0.002) kept = h;
            values[static_cast<size_t>(y * image.width + x)] = kept;
        }
    }
    return values;
}

} // namespace kv::test
