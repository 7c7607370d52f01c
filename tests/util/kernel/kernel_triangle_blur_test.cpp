// The running-sum tent filter against a direct weighted sum.

#include "util/kernel/kernel_triangle_blur_cpu.h"

#include "support/reference_box.h"
#include "support/test_layer.h"
#include "support/test_render_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

namespace kv {
namespace {

using test::max_difference;
using test::Ref_Image;
using test::Test_Image;
using test::Test_Render_Context;

using Gray = Pixel_Gray_F32;
using Rgba = Pixel_Rgba_F32;

// Builds a fresh Kernel_Triangle_Blur for each call and runs it once. The default temp is an empty
// layer; when a temp of the input's size is passed, the test at 584 shows that the kernel creates
// no memory of its own. The mode is cast straight to Edge_Mode, so values past the named modes,
// such as the 4 used at 442, reach the kernel unchanged.
template <class P>
void run_blur(const Render_Context& rc, const Layer<P>& in, const Layer<P>& out, float sx, float sy,
              uint32_t mode, Layer<P> temp = {})
{
    Kernel_Triangle_Blur<Layer<P>, Cpu_Pixel> kernel;
    kernel.in.image.in = in;
    kernel.in.image.out = out;
    kernel.in.image.temp = temp;
    kernel.in.size_x = sx;
    kernel.in.size_y = sy;
    kernel.in.edge_mode = static_cast<Edge_Mode>(mode);
    kernel.run(rc);
}

// One line of values through the blur (as a row when horizontal, else as a column).
template <class P>
std::vector<double> blur_line(const std::vector<double>& v, float r, uint32_t mode, bool horizontal)
{
    // The line becomes a 1-pixel-high row or a 1-pixel-wide column. Every channel gets the same
    // value, so channel 0 alone is enough to read the result back.
    const int64_t n = int64_t(v.size());
    Test_Image<P> img(horizontal ? n : 1, horizontal ? 1 : n);
    for (int64_t i = 0; i < n; ++i) {
        P& p = horizontal ? img.at(i, 0) : img.at(0, i);
        for (int ch = 0; ch < P::channel_count; ++ch)
            p.channel(ch) = typename P::value_type(v[size_t(i)]);
    }
    // The radius on the unused axis is 0, so only the line's own direction is blurred. The blur
    // runs in place on a one-worker context.
    run_blur(Test_Render_Context(1).context(), img.layer(), img.layer(), horizontal ? r : 0,
             horizontal ? 0 : r, mode);
    std::vector<double> out;
    for (int64_t i = 0; i < n; ++i)
        out.push_back(double((horizontal ? img.at(i, 0) : img.at(0, i)).channel(0)));
    return out;
}

// ASSERT_EQ ends the test on a size mismatch, so the loop never indexes past the shorter vector.
void expect_line(const std::vector<double>& got, const std::vector<double>& want, double tolerance)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], tolerance) << "position " << i;
}

TEST(Kernel_Triangle_Blur, RadiiAndEdgeModesAgainstDirectSum)
{
    Test_Render_Context rc(3);
    Test_Image<Gray> in(13, 9, {.bottom_up = true});
    test::fill_random(in.layer(), 21);
    const Ref_Image src = test::ref_from_layer(in.layer());
    // The radii cover zero, a fraction of a pixel, a fractional size, and sizes near and far
    // beyond the 13 by 9 image.
    for (float r : {0.0f, 0.3f, 1.5f, 7.9f, 40.0f})
        for (uint32_t mode = 0; mode < 5; ++mode) {
            // Worked: r 1.5 gives ry 1.5 * 0.7 + 0.2 = 1.25. When r is 0, ry stays 0 too, so
            // radius zero is checked on both axes at once.
            const float ry = r == 0.0f ? 0.0f : r * 0.7f + 0.2f; // the axes get different radii
            // The padded output is checked at 449, so a write past the row ends would show up as
            // broken canaries.
            Test_Image<Gray> out(13, 9, {.row_padding = 8});
            run_blur(rc.context(), in.layer(), out.layer(), r, ry, mode);
            // An unknown mode (4) reads as clamp.
            const Ref_Image want = test::ref_triangle_blur(src, r, ry, mode == 4 ? 0 : mode);
            EXPECT_LE(max_difference(out.layer(), want), 2e-5) << "radius " << r << " mode " << mode;
            EXPECT_TRUE(out.canaries_intact());
        }
}

