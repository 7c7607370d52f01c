// The helpers both effects' views share: the frame of a blur of radius 0 (against a copy made here
// pixel by pixel), the iris view's radius (a table of frames, and the inputs that
// are not numbers) and the grey display of an iris image against a grey computed here from the rule.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "plugins/common/effect_helpers.h"
#include "support/test_layer.h"
#include "support/test_render_context.h"

namespace kv::test {
namespace {

TEST(Iris_View_Radius, FramesOfEverySize)
{
    struct Case {
        float w, h, scale_x, scale_y;
        float radius;
    };
    const Case cases[] = {
        {640, 480, 1.0f, 1.0f, 100.0f},
        {1920, 1080, 1.0f, 1.0f, 262.5f}, // 50 * (3 + 2.25)
        {960, 540, 0.5f, 0.5f, 262.5f},   // the same frame at half scale
        {320, 480, 0.5f, 1.0f, 100.0f},   // unequal scales: each axis by its own
        {100, 100, 1.0f, 1.0f, 50.0f * (100.0f / 640.0f + 100.0f / 480.0f)}, // fits both ways
        {4000, 100, 1.0f, 1.0f, 49.0f}, // too high: half the height less one
        {10, 100, 1.0f, 1.0f, 4.0f},    // too wide: half the width less one
        {1, 480, 1.0f, 1.0f, 0.5f},     // would be -0.5
        {640, 1, 1.0f, 1.0f, 0.5f},
        {0, 0, 1.0f, 1.0f, 0.5f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(iris_view_radius(c.w, c.h, c.scale_x, c.scale_y), c.radius)
            << c.w << " x " << c.h << " at " << c.scale_x << " x " << c.scale_y;
}

// A radius that is not a number would leave the iris without a size; the view draws the smallest one.
TEST(Iris_View_Radius, NotANumberGivesTheSmallestIris)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(iris_view_radius(nan, 480, 1, 1), 0.5f);
    EXPECT_EQ(iris_view_radius(640, 480, nan, 1), 0.5f);
    EXPECT_EQ(iris_view_radius(640, 480, 1, nan), 0.5f);
    EXPECT_EQ(iris_view_radius(0, 480, 0, 1), 0.5f); // 0 / 0 inside
}

template <class P>
class Copy_Unblurred : public ::testing::Test {};
using Pixel_Types = ::testing::Types<Pixel_Rgba_F32, Pixel_Rgba_U16, Pixel_Rgba_U8>;
TYPED_TEST_SUITE(Copy_Unblurred, Pixel_Types);

// An output reaching past the source on every side: inside, the source pixel at the same position with
// values that are not numbers as 0; outside, transparent black; nothing written outside the output.
TYPED_TEST(Copy_Unblurred, SourcePixelsInPlaceBadValuesAndOutsideZero)
{
    using P = TypeParam;
    using T = typename P::value_type;
    Test_Image<P> source(6, 4, {.x = 2, .y = 1, .row_padding = 8});
    fill_random(source.layer(), 11);
    if constexpr (std::is_floating_point_v<T>) {
        source.at(0, 0).r() = std::numeric_limits<float>::quiet_NaN();
        source.at(3, 2).a() = std::numeric_limits<float>::infinity();
        source.at(5, 3).g() = -std::numeric_limits<float>::infinity();
    }
    Test_Image<P> output(10, 7, {.bottom_up = true, .x = 0, .y = -1, .row_padding = 4});
    fill(output.layer(), splat<P>(7.0f)); // stale values the copy must replace
    Test_Image<P> expected(10, 7);
    for (std::int64_t j = 0; j < 7; ++j) {
        for (std::int64_t i = 0; i < 10; ++i) {
            const std::int64_t si = i - 2;
            const std::int64_t sj = j - 1 - 1;
            P e{};
            if (si >= 0 && si < 6 && sj >= 0 && sj < 4) {
                e = source.at(si, sj);
                for (int c = 0; c < P::channel_count; ++c)
                    if (!std::isfinite(static_cast<double>(e.channel(c)))) e.channel(c) = T(0);
            }
            expected.at(i, j) = e;
        }
    }
    Test_Render_Context rc(3);
    copy_unblurred(source.layer(), output.layer(), rc);
    EXPECT_TRUE(same_pixels(output.layer(), expected.layer()));
    EXPECT_TRUE(output.canaries_intact());
}

template <class P>
class Show_In_Grey : public ::testing::Test {};
TYPED_TEST_SUITE(Show_In_Grey, Pixel_Types);

// Every pixel becomes the mean of its red, green and blue (integers floored) with full alpha; rows
// bottom-up and padded, the layer off the origin, nothing written outside it.
TYPED_TEST(Show_In_Grey, EveryPixelBecomesItsMeanWithFullAlpha)
{
    using P = TypeParam;
    using T = typename P::value_type;
    const Image_Options placed{.bottom_up = true,
                               .x = 5,
                               .y = -3,
                               .row_padding = 12,
                               .premultiplied = true,
                               .scale_x = 0.5f,
                               .scale_y = 0.25f};
    Test_Image<P> image(13, 7, placed);
    fill_random(image.layer(), 7);
    Test_Image<P> expected(13, 7);
    for (std::int64_t j = 0; j < 7; ++j) {
        for (std::int64_t i = 0; i < 13; ++i) {
            const P& p = image.at(i, j);
            P& e = expected.at(i, j);
            T grey;
            if constexpr (std::is_floating_point_v<T>) {
                grey = ((p.r() + p.b()) + p.g()) / 3.0f;
            } else {
                grey = static_cast<T>((std::uint32_t{p.r()} + p.g() + p.b()) / 3u);
            }
            e.r() = e.g() = e.b() = grey;
            e.a() = P::white;
        }
    }
    Test_Render_Context rc(3);
    show_in_grey(image.layer(), rc);
    EXPECT_TRUE(same_pixels(image.layer(), expected.layer()));
    EXPECT_TRUE(image.canaries_intact());
}

} // namespace
} // namespace kv::test
