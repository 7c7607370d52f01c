// The sharp-zone view: which pixels count as sharp (radius, focal distance, x/y aspect, render scale
// and pixel aspect), how each pixel type is lightened or darkened, and sources that do not cover the
// output.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "plugins/zonaris/kernel_show_sharp_zone_cpu.h"
#include "support/test_layer.h"
#include "support/test_render_context.h"
#include "test_pixels.h"

namespace kv {
namespace {

using test::make_pixel;

template <class P>
using Sharp_Zone_In = typename Kernel_Show_Sharp_Zone<Layer<P>, Cpu_Pixel>::Parameters_In;

template <class P>
Sharp_Zone_In<P> settings(const Layer<P>& source, const Layer<P>& output, float radius, float focal,
                          float aspect)
{
    Sharp_Zone_In<P> in;
    in.source = source;
    in.output = output;
    in.radius = radius;
    in.focal_distance = focal;
    in.iris_aspect = aspect;
    return in;
}

template <class In>
void show_sharp_zone(const In& in)
{
    test::Test_Render_Context rc(3);
    Kernel_Show_Sharp_Zone<decltype(in.output), Cpu_Pixel> kernel;
    kernel.in = in;
    kernel.run(rc.context());
}

// Lightened halfway to white or darkened by half, by the rules written out for each type.
template <class P>
P reference(const P& c, bool sharp)
{
    using T = typename P::value_type;
    P o = c;
    for (int k = 0; k < 3; ++k) {
        const double v = static_cast<double>(c.channel(k));
        if constexpr (std::is_floating_point_v<T>) {
            const float f = c.channel(k); // single precision, as the view computes
            o.channel(k) = sharp ? std::fmin(1.0f, std::fmax(0.0f, (f - 1.0f) / 2.0f + 1.0f)) : f / 2.0f;
        } else {
            const double w = static_cast<double>(P::white);
            o.channel(k) = static_cast<T>(sharp ? w + std::trunc((v - w) / 2.0) : std::trunc(v / 2.0));
        }
    }
    if constexpr (std::is_floating_point_v<T>) {
        if (sharp) o.a() = static_cast<T>(std::fmin(1.0, std::fmax(0.0, static_cast<double>(c.a()))));
    }
    return o;
}

template <class P>
class Kernel_Show_Sharp_Zone_Test : public ::testing::Test {};
using Pixel_Types = ::testing::Types<Pixel_Rgba_F32, Pixel_Rgba_U16, Pixel_Rgba_U8>;
TYPED_TEST_SUITE(Kernel_Show_Sharp_Zone_Test, Pixel_Types);

// Radius 0 gives every level the size 1: sharp while |x/y aspect| <= 0.5, at any render scale and
// pixel aspect; 0.75 stretches one axis to 1.75 and darkens everything.
TYPED_TEST(Kernel_Show_Sharp_Zone_Test, radius_zero_by_aspect_and_scale)
{
    using P = TypeParam;
    struct Case {
        float aspect;
        float scale;
        float pixel_aspect;
        bool sharp;
    };
    const Case cases[] = {{0.0f, 1.0f, 1.0f, true},    {0.5f, 1.0f, 1.0f, true},   {-0.5f, 1.0f, 1.0f, true},
                          {0.5f, 0.5f, 2.0f, true},    {-0.5f, 0.25f, 0.5f, true}, {0.75f, 1.0f, 1.0f, false},
                          {-0.75f, 1.0f, 1.0f, false}, {0.75f, 0.5f, 2.0f, false}};
    test::Test_Image<P> source(6, 4, {.bottom_up = true});
    test::fill_random(source.layer(), 7);
    for (const Case& c : cases) {
        test::Test_Image<P> output(
            6, 4,
            {.row_padding = 16, .scale_x = c.scale, .scale_y = c.scale, .pixel_aspect = c.pixel_aspect});
        test::Test_Image<P> expected(6, 4);
        test::for_each_pixel(expected.layer(), [&](P& p, std::int64_t i, std::int64_t j) {
            p = reference(source.at(i, j), c.sharp);
        });
        show_sharp_zone(settings<P>(source.layer(), output.layer(), 0.0f, 255.0f, c.aspect));
        EXPECT_TRUE(test::same_pixels(output.layer(), expected.layer()))
            << "aspect " << c.aspect << " scale " << c.scale << " pixel aspect " << c.pixel_aspect;
        EXPECT_TRUE(output.canaries_intact());
    }
}

// Radius 255, aspect 0: a level is sharp only within half a level of the focal distance. An 8-bit
// Depth ramp holds every level; the source is white so the output tells sharp (255) from not (127).
TEST(Kernel_Show_Sharp_Zone, sharp_only_near_the_focal_distance)
{
    test::Test_Image<Pixel_Rgba_U8> depth(256, 1, {.bottom_up = true});
    test::for_each_pixel(depth.layer(), [](Pixel_Rgba_U8& p, std::int64_t i, std::int64_t) {
        p = make_pixel<Pixel_Rgba_U8>(double(i), double(i), double(i), 255);
    });
    test::Test_Image<Pixel_Rgba_U8> source(256, 1);
    test::fill(source.layer(), make_pixel<Pixel_Rgba_U8>(255, 255, 255, 255));
    for (float focal : {100.0f, 100.25f, 100.5f, 0.0f, 255.0f, -3.0f}) {
        test::Test_Image<Pixel_Rgba_U8> output(256, 1);
        Sharp_Zone_In<Pixel_Rgba_U8> in = settings(source.layer(), output.layer(), 255.0f, focal, 0.0f);
        in.depth = depth.layer();
        show_sharp_zone(in);
        for (int level = 0; level < 256; ++level) {
            const bool sharp = std::fabs(level - double(focal)) + 1.0 <= 1.5;
            EXPECT_EQ(+output.at(level, 0).r(), sharp ? 255 : 127) << "level " << level << " focal " << focal;
        }
    }
}

// Without a Depth image every level is 0: with focal distance 255 the size is radius + 1.
TEST(Kernel_Show_Sharp_Zone, no_depth_is_level_zero)
{
    test::Test_Image<Pixel_Rgba_F32> source(3, 2);
    test::fill(source.layer(), make_pixel<Pixel_Rgba_F32>(0.5, 0.5, 0.5, 1));
    for (float radius : {0.5f, 0.6f}) {
        test::Test_Image<Pixel_Rgba_F32> output(3, 2);
        show_sharp_zone(settings(source.layer(), output.layer(), radius, 255.0f, 0.0f));
        EXPECT_EQ(output.at(2, 1).r(), radius <= 0.5f ? 0.75f : 0.25f) << radius;
    }
}

// The channel rules at their ends: integer black and white, float values beyond [0, 1] (alpha is
// clamped only when lightened).
TEST(Kernel_Show_Sharp_Zone, channel_rules)
{
    struct U8_Case {
        Pixel_Rgba_U8 in;
        bool sharp;
        Pixel_Rgba_U8 out;
    };
    const U8_Case u8[] = {
        {make_pixel<Pixel_Rgba_U8>(0, 0, 0, 200), true, make_pixel<Pixel_Rgba_U8>(128, 128, 128, 200)},
        {make_pixel<Pixel_Rgba_U8>(0, 0, 0, 200), false, make_pixel<Pixel_Rgba_U8>(0, 0, 0, 200)},
        {make_pixel<Pixel_Rgba_U8>(255, 1, 2, 7), false, make_pixel<Pixel_Rgba_U8>(127, 0, 1, 7)},
        {make_pixel<Pixel_Rgba_U8>(255, 1, 2, 7), true, make_pixel<Pixel_Rgba_U8>(255, 128, 129, 7)}};
    for (const U8_Case& c : u8) {
        test::Test_Image<Pixel_Rgba_U8> source(1, 1), output(1, 1);
        source.at(0, 0) = c.in;
        show_sharp_zone(settings(source.layer(), output.layer(), 0.0f, 255.0f, c.sharp ? 0.0f : 0.75f));
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(+output.at(0, 0).channel(k), +c.out.channel(k)) << k;
    }
    struct U16_Case {
        Pixel_Rgba_U16 in;
        bool sharp;
        Pixel_Rgba_U16 out;
    };
    const U16_Case u16[] = {
        {make_pixel<Pixel_Rgba_U16>(0, 65535, 1, 9), true,
         make_pixel<Pixel_Rgba_U16>(32768, 65535, 32768, 9)},
        {make_pixel<Pixel_Rgba_U16>(0, 65535, 1, 9), false, make_pixel<Pixel_Rgba_U16>(0, 32767, 0, 9)}};
    for (const U16_Case& c : u16) {
        test::Test_Image<Pixel_Rgba_U16> source(1, 1), output(1, 1);
        source.at(0, 0) = c.in;
        show_sharp_zone(settings(source.layer(), output.layer(), 0.0f, 255.0f, c.sharp ? 0.0f : 0.75f));
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(output.at(0, 0).channel(k), c.out.channel(k)) << k;
    }
    struct F32_Case {
        Pixel_Rgba_F32 in;
        bool sharp;
        Pixel_Rgba_F32 out;
    };
    const F32_Case f32[] = {{make_pixel<Pixel_Rgba_F32>(3.0, -3.0, 0.5, 2.0), true,
                             make_pixel<Pixel_Rgba_F32>(1.0, 0.0, 0.75, 1.0)},
                            {make_pixel<Pixel_Rgba_F32>(3.0, -3.0, 0.5, 2.0), false,
                             make_pixel<Pixel_Rgba_F32>(1.5, -1.5, 0.25, 2.0)}};
    for (const F32_Case& c : f32) {
        test::Test_Image<Pixel_Rgba_F32> source(1, 1), output(1, 1);
        source.at(0, 0) = c.in;
        show_sharp_zone(settings(source.layer(), output.layer(), 0.0f, 255.0f, c.sharp ? 0.0f : 0.75f));
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(output.at(0, 0).channel(k), c.out.channel(k)) << k;
    }
}

// The source is read at the output's image-plane positions: a smaller, offset source covers only
// part of the output, the rest is transparent black; an absent source gives transparent black
// everywhere. Nothing outside either image is touched (canaries, and the sanitizer builds).
TYPED_TEST(Kernel_Show_Sharp_Zone_Test, smaller_offset_and_absent_sources)
{
    using P = TypeParam;
    test::Test_Image<P> source(3, 2, {.bottom_up = true, .x = 12, .y = 21, .row_padding = 4});
    test::fill_random(source.layer(), 11);
    for (bool absent : {false, true}) {
        for (bool sharp : {false, true}) {
            test::Test_Image<P> output(6, 5, {.bottom_up = true, .x = 10, .y = 20, .row_padding = 8});
            Layer<P> s = source.layer();
            if (absent) s = Layer<P>{};
            show_sharp_zone(settings<P>(s, output.layer(), 0.0f, 255.0f, sharp ? 0.0f : 0.75f));
            test::Test_Image<P> expected(6, 5);
            test::for_each_pixel(expected.layer(), [&](P& p, std::int64_t i, std::int64_t j) {
                const std::int64_t x = 10 + i - 12, y = 20 + j - 21;
                const bool inside = !absent && x >= 0 && x < 3 && y >= 0 && y < 2;
                p = reference(inside ? source.at(x, y) : P{}, sharp);
            });
            EXPECT_TRUE(test::same_pixels(output.layer(), expected.layer())) << absent << sharp;
            EXPECT_TRUE(output.canaries_intact());
            EXPECT_TRUE(source.canaries_intact());
        }
    }
}

} // namespace
} // namespace kv