// The radii are given at full resolution: the horizontal one is multiplied by the layer's render scale
// x, the vertical one by its scale y.
TEST(Kernel_Triangle_Blur, RadiiFollowTheRenderScaleOfTheirAxis)
{
    Test_Render_Context rc(2);
    struct Case {
        float scale_x, scale_y;
    };
    for (const Case c : {Case{1.0f, 0.5f}, Case{0.5f, 1.0f}, Case{0.25f, 0.75f}}) {
        const test::Image_Options options{.scale_x = c.scale_x, .scale_y = c.scale_y};
        Test_Image<Gray> in(15, 11, options);
        test::fill_random(in.layer(), 31);
        Test_Image<Gray> out(15, 11, options);
        // Worked: at scales 0.25 and 0.75, the radii 3 and 5 become 0.75 and 3.75 pixels in the
        // reference.
        run_blur(rc.context(), in.layer(), out.layer(), 3.0f, 5.0f, 1);
        const Ref_Image want =
            test::ref_triangle_blur(test::ref_from_layer(in.layer()), 3.0 * c.scale_x, 5.0 * c.scale_y, 1);
        EXPECT_LE(max_difference(out.layer(), want), 2e-5) << "scales " << c.scale_x << ", " << c.scale_y;
    }
}

TEST(Kernel_Triangle_Blur, RgbaFloatColourByBlurredAlphaUnlessPremultiplied)
{
    Test_Render_Context rc(2);
    for (bool premultiplied : {true, false}) {
        Test_Image<Rgba> in(10, 7, {.premultiplied = premultiplied});
        test::fill_random(in.layer(), 4);
        Test_Image<Rgba> out(10, 7, {.premultiplied = premultiplied});
        run_blur(rc.context(), in.layer(), out.layer(), 2.2f, 1.6f, 1);
        // The reference blurs all four channels alike, which is the premultiplied result. For
        // straight layers the colours are divided by the blurred alpha, which is what the kernel
        // is held to.
        Ref_Image want = test::ref_triangle_blur(test::ref_from_layer(in.layer()), 2.2, 1.6, 1);
        if (!premultiplied)
            for (int64_t y = 0; y < 7; ++y)
                for (int64_t x = 0; x < 10; ++x)
                    for (int ch = 0; ch < 3; ++ch)
                        want.at(x, y, ch) /= want.at(x, y, 3);
        EXPECT_LE(max_difference(out.layer(), want), 1e-4) << "premultiplied " << premultiplied;
    }
    // A red pixel beside a transparent one, size 1: the colour spreads with the alpha.
    for (bool premultiplied : {true, false}) {
        // Worked, with mode 1 and size 1 on a 2-pixel row: the weights are 0.2, 0.6, 0.2, and the
        // mirror reads column 0 for column -1 and column 1 for column 2. Pixel 0's alpha is 0.2 +
        // 0.6 = 0.8 and pixel 1's is 0.2. Straight red is that premultiplied sum divided by alpha,
        // which gives 1 for both pixels.
        Test_Image<Rgba> img(2, 1, {.premultiplied = premultiplied});
        img.at(0, 0) = Rgba{{1, 0, 0, 1}};
        img.at(1, 0) = Rgba{{0, 0, 0, 0}};
        run_blur(rc.context(), img.layer(), img.layer(), 1, 1, 1);
        EXPECT_NEAR(img.at(0, 0).r(), premultiplied ? 0.8f : 1.0f, 1e-6);
        EXPECT_NEAR(img.at(0, 0).a(), 0.8f, 1e-6);
        EXPECT_NEAR(img.at(1, 0).r(), premultiplied ? 0.2f : 1.0f, 1e-6);
        EXPECT_NEAR(img.at(1, 0).a(), 0.2f, 1e-6);
    }
}

TEST(Kernel_Triangle_Blur, IntegerLayersRoundEachPass)
{
    const std::vector<double> step = {0, 0, 0, 255, 255, 255};
    // Worked, with weights 0.2, 0.6, 0.2: index 2 gets 0.2 * 255 = 51 and index 3 gets 0.8 * 255 =
    // 204.
    expect_line(blur_line<Pixel_Rgba_U8>(step, 1.0f, 1, true), {0, 0, 51, 204, 255, 255}, 0);
    // Worked, with weights 1, 4, 8, 4, 1 over 18: index 1 is 255 / 18 = 14.2, rounded to 14. Index
    // 2 is 5 * 255 / 18 = 70.8, rounded to 71. Index 4 is 17 * 255 / 18 = 240.8, rounded to 241.
    expect_line(blur_line<Pixel_Rgba_U8>(step, 1.5f, 1, true), {0, 14, 71, 184, 241, 255}, 0);

    // 16-bit: within one step of the unrounded reference (each pass rounds once).
    Test_Render_Context rc(2);
    Test_Image<Pixel_Rgba_U16> in(9, 8);
    test::fill_random(in.layer(), 8);
    Test_Image<Pixel_Rgba_U16> out(9, 8);
    // Mode 2 with fractional radii on both axes, so both passes round. The tolerance of 1.0 allows
    // each rounding to differ from the unrounded double sum by up to one step.
    run_blur(rc.context(), in.layer(), out.layer(), 1.7f, 2.4f, 2);
    EXPECT_LE(
        max_difference(out.layer(), test::ref_triangle_blur(test::ref_from_layer(in.layer()), 1.7, 2.4, 2)),
        1.0);
}

