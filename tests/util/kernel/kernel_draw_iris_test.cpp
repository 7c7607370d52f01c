// Drawing the iris: the polygon against its own span table, integer outputs that stay in range,
// and the image road and the softening against the kernels they are made of.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <type_traits>
#include <vector>

#include "support/test_layer.h"
#include "support/test_render_context.h"
#include "util/kernel/kernel_draw_iris_cpu.h"
#include "util/kernel/kernel_triangle_blur_cpu.h"
#include "util/kernel/kernel_zoom_cpu.h"
#include "util/kernel/lens_information.h"

namespace kv {
namespace {

struct Iris {
    float radius = 10.0f;
    float rounded = 0.3f;
    float thickness = 0.3f;
    float brightness = 0.0f;
    float aspect = 0.0f;
    float angle = 0.2f;
    std::int32_t facets = 6;
    float soften = 0.0f;
};

// The iris image type that goes with an output type in the kernel's instances (the polygon road
// never reads it): the output's own type, float RGBA for grey outputs.
template <class Out>
using Iris_Of = std::conditional_t<Out::is_gray, Pixel_Rgba_F32, Out>;

template <class Out, class In = Iris_Of<Out>>
void draw(const Layer<Out>& out, const Iris& iris, const Layer<In>& image = {}, std::int64_t workers = 3)
{
    test::Test_Render_Context rc(workers);
    Kernel_Draw_Iris<Layer<Out>, Layer<In>, Cpu_Pixel> kernel;
    kernel.in.image.out = out;
    kernel.in.image.iris = image;
    kernel.in.radius = iris.radius;
    kernel.in.shape.rounded = iris.rounded;
    kernel.in.shape.border_thickness = iris.thickness;
    kernel.in.shape.border_brightness = iris.brightness;
    kernel.in.shape.aspect = iris.aspect;
    kernel.in.shape.angle = iris.angle;
    kernel.in.shape.facets = iris.facets;
    kernel.in.soften = iris.soften;
    kernel.run(rc.context());
}

// The iris value at each column of each row, from a table built here: the running sum of the
// row's steps, centred on (width / 2, height / 2), zero outside the table.
std::vector<double> expected_values(const Iris& iris, double R, double q, std::int64_t width,
                                    std::int64_t height)
{
    test::Test_Render_Context rc(1);
    std::vector<std::uint64_t> block(
        static_cast<std::size_t>(lens_information_size(R, iris.brightness, q) / 8 + 1));
    LensInformation lens;
    build_lens_information(lens, block.data(), iris.facets, nullptr, 0, rc.context(), R, iris.rounded,
                           iris.angle, iris.thickness, iris.brightness, q);
    std::vector<double> values(static_cast<std::size_t>(width * height), 0.0);
    for (std::int64_t y = 0; y < height; ++y) {
        const std::int64_t r = y - height / 2;
        if (r < -lens.row_offset || r > lens.row_offset) continue;
        const Lens_Span* span = lens.spans + lens.first_span[lens.row_offset + r];
        const std::int64_t n = lens.span_count[lens.row_offset + r];
        double value = 0.0;
        std::int64_t k = 0;
        for (std::int64_t x = 0; x < width; ++x) {
            while (k < n && span[k].x + width / 2 <= x)
                value += span[k++].step;
            values[static_cast<std::size_t>(y * width + x)] = value;
        }
    }
    return values;
}

// The drawn polygon is the span table, for odd and even sizes, clipped and unclipped, with the
// radius scaled by the render scale and the pixel aspect.
TEST(Kernel_Draw_Iris, polygon_is_its_span_table)
{
    struct Case {
        Iris iris;
        std::int64_t width, height;
        float scale_x, scale_y, pixel_aspect;
        double R, q; // expected horizontal radius and height-to-width ratio
    };
    const Case cases[] = {
        {{10.0f, 0.3f, 0.3f, 0.0f, 0.0f, 0.2f, 6, 0.0f}, 31, 28, 1.0f, 1.0f, 1.0f, 11.0, 1.0},
        {{10.0f, 0.8f, 0.4f, -0.5f, 0.5f, 1.0f, 5, 0.0f}, 40, 17, 1.0f, 1.0f, 1.0f, 16.5, 1.0 / 3.0},
        {{20.0f, 0.0f, 0.2f, 0.6f, -0.25f, -0.4f, 7, 0.0f},
         16,
         15,
         0.5f,
         0.5f,
         2.0f,
         0.75 * 21 / 2 * 0.5,
         1.25 * 21 * 0.5 / (0.75 * 21 / 2 * 0.5)},
        {{6.0f, 1.0f, 0.3f, 0.0f, 0.0f, 0.0f, 999, 0.0f}, 20, 21, 1.0f, 1.0f, 1.0f, 7.0, 1.0},
        // Unequal render scales: the horizontal radius follows scale x (and the pixel aspect), the
        // vertical one scale y.
        {{10.0f, 0.5f, 0.3f, 0.0f, 0.25f, 0.3f, 6, 0.0f},
         33,
         19,
         1.0f,
         0.5f,
         1.0f,
         1.25 * 11,
         0.75 * 11 * 0.5 / (1.25 * 11)},
        {{10.0f, 0.5f, 0.3f, 0.0f, 0.25f, 0.3f, 6, 0.0f},
         17,
         35,
         0.5f,
         1.0f,
         1.25f,
         1.25 * 11 / 1.25 * 0.5,
         0.75 * 11 / (1.25 * 11 / 1.25 * 0.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "R " << c.R << " size " << c.width << "x" << c.height);
        test::Test_Image<Pixel_Rgba_F32> rgba(
            c.width, c.height,
            {.bottom_up = true, .scale_x = c.scale_x, .scale_y = c.scale_y, .pixel_aspect = c.pixel_aspect});
        test::Test_Image<Pixel_Gray_F32> gray(
            c.width, c.height, {.scale_x = c.scale_x, .scale_y = c.scale_y, .pixel_aspect = c.pixel_aspect});
        draw(rgba.layer(), c.iris);
        draw(gray.layer(), c.iris);
        ASSERT_TRUE(rgba.canaries_intact());
        ASSERT_TRUE(gray.canaries_intact());
        const auto expected = expected_values(c.iris, c.R, c.q, c.width, c.height);
        double drawn_sum = 0.0;
        for (std::int64_t y = 0; y < c.height; ++y) {
            for (std::int64_t x = 0; x < c.width; ++x) {
                const double e = expected[static_cast<std::size_t>(y * c.width + x)];
                const Pixel_Rgba_F32& p = rgba.at(x, y);
                ASSERT_NEAR(p.r(), e, 1e-3) << x << "," << y;
                ASSERT_EQ(p.g(), p.r());
                ASSERT_EQ(p.b(), p.r());
                ASSERT_EQ(p.a(), 1.0f);
                ASSERT_EQ(gray.at(x, y).gray(), p.r());
                drawn_sum += p.r();
            }
        }
        EXPECT_GT(drawn_sum, 1.0);
    }
}

// Integer views hold the float view's values truncated and clamped to their range, for tiny
// irises at a quarter render scale and for values a hair outside 0 .. 1 (steps rounded to float,
// changes too small to record): they clamp, never wrap around.
TEST(Kernel_Draw_Iris, integer_outputs_stay_in_range)
{
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    double lowest = 0.0, highest = 0.0;
    for (int i = 0; i < 200; ++i) {
        const Iris iris{u(rng) * 6.0f,
                        u(rng),
                        u(rng),
                        u(rng) * 2.0f - 1.0f,
                        (u(rng) * 2.0f - 1.0f) * 0.75f,
                        u(rng) * 7.0f,
                        3 + int(u(rng) * 9.0f),
                        0.0f};
        const test::Image_Options at_quarter{.scale_x = 0.25f, .scale_y = 0.25f};
        test::Test_Image<Pixel_Rgba_F32> f(9, 8, at_quarter);
        test::Test_Image<Pixel_Rgba_U16> s(9, 8, at_quarter);
        test::Test_Image<Pixel_Rgba_U8> b(9, 8, at_quarter);
        draw(f.layer(), iris, {}, 1);
        draw(s.layer(), iris, {}, 1);
        draw(b.layer(), iris, {}, 1);
        for (std::int64_t y = 0; y < 8; ++y) {
            for (std::int64_t x = 0; x < 9; ++x) {
                const double v = f.at(x, y).r();
                lowest = std::min(lowest, v);
                highest = std::max(highest, v);
                const double v16 = std::clamp(std::trunc(v * 65535.0), 0.0, 65535.0);
                const double v8 = std::clamp(std::trunc(v * 255.0), 0.0, 255.0);
                ASSERT_NEAR(s.at(x, y).r(), v16, 1.0) << i << ": " << x << "," << y;
                ASSERT_NEAR(b.at(x, y).r(), v8, 1.0) << i << ": " << x << "," << y;
                ASSERT_EQ(s.at(x, y).a(), 65535);
                ASSERT_EQ(b.at(x, y).a(), 255);
            }
        }
    }
    // A larger iris whose rows drift a little below 0 and above 1 where small changes go
    // unrecorded.
    const Iris drifting{40.609f, 0.057634f, 0.10818f, 0.00185925f, -0.15654f, 3.47778f, 19, 0.0f};
    test::Test_Image<Pixel_Rgba_F32> f(90, 110);
    test::Test_Image<Pixel_Rgba_U16> s(90, 110);
    draw(f.layer(), drifting);
    draw(s.layer(), drifting);
    for (std::int64_t y = 0; y < 110; ++y) {
        for (std::int64_t x = 0; x < 90; ++x) {
            const double v = f.at(x, y).r();
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
            ASSERT_NEAR(s.at(x, y).r(), std::clamp(std::trunc(v * 65535.0), 0.0, 65535.0), 1.0)
                << x << "," << y;
        }
    }
    EXPECT_LT(lowest * 65535.0, -1.0);
    EXPECT_GT(highest * 65535.0, 65536.0);
}

// An iris image is the zoom of that image: its smaller side spans 2r + 1 pixels at full
// resolution, the output's pixel aspect and the image's render scale taken into account.
template <class Out, class In>
void check_image_road(float out_aspect, float in_scale_x, float in_scale_y, float in_aspect)
{
    SCOPED_TRACE(::testing::Message() << "image scales " << in_scale_x << ", " << in_scale_y);
    test::Test_Image<In> image(
        37, 23, {.bottom_up = true, .scale_x = in_scale_x, .scale_y = in_scale_y, .pixel_aspect = in_aspect});
    test::fill_random(image.layer(), 5);
    const test::Image_Options out_options{.pixel_aspect = out_aspect};
    test::Test_Image<Out> drawn(30, 26, out_options);
    test::Test_Image<Out> zoomed(30, 26, out_options);
    const Iris iris{8.0f, 0.3f, 0.3f, 0.0f, 0.0f, 0.2f, 6, 0.0f};
    draw<Out, In>(drawn.layer(), iris, image.layer());

    test::Test_Render_Context rc(2);
    Kernel_Zoom<Layer<In>, Layer<Out>, Cpu_Pixel> zoom;
    // The image's full-resolution width is 37 / scale x, its height 23 / scale y.
    const float s = std::min(37.0f / in_scale_x, 23.0f / in_scale_y) / 17.0f;
    zoom.in.image.in = image.layer();
    zoom.in.image.out = zoomed.layer();
    zoom.in.scale_x = s * (out_aspect / in_aspect);
    zoom.in.scale_y = s;
    zoom.in.edge_mode_x = Edge_Mode::constant;
    zoom.in.edge_mode_y = Edge_Mode::constant;
    zoom.run(rc.context());
    EXPECT_TRUE(test::same_pixels(drawn.layer(), zoomed.layer()));
}

TEST(Kernel_Draw_Iris, image_road_is_the_zoom)
{
    check_image_road<Pixel_Rgba_F32, Pixel_Rgba_F32>(1.0f, 1.0f, 1.0f, 1.0f);
    check_image_road<Pixel_Rgba_U8, Pixel_Rgba_U8>(2.0f, 0.5f, 0.5f, 1.0f);
    check_image_road<Pixel_Rgba_F32, Pixel_Rgba_U16>(1.0f, 1.0f, 1.0f, 0.5f);
    check_image_road<Pixel_Gray_F32, Pixel_Rgba_U8>(1.0f, 0.25f, 0.25f, 1.0f);
    // Unequal scales, so that the axes cannot stand in for each other: the smaller side at full
    // resolution is the height in the first case (23 against 74) and the width in the second (37
    // against 46); with the scales swapped it would be the other side.
    check_image_road<Pixel_Rgba_F32, Pixel_Rgba_F32>(1.0f, 0.5f, 1.0f, 1.0f);
    check_image_road<Pixel_Gray_F32, Pixel_Rgba_U16>(1.5f, 1.0f, 0.5f, 1.0f);
}

// An iris view with no pixels is no image: the polygon is drawn. A negative size has no pixels either
// (-2 x -3 once counted as 6 and sent the drawing reading an image that is not there).
TEST(Kernel_Draw_Iris, empty_image_draws_the_polygon)
{
    test::Test_Image<Pixel_Rgba_U16> image(4, 4);
    const Iris iris;
    test::Test_Image<Pixel_Rgba_U16> without(21, 21);
    draw<Pixel_Rgba_U16, Pixel_Rgba_U16>(without.layer(), iris);
    EXPECT_EQ(without.at(10, 10).r(), 65535);
    const Layer_Dim sizes[] = {{4, 0}, {0, 4}, {-2, -3}, {-2, 3}, {2, -3}};
    for (const Layer_Dim& size : sizes) {
        Layer<Pixel_Rgba_U16> empty = image.layer();
        empty.set_dim(size.width, size.height);
        test::Test_Image<Pixel_Rgba_U16> with(21, 21);
        draw<Pixel_Rgba_U16, Pixel_Rgba_U16>(with.layer(), iris, empty);
        EXPECT_TRUE(test::same_pixels(with.layer(), without.layer())) << size.width << " x " << size.height;
    }
}

// Softening is the triangle blur of the unsoftened iris, in place, mirrored at the borders.
template <class Out>
void check_soften(const Iris& iris)
{
    test::Test_Image<Out> soft(25, 22, {.scale_x = 0.5f, .scale_y = 0.5f});
    test::Test_Image<Out> hard(25, 22, {.scale_x = 0.5f, .scale_y = 0.5f});
    Iris sharp = iris;
    sharp.soften = 0.0f;
    draw(soft.layer(), iris);
    draw(hard.layer(), sharp);
    test::Test_Render_Context rc(2);
    Kernel_Triangle_Blur<Layer<Out>, Cpu_Pixel> blur;
    blur.in.image.in = hard.layer();
    blur.in.image.out = hard.layer();
    blur.in.size_x = iris.soften;
    blur.in.size_y = iris.soften;
    blur.in.edge_mode = Edge_Mode::mirror;
    blur.run(rc.context());
    EXPECT_TRUE(test::same_pixels(soft.layer(), hard.layer()));
}

TEST(Kernel_Draw_Iris, soften_is_the_triangle_blur)
{
    const Iris iris{12.0f, 0.2f, 0.3f, -0.4f, 0.1f, 0.5f, 5, 3.5f};
    check_soften<Pixel_Rgba_F32>(iris);
    check_soften<Pixel_Rgba_U8>(iris);
    check_soften<Pixel_Gray_F32>(iris);
    // No softening at 0 or below.
    test::Test_Image<Pixel_Gray_F32> a(15, 15);
    test::Test_Image<Pixel_Gray_F32> b(15, 15);
    Iris negative = iris;
    negative.soften = -2.0f;
    Iris none = iris;
    none.soften = 0.0f;
    draw(a.layer(), negative);
    draw(b.layer(), none);
    EXPECT_TRUE(test::same_pixels(a.layer(), b.layer()));
}

TEST(Kernel_Draw_Iris, odd_inputs)
{
    // x/y aspect -1 gives a horizontal radius of 0: the ratio is taken over 1 instead.
    test::Test_Image<Pixel_Rgba_F32> out(9, 9);
    draw(out.layer(), Iris{4.0f, 0.5f, 0.3f, 0.0f, -1.0f, 0.0f, 6, 0.0f});
    test::for_each_pixel(out.layer(), [](Pixel_Rgba_F32& p, std::int64_t, std::int64_t) {
        EXPECT_TRUE(std::isfinite(p.r()));
    });
    // A zero pixel aspect asks for an infinite iris: a clean failure, not a huge allocation.
    test::Test_Image<Pixel_Rgba_F32> flat(9, 9, {.pixel_aspect = 0.0f});
    EXPECT_THROW(draw(flat.layer(), Iris{}), Exception_Assert);
    // An empty output draws nothing.
    draw(Layer<Pixel_Rgba_F32>{}, Iris{});
}

} // namespace
} // namespace kv
