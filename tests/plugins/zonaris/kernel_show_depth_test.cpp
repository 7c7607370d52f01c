// The depth view: opaque grey of the normalised depth at every output position, in all three pixel
// types, with absent, smaller and offset Depth images.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "plugins/zonaris/kernel_show_depth_cpu.h"
#include "support/test_layer.h"
#include "support/test_render_context.h"

namespace kv {
namespace {

// Grey v (white 1) with the given alpha, rounded to the nearest value of integer types.
template <class P>
P grey(double v, double alpha = 1.0)
{
    using T = typename P::value_type;
    auto channel = [](double x) {
        if constexpr (std::is_floating_point_v<T>) {
            return static_cast<T>(x);
        } else {
            return static_cast<T>(std::lround(x * P::white));
        }
    };
    P p{};
    p.r() = p.g() = p.b() = channel(v);
    p.a() = channel(alpha);
    return p;
}

template <class P>
void show_depth(const Layer<P>& output, const Layer<P>& depth, bool invert = false, float black = 0.0f,
                float white = 1.0f)
{
    test::Test_Render_Context rc(3);
    Kernel_Show_Depth<Layer<P>, Cpu_Pixel> kernel;
    kernel.in.output = output;
    kernel.in.depth = depth;
    kernel.in.black_point = black;
    kernel.in.white_point = white;
    kernel.in.depth_invert = invert;
    kernel.run(rc.context());
}

template <class P>
class Kernel_Show_Depth_Test : public ::testing::Test {};
using Pixel_Types = ::testing::Types<Pixel_Rgba_F32, Pixel_Rgba_U16, Pixel_Rgba_U8>;
TYPED_TEST_SUITE(Kernel_Show_Depth_Test, Pixel_Types);

// Without a Depth image every pixel is opaque black, or opaque white with "depth invert".
TYPED_TEST(Kernel_Show_Depth_Test, no_depth_is_black_or_white_when_inverted)
{
    using P = TypeParam;
    for (bool invert : {false, true}) {
        test::Test_Image<P> output(7, 5, {.bottom_up = true, .x = -3, .y = 2, .row_padding = 12});
        test::Test_Image<P> expected(7, 5);
        test::fill(expected.layer(), grey<P>(invert ? 1.0 : 0.0));
        show_depth(output.layer(), Layer<P>{}, invert);
        EXPECT_TRUE(test::same_pixels(output.layer(), expected.layer())) << "invert " << invert;
        EXPECT_TRUE(output.canaries_intact());
    }
}

// A Depth image holding levels (opaque grey, half-transparent alpha ignored by nothing but the
// luminance) comes back as those levels: every level of the integer types, a fine ramp in float.
TYPED_TEST(Kernel_Show_Depth_Test, ramp_reproduces_its_levels)
{
    using P = TypeParam;
    using T = typename P::value_type;
    constexpr bool is_float = std::is_floating_point_v<T>;
    const std::int64_t count = is_float ? 1024 : static_cast<std::int64_t>(P::white) + 1;
    const std::int64_t width = 256;
    const std::int64_t height = (count + width - 1) / width;
    test::Test_Image<P> depth(width, height, {.bottom_up = true, .x = 5, .y = -9});
    test::Test_Image<P> output(width, height, {.x = 5, .y = -9});
    test::Test_Image<P> expected(width, height);
    test::for_each_pixel(depth.layer(), [&](P& p, std::int64_t i, std::int64_t j) {
        const std::int64_t level = std::min(j * width + i, count - 1);
        const double v = is_float ? static_cast<double>(level) / static_cast<double>(count - 1)
                                  : static_cast<double>(level) / static_cast<double>(P::white);
        p = grey<P>(v);
        expected.at(i, j) = p;
    });
    show_depth(output.layer(), depth.layer());
    if constexpr (is_float) {
        EXPECT_TRUE(test::near_pixels(output.layer(), expected.layer(), 1e-7));
    } else {
        EXPECT_TRUE(test::same_pixels(output.layer(), expected.layer()));
    }
}

// The output is larger than the Depth image and offset from it: positions beyond it repeat its
// border pixels. The Depth image's alpha enters the luminance, never the output's alpha.
TYPED_TEST(Kernel_Show_Depth_Test, border_pixels_repeat_outward_and_alpha_is_full)
{
    using P = TypeParam;
    test::Test_Image<P> depth(2, 2, {.bottom_up = true, .x = 1, .y = 1});
    depth.at(0, 0) = grey<P>(0.2, 1.0);
    depth.at(1, 0) = grey<P>(0.4, 1.0);
    depth.at(0, 1) = grey<P>(0.6, 1.0);
    depth.at(1, 1) = grey<P>(0.8, 0.5);
    test::Test_Image<P> output(4, 4, {.row_padding = 8});
    show_depth(output.layer(), depth.layer());

    auto value = [&](std::int64_t i, std::int64_t j) {
        return static_cast<double>(output.at(i, j).r()) / P::white;
    };
    const double tolerance = 1.0 / P::white;
    // Column 0 and row 0 lie before the image, column 3 and row 3 after it.
    const double expected[4][4] = {
        {0.2, 0.2, 0.4, 0.4}, {0.2, 0.2, 0.4, 0.4}, {0.6, 0.6, 0.4, 0.4}, {0.6, 0.6, 0.4, 0.4}};
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(value(i, j), expected[j][i], tolerance) << i << ", " << j;
            EXPECT_EQ(output.at(i, j).a(), P::white);
            EXPECT_EQ(output.at(i, j).g(), output.at(i, j).r());
        }
    }
    EXPECT_TRUE(output.canaries_intact());
}

// Integer outputs truncate: t just below 1 is one level short of white.
TEST(Kernel_Show_Depth, integer_outputs_truncate)
{
    test::Test_Image<Pixel_Rgba_U8> depth(1, 1);
    depth.at(0, 0) = grey<Pixel_Rgba_U8>(1.0);
    test::Test_Image<Pixel_Rgba_U8> output(1, 1);
    show_depth(output.layer(), depth.layer(), false, 0.0f, 1.001f); // t = 1 / 1.001 = 0.999
    EXPECT_EQ(+output.at(0, 0).r(), 254);
    show_depth(output.layer(), depth.layer(), false, 0.0f, 1.0f);
    EXPECT_EQ(+output.at(0, 0).r(), 255);
}

// Outputs without rows or columns are left alone.
TEST(Kernel_Show_Depth, empty_outputs_write_nothing)
{
    test::Test_Image<Pixel_Rgba_F32> no_rows(3, 0);
    test::Test_Image<Pixel_Rgba_F32> no_columns(0, 3);
    show_depth(no_rows.layer(), Layer<Pixel_Rgba_F32>{});
    show_depth(no_columns.layer(), Layer<Pixel_Rgba_F32>{});
    EXPECT_TRUE(no_rows.canaries_intact());
    EXPECT_TRUE(no_columns.canaries_intact());
}

} // namespace
} // namespace kv