TEST(Kernel_Triangle_Blur, SpotLinesByTentWeights)
{
    // A bright pixel spreads by the tent weights.
    expect_line(blur_line<Gray>({0, 0, 0, 1, 0, 0, 0}, 1.0f, 1, true), {0, 0, 0.2, 0.6, 0.2, 0, 0}, 1e-6);
    // The weights 1, 4, 8, 4, 1 add up to 18/18, so a lone spot keeps its total.
    expect_line(blur_line<Gray>({0, 0, 0, 1, 0, 0, 0}, 1.5f, 0, false),
                {0, 1.0 / 18, 4.0 / 18, 8.0 / 18, 4.0 / 18, 1.0 / 18, 0}, 1e-6);
    // A radius far beyond the line, mirrored and clamped.
    expect_line(blur_line<Gray>({0, 1, 0}, 10.0f, 1, false), {0.330, 0.339, 0.330}, 5e-4);
    // Mode 0 repeats the zero end pixels outward across the whole radius, so the spot keeps only
    // about a tenth of its value. Under mirroring (526) the same line evens out near 1/3.
    expect_line(blur_line<Gray>({0, 1, 0}, 10.0f, 0, false), {0.086, 0.095, 0.086}, 5e-4);
    // One pixel long: kept.
    expect_line(blur_line<Gray>({0.37}, 6.5f, 2, false), {0.37}, 1e-6);
}

TEST(Kernel_Triangle_Blur, AbsurdRadiiEndInTime)
{
    // The largest float and infinity are taken as 65536 pixels (2^31 made each line of this image
    // take seconds, a frame hours): mirrored lines come out flat, every value finite.
    for (float r : {std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity(), 1e9f}) {
        // The radius is larger than anything, and the mirror folds the 3-pixel line onto itself,
        // so each output tends to the line's mean of 1/3.
        expect_line(blur_line<Gray>({0, 1, 0}, r, 1, true), {1.0 / 3, 1.0 / 3, 1.0 / 3}, 1e-3);
        Test_Render_Context rc(2);
        Test_Image<Rgba> img(48, 40);
        test::fill_random(img.layer(), 5);
        // The large image is blurred in place along both axes. Only finiteness is asserted,
        // because the exact values of a near-infinite blur are not pinned down here.
        run_blur(rc.context(), img.layer(), img.layer(), r, r, 1);
        for (int64_t y = 0; y < 40; ++y)
            for (int64_t x = 0; x < 48; ++x)
                for (int ch = 0; ch < 4; ++ch)
                    ASSERT_TRUE(std::isfinite(img.at(x, y).channel(ch))) << x << ", " << y << " radius " << r;
    }
}

TEST(Kernel_Triangle_Blur, RadiusZeroIsExactAndInPlaceEqualsOutOfPlace)
{
    Test_Render_Context rc(2);
    Test_Image<Pixel_Rgba_U8> u8(7, 6);
    test::fill_random(u8.layer(), 1);
    Test_Image<Pixel_Rgba_U8> u8_out(7, 6);
    // A zero radius must copy bits exactly. This covers 8-bit pixels and gray values outside 0..1,
    // where rounding or clamping would otherwise show.
    run_blur(rc.context(), u8.layer(), u8_out.layer(), 0, 0, 1);
    EXPECT_TRUE(test::same_pixels(u8_out.layer(), u8.layer()));
    Test_Image<Gray> g(7, 6);
    test::fill_random(g.layer(), 2, -3.0f, 3.0f);
    Test_Image<Gray> g_out(7, 6);
    run_blur(rc.context(), g.layer(), g_out.layer(), 0, 0, 0);
    EXPECT_TRUE(test::same_pixels(g_out.layer(), g.layer()));

    Test_Image<Rgba> in(12, 10, {.bottom_up = true});
    test::fill_random(in.layer(), 3);
    Test_Image<Rgba> out(12, 10);
    run_blur(rc.context(), in.layer(), out.layer(), 3.4f, 2.1f, 0);
    // In place and out of place must give the same bits, even though the input is stored bottom-up
    // and the separate output is not.
    run_blur(rc.context(), in.layer(), in.layer(), 3.4f, 2.1f, 0);
    EXPECT_TRUE(test::same_pixels(in.layer(), out.layer()));
}

