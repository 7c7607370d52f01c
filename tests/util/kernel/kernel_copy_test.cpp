/*
 * Checks the CPU copy kernel against a naive per-pixel model built here, then checks exact grey
 * round trips, hand-worked conversion values, empty layers, the workload figure and identical bits
 * across worker counts. reference_pixel maps each output pixel back to input coordinates through
 * both layer origins and the kernel's offsets. It converts between grey and RGBA, multiplies by
 * the scale, and then reference_store rounds and clamps integer channels. Every comparison is
 * bitwise, and canaries around each image must survive, so any write outside the rows or padding
 * also fails.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <type_traits>

#include <gtest/gtest.h>

#include "support/test_layer.h"
#include "support/test_render_context.h"
#include "util/kernel/kernel_copy_cpu.h"

namespace kv {
namespace {

using test::Image_Options;
using test::Test_Image;

// Naive reference, written from the rules without the kernel's row ranges or shared helpers.
template <class P>
float channel_value(const P& p, int rgba)
{
    // A grey pixel has a single channel, so every rgba index reads it and a grey outside pixel
    // fills all four slots alike.
    if constexpr (P::is_gray) {
        return static_cast<float>(p.gray());
    } else {
        switch (rgba) {
            case 0: return static_cast<float>(p.r());
            case 1: return static_cast<float>(p.g());
            case 2: return static_cast<float>(p.b());
            default: return static_cast<float>(p.a());
        }
    }
}

template <class T>
T reference_store(float v, double full)
{
    if constexpr (std::is_floating_point_v<T>) {
        return v;
    } else {
        if (std::isnan(v)) {
            return 0;
        }
        const double r = std::floor(static_cast<double>(v) + 0.5);
        return static_cast<T>(r < 0 ? 0 : (r > full ? full : r));
    }
}

// Output-local x becomes global as out.x + x, moves by the offset, then becomes input-local by
// subtracting in.x; with out.x -3, x 2, offset 4 and in.x 1, gx is 2. The outside pixel is
// multiplied by the scale like any read pixel.
template <class In_P, class Out_P>
Out_P reference_pixel(const Layer<In_P>& in, const Layer<Out_P>& out, std::int64_t x, std::int64_t y,
                      std::int64_t offset_x, std::int64_t offset_y, float scale, const Out_P& outside)
{
    const std::int64_t gx = out.x + x + offset_x - in.x;
    const std::int64_t gy = out.y + y + offset_y - in.y;
    const bool inside = in.data != nullptr && gx >= 0 && gy >= 0 && gx < in.width() && gy < in.height();
    float w[4];
    for (int c = 0; c < 4; ++c) {
        if (!inside) {
            w[c] = channel_value(outside, c);
        } else if constexpr (In_P::is_gray && !Out_P::is_gray) {
            w[c] = c == 3 ? 1.0f : channel_value(in.at(gx, gy), 0);
        } else if constexpr (!In_P::is_gray && Out_P::is_gray) {
            const In_P& p = in.at(gx, gy);
            if constexpr (std::is_floating_point_v<typename In_P::value_type>) {
                w[c] = ((p.r() + p.b()) + p.g()) / 3.0f;
            } else {
                w[c] = static_cast<float>((int(p.r()) + int(p.g()) + int(p.b())) / 3);
            }
        } else {
            w[c] = channel_value(in.at(gx, gy), c);
        }
    }
    using T = typename Out_P::value_type;
    // The output's white is the clamp ceiling for integer channels; float outputs ignore it.
    const double full = static_cast<double>(Out_P::white);
    Out_P result{};
    if constexpr (Out_P::is_gray) {
        result.gray() = reference_store<T>(w[0] * scale, full);
    } else {
        result.r() = reference_store<T>(w[0] * scale, full);
        result.g() = reference_store<T>(w[1] * scale, full);
        result.b() = reference_store<T>(w[2] * scale, full);
        result.a() = reference_store<T>(w[3] * scale, full);
    }
    return result;
}

template <class In, class Out>
struct Pair {
    using In_P = In;
    using Out_P = Out;
};

template <class T>
class Kernel_Copy_Instances : public ::testing::Test {};

using Instances = ::testing::Types<Pair<Pixel_Rgba_F32, Pixel_Rgba_F32>, Pair<Pixel_Rgba_U16, Pixel_Rgba_U16>,
                                   Pair<Pixel_Rgba_U8, Pixel_Rgba_U8>, Pair<Pixel_Rgba_F32, Pixel_Gray_F32>,
                                   Pair<Pixel_Rgba_U16, Pixel_Gray_F32>, Pair<Pixel_Rgba_U8, Pixel_Gray_F32>,
                                   Pair<Pixel_Gray_F32, Pixel_Rgba_F32>, Pair<Pixel_Gray_F32, Pixel_Rgba_U16>,
                                   Pair<Pixel_Gray_F32, Pixel_Rgba_U8>>;
// Same-format copies for the three RGBA types, each RGBA type to float grey, and float grey to
// each RGBA type.
TYPED_TEST_SUITE(Kernel_Copy_Instances, Instances);

TYPED_TEST(Kernel_Copy_Instances, MatchesNaiveReferenceOverRandomGeometry)
{
    using In_P = typename TypeParam::In_P;
    using Out_P = typename TypeParam::Out_P;
    test::Test_Render_Context rc(3);
    // The fixed seed makes every round's geometry reproducible, and failures report the round.
    std::mt19937 rng(77);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // The scale of -1 drives integer outputs below 0 and the large scales drive them past white,
    // so both clamp edges are exercised.
    const float scales[] = {1.0f, 1.0f / 255.0f, 1.0f / 65535.0f, 255.0f, 65535.0f, 0.5f, -1.0f};

    for (int round = 0; round < 60; ++round) {
        // Origins span -10 .. 10 against sizes up to 17 or 19, so the input may cover the output
        // fully, partly or not at all. Row direction and padding vary independently on each side.
        const Image_Options in_options{.bottom_up = pick(0, 1) == 1,
                                       .x = pick(-10, 10),
                                       .y = pick(-10, 10),
                                       .row_padding = pick(0, 2) * 4};
        const Image_Options out_options{.bottom_up = pick(0, 1) == 1,
                                        .x = pick(-10, 10),
                                        .y = pick(-10, 10),
                                        .row_padding = pick(0, 2) * 4};
        // Some inputs are empty: then every output pixel lies outside.
        Test_Image<In_P> in(round % 10 == 9 ? 0 : pick(1, 17), pick(1, 13), in_options);
        Test_Image<Out_P> out(pick(1, 19), pick(1, 11), out_options);
        Test_Image<Out_P> expected(out.width(), out.height(), out_options);
        // Values run from -0.5 to 1.5, outside 0 .. 1, so conversions clamp on both sides.
        test::fill_random(in.layer(), 1000 + round, -0.5f, 1.5f);
        Out_P outside{};
        // The outside pixel is wrapped in a one-pixel layer so the same random filler can set it.
        test::fill_random(Layer<Out_P>{&outside, 0, 1, 1}, 2000 + round, -0.5f, 1.5f);

        Kernel_Copy<Layer<In_P>, Layer<Out_P>, Cpu_Pixel> kernel;
        kernel.in.image.in = in.layer();
        kernel.in.image.out = out.layer();
        kernel.in.scale = scales[pick(0, 6)];
        kernel.in.offset_x = pick(-6, 6);
        kernel.in.offset_y = pick(-6, 6);
        // The reference models pixels beyond the input only as the constant outside pixel, which
        // matches this edge mode.
        kernel.in.edge_mode = Edge_Mode::constant;
        kernel.in.outside_pixel = outside;
        kernel.run(rc);

        // The reference reads the kernel's own scale and offsets, so both see exactly the values
        // picked above.
        test::for_each_pixel(expected.layer(), [&](Out_P& p, std::int64_t x, std::int64_t y) {
            p = reference_pixel(in.layer(), out.layer(), x, y, kernel.in.offset_x, kernel.in.offset_y,
                                kernel.in.scale, outside);
        });
        ASSERT_TRUE(test::same_pixels(out.layer(), expected.layer())) << "round " << round;
        ASSERT_TRUE(out.canaries_intact());
        // The input's canaries also confirm the kernel wrote nothing into its source.
        ASSERT_TRUE(in.canaries_intact());
    }
}

// Each input pixel holds y * 256 + x, so every value from 0 to white appears once: one row for 8
// bits, 256 rows for 16 bits. Alpha is set to x to show it is dropped and comes back as white.
TEST(Kernel_Copy, GreyRoundTripIsExactForEveryEightAndSixteenBitValue)
{
    test::Test_Render_Context rc(2);
    auto round_trip = [&](auto pixel_tag, float down, float up) {
        using P = decltype(pixel_tag);
        const std::int64_t values = std::int64_t(P::white) + 1;
        // Only the input is bottom-up, so the round trip also crosses row orders.
        Test_Image<P> in(256, values / 256, {.bottom_up = true});
        Test_Image<Pixel_Gray_F32> gray(256, values / 256);
        Test_Image<P> back(256, values / 256);
        test::for_each_pixel(in.layer(), [](P& p, std::int64_t x, std::int64_t y) {
            const auto v = static_cast<typename P::value_type>(y * 256 + x);
            p.r() = p.g() = p.b() = v;
            p.a() = static_cast<typename P::value_type>(x);
        });
        Kernel_Copy<Layer<P>, Layer<Pixel_Gray_F32>, Cpu_Pixel> to_gray;
        to_gray.in.image.in = in.layer();
        to_gray.in.image.out = gray.layer();
        // Scaling down by 1 / white and back up by white must round every value to itself, with no
        // drift of one at any level.
        to_gray.in.scale = down;
        to_gray.in.outside_pixel = {};
        to_gray.run(rc);
        Kernel_Copy<Layer<Pixel_Gray_F32>, Layer<P>, Cpu_Pixel> to_rgba;
        to_rgba.in.image.in = gray.layer();
        to_rgba.in.image.out = back.layer();
        to_rgba.in.scale = up;
        to_rgba.in.outside_pixel = {};
        to_rgba.run(rc);
        test::for_each_pixel(back.layer(), [&](P& p, std::int64_t x, std::int64_t y) {
            const auto v = static_cast<typename P::value_type>(y * 256 + x);
            ASSERT_TRUE(p.r() == v && p.g() == v && p.b() == v && p.a() == P::white) << "value " << +v;
        });
    };
    round_trip(Pixel_Rgba_U8{}, 1.0f / 255.0f, 255.0f);
    round_trip(Pixel_Rgba_U16{}, 1.0f / 65535.0f, 65535.0f);
}

TEST(Kernel_Copy, ConversionValues)
{
    test::Test_Render_Context rc;
    {
        Test_Image<Pixel_Rgba_U8> in(1, 1);
        in.at(0, 0) = {{10, 20, 31, 200}};
        Test_Image<Pixel_Gray_F32> out(1, 1);
        Kernel_Copy<Layer<Pixel_Rgba_U8>, Layer<Pixel_Gray_F32>, Cpu_Pixel> k;
        k.in.image.in = in.layer();
        k.in.image.out = out.layer();
        k.in.scale = 1.0f / 255.0f;
        k.run(rc);
        EXPECT_EQ(out.at(0, 0).gray(), 0.078431375f);
    }
    {
        Test_Image<Pixel_Rgba_F32> in(1, 1);
        in.at(0, 0) = {{0.1f, 0.2f, 0.4f, 123.0f}};
        Test_Image<Pixel_Gray_F32> out(1, 1);
        Kernel_Copy<Layer<Pixel_Rgba_F32>, Layer<Pixel_Gray_F32>, Cpu_Pixel> k;
        k.in.image.in = in.layer();
        k.in.image.out = out.layer();
        k.in.scale = 1.0f;
        k.run(rc);
        // (0.1 + 0.4) + 0.2 divided by 3 gives 0.23333333; alpha 123 plays no part.
        EXPECT_EQ(out.at(0, 0).gray(), 0.23333333f);
    }
    {
        const float inf = std::numeric_limits<float>::infinity();
        // Values that are not finite numbers read as 0; huge finite ones clamp.
        const float values[] = {-0.2f, 1.7f, 0.5f, std::nanf(""), inf, -inf, 1e30f, -1e30f};
        // At scale 255, 1.7 becomes 433.5 and clamps to 255, and 0.5 becomes 127.5 and rounds half
        // up to 128.
        const int expected[] = {0, 255, 128, 0, 0, 0, 255, 0};
        Test_Image<Pixel_Gray_F32> in(8, 1);
        for (int i = 0; i < 8; ++i) {
            in.at(i, 0).gray() = values[i];
        }
        Test_Image<Pixel_Rgba_U8> out(8, 1);
        Kernel_Copy<Layer<Pixel_Gray_F32>, Layer<Pixel_Rgba_U8>, Cpu_Pixel> k;
        k.in.image.in = in.layer();
        k.in.image.out = out.layer();
        k.in.scale = 255.0f;
        k.run(rc);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(out.at(i, 0).r(), expected[i]) << values[i];
            EXPECT_EQ(out.at(i, 0).a(), 255);
        }
    }
    {
        Test_Image<Pixel_Gray_F32> in(1, 1);
        in.at(0, 0).gray() = 0.8f;
        Test_Image<Pixel_Rgba_F32> out(1, 1);
        Kernel_Copy<Layer<Pixel_Gray_F32>, Layer<Pixel_Rgba_F32>, Cpu_Pixel> k;
        k.in.image.in = in.layer();
        k.in.image.out = out.layer();
        k.in.scale = 0.5f;
        k.run(rc);
        EXPECT_EQ(out.at(0, 0).r(), 0.4f);
        // 0.8 × 0.5 is 0.4; alpha is 1.0 × 0.5.
        EXPECT_EQ(out.at(0, 0).a(), 0.5f);
    }
}

TEST(Kernel_Copy, EmptyInputWritesTheOutsidePixelEverywhereAndEmptyOutputIsLeftAlone)
{
    test::Test_Render_Context rc(2);
    Test_Image<Pixel_Rgba_U8> out(7, 5, {.bottom_up = true});
    // The output is filled at random first, so any pixel the kernel fails to overwrite is very
    // likely not zero.
    test::fill_random(out.layer(), 5);
    Kernel_Copy<Layer<Pixel_Rgba_U8>, Layer<Pixel_Rgba_U8>, Cpu_Pixel> k;
    k.in.image.in = Layer<Pixel_Rgba_U8>{}; // no source image
    k.in.image.out = out.layer();
    k.in.scale = 1.0f;
    k.in.outside_pixel = {};
    k.run(rc);
    test::for_each_pixel(out.layer(), [](Pixel_Rgba_U8& p, std::int64_t, std::int64_t) {
        ASSERT_TRUE(p.r() == 0 && p.g() == 0 && p.b() == 0 && p.a() == 0);
    });

    Test_Image<Pixel_Rgba_U8> in(4, 4);
    k.in.image.in = in.layer();
    k.in.image.out = Layer<Pixel_Rgba_U8>{};
    // With an empty output there is nothing to write; the input's canaries show it was not touched
    // either.
    k.run(rc); // nothing to write, nothing touched
    EXPECT_TRUE(in.canaries_intact());
    EXPECT_EQ(k.name(), "Copy");
}

TEST(Kernel_Copy, WorkloadCountsHostStridesAsStored)
{
    Test_Image<Pixel_Rgba_U16> in(10, 3, {.bottom_up = true});
    Test_Image<Pixel_Gray_F32> out(10, 4);
    Kernel_Copy<Layer<Pixel_Rgba_U16>, Layer<Pixel_Gray_F32>, Cpu_Pixel> k;
    k.in.image.in = in.layer();
    k.in.image.out = out.layer();
    // A 10-wide RGBA U16 row takes 80 bytes and is negative because the image is bottom-up, times
    // 3 rows. A float grey row takes 40 bytes, times 4 rows. The signed strides are summed as they
    // are, not as absolute values.
    EXPECT_EQ(k.workload(), -80 * 3 + 40 * 4);
}

TEST(Kernel_Copy, HostImagesGiveTheSameBitsWithAnyWorkerCount)
{
    Test_Image<Pixel_Rgba_F32> in(301, 203, {.bottom_up = true, .x = 3, .y = -2, .row_padding = 16});
    test::fill_random(in.layer(), 99, -1.0f, 2.0f);
    // unique_ptr keeps each image at a fixed address while later images are added to the vector.
    std::vector<std::unique_ptr<Test_Image<Pixel_Gray_F32>>> outs;
    // One, two and sixteen workers split the 200 rows differently, yet every split must give the
    // first run's bits.
    for (std::int64_t workers : {1, 2, 16}) {
        test::Test_Render_Context rc(workers);
        outs.push_back(
            std::make_unique<Test_Image<Pixel_Gray_F32>>(300, 200, Image_Options{.bottom_up = true}));
        Kernel_Copy<Layer<Pixel_Rgba_F32>, Layer<Pixel_Gray_F32>, Cpu_Pixel> k;
        k.in.image.in = in.layer();
        k.in.image.out = outs.back()->layer();
        k.in.scale = 1.0f;
        // The offset, the input origin and the padded rows make each worker read across unaligned
        // rows of a larger input.
        k.in.offset_x = 1;
        k.run(rc);
        EXPECT_TRUE(outs.back()->canaries_intact());
    }
    EXPECT_TRUE(test::same_pixels(outs[1]->layer(), outs[0]->layer()));
    EXPECT_TRUE(test::same_pixels(outs[2]->layer(), outs[0]->layer()));
}

} // namespace
} // namespace kv
