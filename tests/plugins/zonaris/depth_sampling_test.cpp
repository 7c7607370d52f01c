// Depth sampling: the raw value of each channel and pixel type, normalisation between the black and
// white points, inversion, the curve, clamped addressing, the depth buffer fall-back, and the
// guarantee that nothing outside [0, 1] leaves it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "plugins/zonaris/depth_sampling.h"
#include "support/test_layer.h"
#include "test_pixels.h"

namespace kv {
namespace {

using test::make_pixel;

// Non-finite inputs, used below for raw values, points and curves.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Where the sample comes from. None passes an empty depth image and an empty buffer. Buffer passes
// a float grey buffer with an empty depth image. The rest pass a one-pixel depth image of that
// pixel type.
enum class Source { none, f32, u16, u8, buffer };

// Black 0, white 1, no invert, curve 1, luminance.
struct Settings {
    std::int32_t channel = 0;
    bool invert = false;
    float curve = 1.0f;
    double black = 0.0;
    double white = 1.0;
};

// One row of the table: the pixel that is sampled, the settings, and the value sample_depth must
// return within 1e-7.
struct Case {
    std::string name;
    Source source;
    double r, g, b, a; // in the pixel type's own scale; r alone for the buffer
    Settings settings;
    double expected;
};

// The one pixel sits at (3, -2) in a bottom-up image and is sampled at exactly that position, so
// the image's origin must be honoured. The buffer argument is left empty.
template <class P>
double sample_one(const Case& c)
{
    test::Test_Image<P> depth(1, 1, {.bottom_up = true, .x = 3, .y = -2});
    depth.at(0, 0) = make_pixel<P>(c.r, c.g, c.b, c.a);
    const Settings& s = c.settings;
    return sample_depth<P>(3, -2, s.channel, s.invert, s.curve, s.black, s.white, depth.layer(), {});
}

double sample_case(const Case& c)
{
    const Settings& s = c.settings;
    switch (c.source) {
        case Source::f32: return sample_one<Pixel_Rgba_F32>(c);
        case Source::u16: return sample_one<Pixel_Rgba_U16>(c);
        case Source::u8: return sample_one<Pixel_Rgba_U8>(c);
        // The depth image is empty, so the buffer at (7, 8) is read. The Pixel_Rgba_U8 argument
        // only names the type of that empty layer.
        case Source::buffer: {
            test::Test_Image<Pixel_Gray_F32> buffer(1, 1, {.x = 7, .y = 8});
            buffer.at(0, 0).gray() = static_cast<float>(c.r);
            return sample_depth<Pixel_Rgba_U8>(7, 8, s.channel, s.invert, s.curve, s.black, s.white, {},
                                               buffer.layer());
        }
        case Source::none: break;
    }
    // With both sources empty, the raw depth reads as 0, and the settings then map it: 0 by
    // default, 1 when inverted.
    return sample_depth<Pixel_Rgba_F32>(0, 0, s.channel, s.invert, s.curve, s.black, s.white, {}, {});
}

TEST(Sample_Depth, cases)
{
    const Settings defaults;
    Settings invert;
    invert.invert = true;
    auto channel = [](std::int32_t k) {
        Settings s;
        s.channel = k;
        return s;
    };
    // Normalisation is (v - black) / (white - black), clamped to [0, 1]. So 0.5 between 0.25 and
    // 0.75 gives 0.5, and black 1 over white 0 turns 0.25 into (0.25 - 1) / (0 - 1) = 0.75. Equal
    // points make a step: above gives 1, at or below gives 0.
    auto points = [](double black, double white, bool inverted = false) {
        Settings s;
        s.black = black, s.white = white, s.invert = inverted;
        return s;
    };
    // The curve raises the normalised value to its power: 0.5² = 0.25 and 0.25^0.5 = 0.5. Curve 0
    // gives 1 even on black.
    auto curve = [](float k) {
        Settings s;
        s.curve = k;
        return s;
    };
    // The channel values of one float pixel, told apart.
    const double r = 0.25, g = 0.5, b = 0.75, a = 0.5;

    // Channel 0 is luminance, the channel mean times alpha: for the float pixel, (0.25 + 0.5 +
    // 0.75) / 3 × 0.5 = 0.25. Channels 1 to 4 pick alpha, red, green and blue, and any other
    // number picks blue. 8-bit luminance truncates: (200 + 100 + 0) / 3 = 100, and 100 × 128 / 255
    // ≈ 50.2 is kept as 50. For 16-bit, a mean of about 20000.3 times 32768 / 65535 is about
    // 10000.2, kept as 10000.
    const std::vector<Case> cases = {
        {"no depth at all", Source::none, 0, 0, 0, 0, defaults, 0.0},
        {"no depth, inverted", Source::none, 0, 0, 0, 0, invert, 1.0},

        {"float luminance", Source::f32, r, g, b, a, channel(0), a * (r + g + b) / 3.0},
        {"float alpha", Source::f32, r, g, b, a, channel(1), a},
        {"float red", Source::f32, r, g, b, a, channel(2), r},
        {"float green", Source::f32, r, g, b, a, channel(3), g},
        {"float blue", Source::f32, r, g, b, a, channel(4), b},
        {"float blue for any other channel", Source::f32, r, g, b, a, channel(-7), b},

        {"8-bit grey 50", Source::u8, 50, 50, 50, 255, defaults, 50.0 / 255.0},
        {"8-bit luminance premultiplied and truncated", Source::u8, 200, 100, 0, 128, defaults, 50.0 / 255.0},
        {"8-bit grey rounds down", Source::u8, 2, 2, 1, 255, defaults, 1.0 / 255.0},
        {"8-bit red", Source::u8, 200, 100, 0, 128, channel(2), 200.0 / 255.0},
        {"8-bit alpha", Source::u8, 200, 100, 0, 128, channel(1), 128.0 / 255.0},
        {"8-bit full channel", Source::u8, 0, 255, 0, 0, channel(3), 1.0},
        {"16-bit grey", Source::u16, 1000, 1000, 1000, 65535, defaults, 1000.0 / 65535.0},
        {"16-bit luminance", Source::u16, 30000, 20000, 10001, 32768, defaults,
         std::trunc(32768.0 * 20000.0 / 65535.0) / 65535.0},
        {"16-bit full channel", Source::u16, 0, 0, 65535, 0, channel(4), 1.0},
        {"depth buffer", Source::buffer, 0.375, 0, 0, 0, defaults, 0.375},

        {"not a number reads as 0", Source::f32, nan, 0, 0, 1, channel(2), 0.0},
        {"plus infinity reads as 0", Source::f32, inf, 0, 0, 1, channel(2), 0.0},
        {"minus infinity reads as 0", Source::f32, -inf, 0, 0, 1, channel(2), 0.0},
        {"infinity in a channel not chosen", Source::f32, 0.5, inf, 0, 1, channel(2), 0.5},
        {"luminance with an infinite green", Source::f32, 0.3, inf, 0.6, 1, defaults, 0.3},
        {"depth buffer not a number", Source::buffer, nan, 0, 0, 0, defaults, 0.0},
        {"below black", Source::f32, -0.5, 0, 0, 1, channel(2), 0.0},
        {"above white", Source::f32, 1.5, 0, 0, 1, channel(2), 1.0},
        {"between points", Source::f32, 0.5, 0.5, 0.5, 1, points(0.25, 0.75), 0.5},

        {"equal points, above", Source::f32, 0.6, 0.6, 0.6, 1, points(0.5, 0.5), 1.0},
        {"equal points, at", Source::f32, 0.5, 0.5, 0.5, 1, points(0.5, 0.5), 0.0},
        {"equal points, below", Source::f32, 0.4, 0.4, 0.4, 1, points(0.5, 0.5), 0.0},
        {"equal points, above, inverted", Source::f32, 0.6, 0.6, 0.6, 1, points(0.5, 0.5, true), 0.0},
        {"equal points, not a number", Source::f32, nan, 0, 0, 1, points(0.5, 0.5), 0.0},

        {"black above white flips, 0", Source::f32, 0, 0, 0, 1, points(1, 0), 1.0},
        {"black above white flips, 1", Source::f32, 1, 1, 1, 1, points(1, 0), 0.0},
        {"black above white flips, 0.25", Source::f32, 0.25, 0.25, 0.25, 1, points(1, 0), 0.75},
        {"flipped and inverted", Source::f32, 0.25, 0.25, 0.25, 1, points(1, 0, true), 0.25},
        {"inverted", Source::f32, 0.25, 0.25, 0.25, 1, invert, 0.75},

        {"curve 0 on black", Source::f32, 0, 0, 0, 1, curve(0.0f), 1.0},
        {"curve 0 on grey", Source::f32, 0.3, 0.3, 0.3, 1, curve(0.0f), 1.0},
        {"curve 2", Source::f32, 0.5, 0.5, 0.5, 1, curve(2.0f), 0.25},
        {"curve 0.5", Source::f32, 0.25, 0.25, 0.25, 1, curve(0.5f), 0.5},
    };
    // A non-finite chosen channel reads as 0. In luminance a non-finite channel counts as 0 too,
    // so 0.3, inf, 0.6 averages (0.3 + 0 + 0.6) / 3 = 0.3.
    for (const Case& c : cases) {
        EXPECT_NEAR(sample_case(c), c.expected, 1e-7) << c.name;
    }
}

// Single channels at full value, and 8-bit grey 255, give exactly 1.
TEST(Sample_Depth, full_integer_values_give_exactly_one)
{
    // Exact equality: the full 16-bit value on luminance and on red, and 8-bit 255 on luminance
    // and on alpha, must give 1.0 with no rounding below it.
    Case c{"", Source::u16, 65535, 65535, 65535, 65535, {}, 1.0};
    EXPECT_EQ(sample_case(c), 1.0);
    c.settings.channel = 2;
    EXPECT_EQ(sample_case(c), 1.0);
    c = {"", Source::u8, 255, 255, 255, 255, {}, 1.0};
    EXPECT_EQ(sample_case(c), 1.0);
    c.settings.channel = 1;
    EXPECT_EQ(sample_case(c), 1.0);
}

// Positions outside the image read its nearest border pixel; the image is offset and stored
// bottom-up. Every pixel holds its own index as red.
TEST(Sample_Depth, positions_outside_repeat_the_border)
{
    // The 3 × 2 image is stored bottom-up with origin (10, 20), so y 20 is row 0 and y 21 is row
    // 1. Red is (row × 3 + column) / 8, from 0 to 5/8. These values are exact in float and inside
    // [0, 1], so the default points and curve return them unchanged and EXPECT_EQ can compare
    // exactly.
    test::Test_Image<Pixel_Rgba_F32> depth(3, 2, {.bottom_up = true, .x = 10, .y = 20});
    test::for_each_pixel(depth.layer(), [](Pixel_Rgba_F32& p, std::int64_t i, std::int64_t j) {
        p = make_pixel<Pixel_Rgba_F32>(static_cast<double>(j * 3 + i) / 8.0, 0, 0, 1);
    });
    struct Position {
        std::int64_t x, y, column, row;
    };
    // Each position clamps to the nearest pixel. (5, 15) lies below and left of the image and
    // reads (0, 0). (-1000, 21) keeps row 1 and reads column 0. (100, 100) reads the top right
    // pixel (2, 1).
    const Position positions[] = {
        {10, 20, 0, 0},  {12, 21, 2, 1},    {5, 15, 0, 0},  {100, 100, 2, 1},
        {11, 100, 1, 1}, {-1000, 21, 0, 1}, {11, -5, 1, 0}, {13, 20, 2, 0},
    };
    for (const Position& p : positions) {
        const double t = sample_depth<Pixel_Rgba_F32>(p.x, p.y, 2, false, 1.0f, 0.0, 1.0, depth.layer(), {});
        EXPECT_EQ(t, static_cast<double>(p.row * 3 + p.column) / 8.0) << p.x << ", " << p.y;
    }
}

// A Depth image without pixels (null data, or no width or height) counts as absent: the depth buffer
// is read, at its own origin and clamped the same way.
TEST(Sample_Depth, empty_depth_image_falls_back_to_the_buffer)
{
    // The image is white and opaque, so when it is read, luminance gives exactly 1. The buffer's
    // origin is (-1, 4), so x -5 clamps to its first pixel (0.25) and x 9 to its second (0.75),
    // while y clamps to its one row.
    test::Test_Image<Pixel_Rgba_U8> image(2, 2);
    test::fill(image.layer(), make_pixel<Pixel_Rgba_U8>(255, 255, 255, 255));
    test::Test_Image<Pixel_Gray_F32> buffer(2, 1, {.x = -1, .y = 4});
    buffer.at(0, 0).gray() = 0.25f;
    buffer.at(1, 0).gray() = 0.75f;

    Layer<Pixel_Rgba_U8> no_width = image.layer();
    no_width.set_dim(0, 2);
    Layer<Pixel_Rgba_U8> no_data = image.layer();
    no_data.data = nullptr;
    for (const Layer<Pixel_Rgba_U8>& empty : {no_width, no_data}) {
        EXPECT_EQ(sample_depth(-5, 0, 0, false, 1.0f, 0.0, 1.0, empty, buffer.layer()), 0.25);
        EXPECT_EQ(sample_depth(9, 9, 0, false, 1.0f, 0.0, 1.0, empty, buffer.layer()), 0.75);
    }
    // With pixels, the image wins over the buffer.
    EXPECT_EQ(sample_depth(0, 0, 0, false, 1.0f, 0.0, 1.0, image.layer(), buffer.layer()), 1.0);
}

// Whatever the settings, the result lies in [0, 1], so that depth levels taken from it are safe.
TEST(Sample_Depth, odd_settings_stay_in_the_unit_range)
{
    // Seven raw values, seven black points, seven white points, seven curves and two invert
    // settings give 7 × 7 × 7 × 7 × 2 = 4,802 samples, each of which must land in [0, 1]. A NaN
    // result fails both comparisons of the assertion.
    const double odd[] = {nan, inf, -inf, -2.0, 0.0, 0.5, 3.0};
    const float curves[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            -1.0f,
                            0.0f,
                            1.0f,
                            2.0f};
    test::Test_Image<Pixel_Rgba_F32> depth(1, 1);
    for (double raw : odd) {
        depth.at(0, 0) = make_pixel<Pixel_Rgba_F32>(raw, raw, raw, 1);
        for (double black : odd) {
            for (double white : odd) {
                for (float c : curves) {
                    for (bool invert : {false, true}) {
                        const double t =
                            sample_depth<Pixel_Rgba_F32>(0, 0, 0, invert, c, black, white, depth.layer(), {});
                        ASSERT_TRUE(t >= 0.0 && t <= 1.0)
                            << "raw " << raw << " black " << black << " white " << white << " curve " << c
                            << " invert " << invert << " gives " << t;
                    }
                }
            }
        }
    }
}

// depth_level maps [0, 1] to 0 .. 255 by truncating t × 255. So 0.999 × 255 ≈ 254.7 gives 254, and
// 0.5 gives 127.5 and so 127. Out-of-range values clamp, and NaN gives 255.
TEST(Depth_Level, truncates_and_stays_in_range)
{
    struct Level {
        double t;
        int level;
    };
    const Level levels[] = {{0.0, 0},  {0.999, 254}, {1.0, 255}, {0.5, 127},
                            {-1.0, 0}, {2.0, 255},   {nan, 255}, {-inf, 0}};
    for (const Level& l : levels) {
        EXPECT_EQ(depth_level(l.t), l.level) << l.t;
    }
}

} // namespace
} // namespace kv
