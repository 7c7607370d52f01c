// The blur margin and the scaled soften on their own: defined results for sources without an image,
// unusable render scales and unbounded soften values.
#include <gtest/gtest.h>

#include <limits>

#include "plugins/nebulite/nebulite_margin.h"

namespace kv {
namespace {

// Infinite and NaN inputs check that bad scales, extents and soften values still map to defined
// results.
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Only size and scale are set; every other field of the description keeps its default.
Layer_Description source(std::int64_t width, std::int64_t height, float sx, float sy)
{
    Layer_Description d;
    d.width = width;
    d.height = height;
    d.scale_x = sx;
    d.scale_y = sy;
    return d;
}

TEST(Nebulite_Margin, ScaledSoften)
{
    struct Case {
        const char* what;
        Layer_Description source;
        float radius, soften, expected;
    };
    // With radius 100 and soften 50, full and half scale expect the same 200/3000 x 100 (about
    // 6.667). An empty image or an unusable scale gives 0. Infinite soften stays infinite unless
    // the radius is 0.
    const Case cases[] = {
        {"1920 x 1080", source(1920, 1080, 1, 1), 100, 50, 200.0f / 3000.0f * 100.0f},
        {"half scale counts full-resolution pixels", source(960, 540, 0.5f, 0.5f), 100, 50,
         200.0f / 3000.0f * 100.0f},
        {"no image", source(0, 0, 1, 1), 100, 50, 0},
        {"scale 0", source(1920, 1080, 0, 0), 100, 50, 0},
        {"negative scale", source(1920, 1080, -1, 1), 100, 50, 0},
        {"NaN scale", source(1920, 1080, nan, 1), 100, 50, 0},
        {"infinite scale", source(1920, 1080, inf, inf), 100, 50, 0},
        {"infinite soften", source(1920, 1080, 1, 1), 100, inf, inf},
        {"infinite soften, radius 0", source(1920, 1080, 1, 1), 0, inf, 0},
    };
    // EXPECT_EQ compares floats exactly, so each expected value must come out bit for bit.
    for (const Case& c : cases)
        EXPECT_EQ(scaled_soften(c.source, c.radius, c.soften), c.expected) << c.what;
}

TEST(Nebulite_Margin, RoundsUpAndStaysInRange)
{
    struct Case {
        float scale, extent;
        std::int64_t expected;
    };
    // Extents round up after scaling: 10.2 at scale 0.5 is 5.1, which gives 6. Zero, NaN or
    // negative inputs give 0, and infinite or huge products are capped at 1000000.
    const Case cases[] = {
        {1, 0, 0},          {1, 10, 10},       {0.5f, 10, 5},      {1, 10.2f, 11}, {0.5f, 10.2f, 6},
        {1, 106.666f, 107}, {0, 10, 0},        {nan, 10, 0},       {1, nan, 0},    {1, -5, 0},
        {1, inf, 1000000},  {inf, 1, 1000000}, {1, 2e6f, 1000000},
    };
    // Prints scale and extent to name the failing case.
    for (const Case& c : cases)
        EXPECT_EQ(blur_margin(c.scale, c.extent), c.expected) << c.scale << " x " << c.extent;
}

} // namespace
} // namespace kv
