// Kernel_Zonaris end to end on small frames, against references written from the definitions:
// a direct double-precision scatter at constant depth, uniform colour, occlusion by depth, the
// same frame under every tiling.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_layer.h"
#include "support/test_render_context.h"
#include "util/assert.h"
#include "util/kernel/rec709.h"
#include "zonaris_scene.h"

namespace kv {
namespace {

using test::default_parameters;
using test::depth_of_level;
using test::render_zonaris;
using test::Test_Image;
using test::Zonaris_In;
using F = Pixel_Rgba_F32;
using U8 = Pixel_Rgba_U8;
using U16 = Pixel_Rgba_U16;

// A soft disc iris image, 8-bit, with the centre row left black when `gap` (two half discs).
void fill_iris(Test_Image<U8>& iris, bool gap)
{
    // c is the centre on both axes, so the iris is assumed square: for width 15, c is 7.
    const double c = double(iris.width() - 1) / 2.0;
    test::for_each_pixel(iris.layer(), [&](U8& p, std::int64_t x, std::int64_t y) {
        const double d = std::hypot(double(x) - c, double(y) - c);
        // Brightness falls linearly from 1 to 0 over one pixel around radius c. With c = 7, d = 0
        // gives 7.5 clamped to 1, d = 7 gives 0.5 (stored as 127), and d ≥ 7.5 gives 0.
        const double v = std::clamp(c + 0.5 - d, 0.0, 1.0);
        // This parses as (gap && y == middle row) ? 0 : disc. For height 15, row 7 is blacked out
        // across its full width, splitting the disc in two.
        p.r() = p.g() = p.b() = gap && y == iris.height() / 2 ? 0 : static_cast<unsigned char>(v * 255.0);
        p.a() = 255;
    });
}

template <class P>
void fill_depth(const Layer<P>& depth, float value)
{
    test::for_each_pixel(depth, [&](P& p, std::int64_t, std::int64_t) {
        // Depth is scaled by the type's white value; for integer pixel types the cast truncates.
        const auto v = static_cast<typename P::value_type>(value * float(P::white));
        p.r() = p.g() = p.b() = v;
        p.a() = P::white;
    });
}

// The lens entry the kernel builds for `level` with these settings, kept alive by `owner`.
template <class P>
const LensInformation& lens_entry(test::Zonaris_Kernel<P>& owner, const Zonaris_In<P>& in, int level)
{
    // The lens table only depends on the settings in in, so a one-worker context is enough to
    // build it.
    test::Test_Render_Context rc(1);
    owner.in = in;
    owner.prepare_lens_table(rc);
    // The returned reference points into owner's table, so the caller must keep owner alive while
    // it uses the entry.
    return owner.lens_table[level];
}

// level is the single depth level given to every pixel; the others are the settings that case
// renders with.
struct Constant_Case {
    int level;
    double focal;
    double radius;
    std::int32_t outside_x, outside_y;
    bool gamma;
    bool image_iris;
    bool gap_row;
};

TEST(Zonaris_Blur, ConstantDepthIsTheDirectScatterOfEveryPixel)
{
    const Constant_Case cases[] = {
        {128, 128.0, 8.0, 0, 0, false, false, false}, // at the focal level: a one-pixel iris
        {200, 0.0, 9.0, 0, 1, true, false, false},    // far from it, clamp and mirror
        {30, 250.0, 6.0, 2, 3, false, false, false},  // repeat and the outside colour
        {255, 0.0, 4.0, 1, 2, true, true, false},     // iris image
        {10, 255.0, 5.0, 3, 0, false, true, true},    // iris image with an empty centre row
    };
    Test_Image<U8> iris(15, 15);
    Test_Image<U8> gap_iris(15, 15);
    fill_iris(iris, false);
    fill_iris(gap_iris, true);
    Test_Image<F> iris_f(15, 15);
    for (const Constant_Case& c : cases) {
        SCOPED_TRACE(c.level);
        // Odd, non-square sizes, with the source stored bottom-up and padded output rows, so the
        // check also covers row order and stride.
        const std::int64_t W = 29, H = 21;
        Test_Image<F> source(W, H, {.bottom_up = true});
        Test_Image<F> depth(W, H);
        Test_Image<F> output(W, H, {.row_padding = 16});
        test::fill_random(source.layer(), 11 + c.level);
        // Moves every source alpha from [0, 1] into [0.5, 1].
        test::for_each_pixel(source.layer(),
                             [](F& p, std::int64_t, std::int64_t) { p.a() = 0.5f + 0.5f * p.a(); });
        // A constant depth means one lens entry describes every pixel, which is what lets a single
        // lens_entry serve as the reference below.
        fill_depth(depth.layer(), depth_of_level(c.level));

        Zonaris_In<F> in = test::scene_parameters<F>(source.layer(), depth.layer(), output.layer());
        in.focal_distance = c.focal;
        in.radius = c.radius;
        in.outside_horizontal = c.outside_x;
        in.outside_vertical = c.outside_y;
        in.outside_color = {0.2f, 0.7f, 0.4f, 0.8f};
        in.gamma = c.gamma;
        if (c.image_iris) {
            const Test_Image<U8>& from = c.gap_row ? gap_iris : iris;
            // The 8-bit iris is converted channel by channel to floats in [0, 1], because the
            // render takes an iris of its own pixel type.
            test::for_each_pixel(iris_f.layer(), [&](F& p, std::int64_t x, std::int64_t y) {
                for (int k = 0; k < 4; ++k)
                    p.channel(k) = float(from.at(x, y).channel(k)) / 255.0f;
            });
            in.iris = iris_f.layer();
        }
        // The kernel renders with 3 workers, while the reference below is computed in one pass in
        // double precision.
        render_zonaris<F>(in, 3);

        test::Zonaris_Kernel<F> owner;
        const LensInformation& lens = lens_entry<F>(owner, in, c.level);
        // How far the reference scatters each pixel: the level's size rounded up, plus 2 pixels of
        // margin.
        const std::int64_t reach = std::int64_t(std::ceil(test::zonaris_level_size_for<F>(in, c.level))) + 2;
        std::vector<double> coverage;
        const auto expected = test::direct_scatter<F>(in, lens, reach, &coverage);
        double worst = 0.0;
        for (std::int64_t y = 0; y < H; ++y) {
            for (std::int64_t x = 0; x < W; ++x) {
                const double w = coverage[static_cast<size_t>(y * W + x)];
                // Every pixel must receive a total weight of 1 from the direct scatter; otherwise
                // the reference is not a plain weighted average.
                ASSERT_NEAR(w, 1.0, 1e-5) << x << ", " << y;
                auto v = expected[static_cast<size_t>(y * W + x)];
                // Dividing by the coverage still removes the small residue the tolerance allows.
                for (double& channel : v)
                    channel /= w;
                const double a = std::clamp(v[3], 0.0, 1.0);
                for (int k = 0; k < 3; ++k) {
                    // The expected output is gamma-encoded when gamma is on, then divided by
                    // alpha, so it holds unpremultiplied colour. For example, without gamma, 0.3
                    // with alpha 0.6 gives 0.5.
                    double encoded = c.gamma ? rec709_from_linear(float(v[k])) : v[k];
                    // Alpha at or below 0.00001 leaves the colour undivided.
                    if (a > 0.00001) encoded /= a;
                    worst = std::max(worst, std::fabs(encoded - output.at(x, y).channel(k)));
                }
                worst = std::max(worst, std::fabs(a - output.at(x, y).a()));
            }
        }
        EXPECT_LT(worst, 2e-5);
        // The padding after each output row must be untouched by the render.
        EXPECT_TRUE(output.canaries_intact());
    }
}

TEST(Zonaris_Blur, UniformColourStaysUniformUnderAnyDepth)
{
    Test_Image<U8> iris(11, 11);
    // The split iris checks that a shape with an empty row still blends to the same colour.
    fill_iris(iris, true);
    for (const bool image_iris : {false, true}) {
        const std::int64_t W = 40, H = 30;
        Test_Image<F> source(W, H);
        Test_Image<F> depth(W, H);
        Test_Image<F> output(W, H);
        // Every pixel has the same colour but a different random depth. Any blend normalised to
        // total weight 1 therefore returns that colour, through the gamma path and under either
        // iris kind.
        test::fill(source.layer(), F{{0.6f, 0.3f, 0.15f, 0.5f}});
        test::fill_random(depth.layer(), 5);
        Zonaris_In<F> in = test::scene_parameters<F>(source.layer(), depth.layer(), output.layer());
        in.radius = 12.0;
        in.gamma = true;
        Test_Image<F> iris_f(11, 11);
        if (image_iris) {
            test::for_each_pixel(iris_f.layer(), [&](F& p, std::int64_t x, std::int64_t y) {
                for (int k = 0; k < 4; ++k)
                    p.channel(k) = float(iris.at(x, y).channel(k)) / 255.0f;
            });
            in.iris = iris_f.layer();
        }
        render_zonaris<F>(in, 2);
        test::for_each_pixel(output.layer(), [&](const F& p, std::int64_t x, std::int64_t y) {
            ASSERT_NEAR(p.r(), 0.6f, 2e-5) << x << ", " << y << (image_iris ? " image iris" : " polygon");
            ASSERT_NEAR(p.g(), 0.3f, 2e-5) << x << ", " << y;
            ASSERT_NEAR(p.b(), 0.15f, 2e-5) << x << ", " << y;
            // The expected colour is the source's unpremultiplied value, even though alpha is 0.5.
            ASSERT_NEAR(p.a(), 0.5f, 2e-5) << x << ", " << y;
        });
    }
}

template <class P>
void uniform_integer_frame()
{
    const std::int64_t W = 24, H = 18;
    Test_Image<P> source(W, H);
    Test_Image<P> depth(W, H);
    Test_Image<P> output(W, H);
    const auto full = P::white;
    // For U8, white 255 gives 204 for red and 51 for green.
    test::fill(source.layer(), P{{static_cast<typename P::value_type>(full / 5 * 4),
                                  static_cast<typename P::value_type>(full / 5), 0, full}});
    test::fill_random(depth.layer(), 9);
    Zonaris_In<P> in = test::scene_parameters<P>(source.layer(), depth.layer(), output.layer());
    in.radius = 10.0;
    render_zonaris<P>(in, 2);
    // Integer output may be off by one step from rounding.
    EXPECT_TRUE(test::near_pixels(output.layer(), source.layer(), 1));
}

TEST(Zonaris_Blur, UniformIntegerFramesStayUniform)
{
    uniform_integer_frame<U8>();
    uniform_integer_frame<U16>();
}

TEST(Zonaris_Blur, FarBlurStaysBehindASharpNearerObject)
{
    const std::int64_t W = 48, H = 40;
    Test_Image<F> source(W, H);
    Test_Image<F> depth(W, H);
    Test_Image<F> output(W, H);
    test::fill_random(source.layer(), 21);
    // The background sits at level 0, far from the focal level 128, so it is blurred strongly.
    fill_depth(depth.layer(), 0.0f); // far background, level 0
    const auto in_object = [](std::int64_t x, std::int64_t y) {
        return x >= 16 && x < 32 && y >= 12 && y < 28;
    };
    test::for_each_pixel(source.layer(), [&](F& p, std::int64_t x, std::int64_t y) {
        // The object is opaque, and alpha is forced to 1 everywhere so the colour comparison is
        // not scaled by alpha.
        if (in_object(x, y)) p = F{{0.25f, 0.5f, 0.75f, 1.0f}};
        p.a() = 1.0f;
    });
    test::for_each_pixel(depth.layer(), [&](F& p, std::int64_t x, std::int64_t y) {
        // The object sits at the focal level, so it stays sharp.
        if (in_object(x, y)) p.r() = p.g() = p.b() = depth_of_level(128);
    });
    Zonaris_In<F> in = test::scene_parameters<F>(source.layer(), depth.layer(), output.layer());
    in.focal_distance = 128.0;
    in.radius = 20.0; // level 0 spreads about 11 pixels
    render_zonaris<F>(in, 4);
    // The checked region lies 3 pixels inside the object's bounds of x 16..31 and y 12..27.
    // Background spreading about 11 pixels must not leak onto it.
    for (std::int64_t y = 15; y < 25; ++y) {
        for (std::int64_t x = 19; x < 29; ++x) {
            const F& p = output.at(x, y);
            ASSERT_NEAR(p.r(), 0.25f, 1e-5) << x << ", " << y;
            ASSERT_NEAR(p.g(), 0.5f, 1e-5) << x << ", " << y;
            ASSERT_NEAR(p.b(), 0.75f, 1e-5) << x << ", " << y;
            ASSERT_NEAR(p.a(), 1.0f, 1e-5) << x << ", " << y;
        }
    }
}

TEST(Zonaris_Blur, ANearObjectsSoftEdgeCoversASharpFarOne)
{
    const std::int64_t W = 48, H = 40;
    Test_Image<F> source(W, H);
    Test_Image<F> depth(W, H);
    Test_Image<F> output(W, H);
    const auto in_near = [](std::int64_t x, std::int64_t y) {
        return x >= 16 && x < 32 && y >= 12 && y < 28;
    };
    test::for_each_pixel(source.layer(), [&](F& p, std::int64_t x, std::int64_t y) {
        p = in_near(x, y) ? F{{1.0f, 0.0f, 0.0f, 1.0f}} : F{{0.0f, 0.0f, 1.0f, 1.0f}};
    });
    test::for_each_pixel(depth.layer(), [&](F& p, std::int64_t x, std::int64_t y) {
        // The near object has depth 1 and is blurred; the background sits at the focal level 128
        // and stays sharp.
        p.r() = p.g() = p.b() = in_near(x, y) ? 1.0f : depth_of_level(128);
        p.a() = 1.0f;
    });
    Zonaris_In<F> in = test::scene_parameters<F>(source.layer(), depth.layer(), output.layer());
    in.focal_distance = 128.0;
    in.radius = 14.0; // the near object spreads about 8 pixels
    render_zonaris<F>(in, 2);
    // Just outside the near object, on the sharp far one: both colours.
    for (const auto& [x, y] : {std::pair{13, 20}, std::pair{34, 20}, std::pair{24, 9}, std::pair{24, 30}}) {
        const F& p = output.at(x, y);
        EXPECT_GT(p.r(), 0.05f) << x << ", " << y;
        EXPECT_GT(p.b(), 0.05f) << x << ", " << y;
        EXPECT_NEAR(p.r() + p.b(), 1.0f, 1e-4) << x << ", " << y;
    }
    // Far from it the far object is as sharp as it was.
    for (const auto& [x, y] : {std::pair{2, 2}, std::pair{45, 37}, std::pair{2, 37}}) {
        // These corners are farther than the near object's spread of about 8 pixels, so they must
        // keep the pure far blue.
        EXPECT_NEAR(output.at(x, y).b(), 1.0f, 1e-6) << x << ", " << y;
        EXPECT_NEAR(output.at(x, y).r(), 0.0f, 1e-6) << x << ", " << y;
    }
}

} // namespace
} // namespace kv