TEST(Kernel_Triangle_Blur, SameBitsWithAnyWorkerCountAndASuppliedTemporary)
{
    Test_Image<Rgba> in(37, 21);
    test::fill_random(in.layer(), 12);
    Test_Image<Rgba> reference(37, 21);
    run_blur(Test_Render_Context(1).context(), in.layer(), reference.layer(), 4.6f, 2.5f, 2);
    for (int workers : {2, 16}) {
        Test_Image<Rgba> out(37, 21);
        // Bitwise equality with the one-worker result means that splitting lines among workers
        // leaves every sum's order of operations unchanged.
        run_blur(Test_Render_Context(workers).context(), in.layer(), out.layer(), 4.6f, 2.5f, 2);
        EXPECT_TRUE(test::same_pixels(out.layer(), reference.layer())) << workers << " workers";
    }
    Test_Render_Context rc(2);
    Test_Image<Rgba> temp(37, 21), out(37, 21);
    run_blur(rc.context(), in.layer(), out.layer(), 4.6f, 2.5f, 2, temp.layer());
    // A temp of matching size is used as given, so no layer is created.
    EXPECT_EQ(rc.memory_stats().created, 0);
    EXPECT_TRUE(test::same_pixels(out.layer(), reference.layer()));
}

TEST(Kernel_Triangle_Blur, ShapeChecksAndEmptyLayers)
{
    Test_Render_Context rc(1);
    Test_Image<Gray> a(4, 3), b(3, 4), odd_temp(4, 4);
    // Returns the failed assertion's condition text, or an empty string when run_blur passes the
    // checks.
    const auto condition_of = [&](const Layer<Gray>& out, const Layer<Gray>& temp) -> std::string {
        try {
            run_blur(rc.context(), a.layer(), out, 1, 1, 1, temp);
        } catch (const Exception_Assert& e) {
            return e.condition();
        }
        return "";
    };
    EXPECT_EQ(condition_of(b.layer(), {}), "in.image.in.dim() == in.image.out.dim()");
    EXPECT_EQ(condition_of(a.layer(), odd_temp.layer()), "in.image.temp.dim() == in.image.in.dim()");
    // Both shape checks fail before anything is allocated.
    EXPECT_EQ(rc.memory_stats().created, 0);

    // Zero-size layers: nothing read, written or allocated.
    Test_Image<Gray> empty(0, 5);
    // A width of 0 with a height of 5: the kernel must return at once.
    run_blur(rc.context(), empty.layer(), empty.layer(), 2, 2, 1);
    EXPECT_EQ(rc.memory_stats().created, 0);
    EXPECT_TRUE(empty.canaries_intact());

    // A NaN radius leaves the layer as it was.
    test::fill_random(a.layer(), 6);
    Test_Image<Gray> out(4, 3);
    // A NaN size on both axes copies the input to the output unchanged.
    run_blur(rc.context(), a.layer(), out.layer(), std::nanf(""), std::nanf(""), 1);
    EXPECT_TRUE(test::same_pixels(out.layer(), a.layer()));
}

} // namespace
} // namespace kv

namespace kv {
namespace {

TEST(Kernel_Triangle_Blur, AbortMidwayReleasesTheTemporary)
{
    test::Test_Render_Context rc(1);
    test::Test_Image<Pixel_Rgba_U16> img(9, 7);
    test::fill_random(img.layer(), 2);
    // Ten checks: one before the rows, seven for the rows, one between passes, and the tenth
    // inside the columns.
    rc.abort_after_checks(10); // past the rows (1 + 7 + 1 checks), inside the columns
    EXPECT_THROW(run_blur(rc.context(), img.layer(), img.layer(), 2, 2, 1), Exception_Abort);
    // Exactly one temporary was taken, and after the throw no bytes are still held.
    EXPECT_EQ(rc.memory_stats().taken, 1);
    EXPECT_EQ(rc.memory_stats().live_bytes, 0);
}

} // namespace
} // namespace kv
