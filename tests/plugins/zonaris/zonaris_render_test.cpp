// Renders through the in-process host: the depth view in all three depths, the sharp-zone view with
// the source read by image-plane position, the two blur views, and odd geometry.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "ofx_api.h"
#include "support/effect_trials/aspect_regions_check.h"
#include "support/effect_trials/iris_angle_check.h"
#include "zonaris_host.h"

namespace kv::test {
namespace {

using host::Image_Buffer;
using host::Pixel_Depth;

constexpr OfxRectI frame{0, 0, 64, 8};

// The channel value a depth stores for v (white 1).
double stored(Pixel_Depth depth, double v)
{
    switch (depth) {
        case Pixel_Depth::u8: return std::round(v * 255.0) / 255.0;
        case Pixel_Depth::u16: return std::round(v * 65535.0) / 65535.0;
        case Pixel_Depth::f32: break;
    }
    return static_cast<double>(static_cast<float>(v));
}

struct Render_Setup {
    Zonaris_Host z;
    std::unique_ptr<host::Instance> instance = z.instance();
};

std::shared_ptr<Image_Buffer> render(host::Instance& instance, Pixel_Depth depth,
                                     OfxStatus expected = kOfxStatOK, std::optional<OfxRectI> window = {})
{
    host::Render_Request request;
    request.depth = depth;
    request.window = window;
    std::shared_ptr<Image_Buffer> output;
    EXPECT_EQ(instance.render(request, output), expected);
    return output;
}

class Zonaris_Render : public ::testing::TestWithParam<Pixel_Depth> {};
INSTANTIATE_TEST_SUITE_P(Depths, Zonaris_Render,
                         ::testing::Values(Pixel_Depth::u8, Pixel_Depth::u16, Pixel_Depth::f32));

// The depth view shows a horizontal ramp as its own levels, opaque; no Depth clip is black, or white
// with "depth invert".
TEST_P(Zonaris_Render, depth_view)
{
    const Pixel_Depth depth = GetParam();
    Render_Setup s;
    ASSERT_TRUE(s.instance);
    auto level = [](int x) { return x / 63.0; };
    s.instance->connect("Source", make_image(Pixel_Depth::f32, frame, [](int, int, int) { return 0.3f; }));
    set_value(*s.instance, "show", {2});
    for (bool invert : {false, true}) {
        set_value(*s.instance, "depth_invert", {invert ? 1.0 : 0.0});
        auto output = render(*s.instance, depth);
        ASSERT_TRUE(output);
        EXPECT_EQ(output->get(5, 3, 0), invert ? 1.0f : 0.0f);
        EXPECT_EQ(output->get(60, 7, 3), 1.0f);
    }
    set_value(*s.instance, "depth_invert", {0});
    s.instance->connect("Depth", make_image(Pixel_Depth::f32, frame, [&](int x, int, int c) {
                            return c == 3 ? 1.0f : static_cast<float>(level(x));
                        }));
    auto output = render(*s.instance, depth);
    ASSERT_TRUE(output);
    for (int y = frame.y1; y < frame.y2; ++y) {
        for (int x = frame.x1; x < frame.x2; ++x) {
            const double expected = stored(depth, level(x));
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(output->get(x, y, c), expected, 1e-7) << x << ", " << y;
            ASSERT_EQ(output->get(x, y, 3), 1.0f);
        }
    }
}

// Radius 0 and an aspect of at most one half keep everything sharp: the source lightened halfway
// to white. The output window is wider than the source: beyond it the source reads as transparent
// black (lightened to grey with alpha 0).
TEST_P(Zonaris_Render, sharp_zone_view_over_a_wider_window)
{
    const Pixel_Depth depth = GetParam();
    Render_Setup s;
    ASSERT_TRUE(s.instance);
    auto source = make_image(Pixel_Depth::f32, frame, [](int x, int y, int c) {
        return c == 3 ? 1.0f : static_cast<float>((x + 3 * y + 5 * c) % 11) / 10.0f;
    });
    s.instance->connect("Source", source);
    set_value(*s.instance, "show", {6});
    set_value(*s.instance, "radius", {0});
    const OfxRectI wide{-4, -2, 70, 9};
    const auto as_rendered = host::convert(*source, depth); // the source as the plug-in sees it
    auto output = render(*s.instance, depth, kOfxStatOK, wide);
    ASSERT_TRUE(output);
    for (int y = wide.y1; y < wide.y2; ++y) {
        for (int x = wide.x1; x < wide.x2; ++x) {
            const bool inside = source->contains(x, y);
            for (int c = 0; c < 4; ++c) {
                const double v = inside ? as_rendered->get(x, y, c) : 0.0;
                // Halfway to white; integer types truncate the half step in their own scale.
                const double w = depth == Pixel_Depth::u8 ? 255.0 : depth == Pixel_Depth::u16 ? 65535.0 : 0.0;
                const double lightened =
                    w > 0 ? (w + std::trunc((std::round(v * w) - w) / 2.0)) / w : (v - 1.0) / 2.0 + 1.0;
                ASSERT_NEAR(output->get(x, y, c), c == 3 ? v : lightened, 1e-7)
                    << x << ", " << y << " channel " << c;
            }
        }
    }
}

// The sharp zone follows the Depth image row by row (rows read the right way up): with radius 255 and
// aspect 0 only the rows within half a level of the focal distance stay lightened.
TEST(Zonaris_Render_Sharp_Zone, follows_the_depth_rows)
{
    Render_Setup s;
    ASSERT_TRUE(s.instance);
    s.instance->connect("Source", make_image(Pixel_Depth::f32, frame, [](int, int, int) { return 1.0f; }));
    // Host row y (counted upward) holds level 10 * y.
    s.instance->connect("Depth", make_image(Pixel_Depth::u8, frame, [](int, int y, int c) {
                            return c == 3 ? 1.0f : static_cast<float>(10 * y) / 255.0f;
                        }));
    set_value(*s.instance, "show", {6});
    set_value(*s.instance, "radius", {255});
    set_value(*s.instance, "focal_distance", {30});
    auto output = render(*s.instance, Pixel_Depth::u8);
    ASSERT_TRUE(output);
    for (int y = frame.y1; y < frame.y2; ++y)
        EXPECT_EQ(output->get(7, y, 0), y == 3 ? 1.0f : 127.0f / 255.0f) << y;
}

// "normal blur" and "info density" run the depth blur: a uniform frame stays uniform (integer alpha
// may come out one step up, as the blur stores it); at one depth it is covered exactly once (black,
// opaque).
TEST_P(Zonaris_Render, blur_views_render_the_depth_blur)
{
    const Pixel_Depth depth = GetParam();
    const double step = depth == Pixel_Depth::u8    ? 1.0 / 255.0
                        : depth == Pixel_Depth::u16 ? 1.0 / 65535.0
                                                    : 1e-6;
    Render_Setup s;
    ASSERT_TRUE(s.instance);
    s.instance->connect("Source", make_image(Pixel_Depth::f32, frame, [](int, int, int) { return 0.7f; }));
    s.instance->connect("Depth", make_image(Pixel_Depth::f32, frame, [](int x, int, int c) {
                            return c == 3 ? 1.0f : static_cast<float>(x) / 63.0f;
                        }));
    set_value(*s.instance, "radius", {20});
    set_value(*s.instance, "focal_distance", {128});
    set_value(*s.instance, "show", {0});
    auto output = render(*s.instance, depth);
    ASSERT_TRUE(output);
    for (int y = frame.y1; y < frame.y2; ++y)
        for (int x = frame.x1; x < frame.x2; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(output->get(x, y, c), stored(depth, 0.7), 1.5 * step)
                    << x << ", " << y << " " << c;
    // At one depth every pixel is covered exactly once.
    s.instance->connect("Depth", make_image(Pixel_Depth::f32, frame, [](int, int, int) { return 0.2f; }));
    set_value(*s.instance, "show", {5});
    output = render(*s.instance, depth);
    ASSERT_TRUE(output);
    for (int y = frame.y1; y < frame.y2; ++y) {
        for (int x = frame.x1; x < frame.x2; ++x) {
            for (int c = 0; c < 3; ++c)
                ASSERT_LT(output->get(x, y, c), step) << x << ", " << y;
            ASSERT_EQ(output->get(x, y, 3), 1.0f);
        }
    }
}

// A bright point on dark grey far from the focal plane: the blur shows the iris's shape, and so does
// the iris view.
TEST(Zonaris_Iris_Angle, huge_angles_draw_the_angle_they_stand_for)
{
    Render_Setup s;
    ASSERT_TRUE(s.instance);
    const OfxRectI bounds{0, 0, 40, 32};
    s.instance->connect("Source", make_image(Pixel_Depth::f32, bounds, [](int x, int y, int c) {
                            return c == 3 || (x == 20 && y == 16) ? 1.0f : 0.1f;
                        }));
    s.instance->connect(
        "Depth", make_image(Pixel_Depth::f32, bounds, [](int, int, int c) { return c == 3 ? 1.0f : 0.9f; }));
    set_value(*s.instance, "radius", {8});
    set_value(*s.instance, "focal_distance", {0});
    set_value(*s.instance, "iris_facets", {5});
    set_value(*s.instance, "iris_rounded", {0});
    expect_huge_iris_angles_reduced(*s.instance, {0, 1});
}

// A pixel aspect of 0 or one that is not a number fails the render, whatever the view.
TEST(Zonaris_Render_Geometry, odd_pixel_aspect_fails_the_render)
{
    for (double aspect : {0.0, std::nan("")}) {
        for (int show : {2, 6}) {
            Render_Setup s;
            ASSERT_TRUE(s.instance);
            auto source = make_image(Pixel_Depth::f32, frame, [](int, int, int) { return 0.5f; });
            source->pixel_aspect = aspect;
            s.instance->connect("Source", source);
            set_value(*s.instance, "show", {double(show)});
            render(*s.instance, Pixel_Depth::f32, kOfxStatFailed, frame);
        }
    }
}

TEST(Zonaris_Render_Geometry, region_of_definition_is_the_source)
{
    Render_Setup s;
    ASSERT_TRUE(s.instance);
    s.instance->connect("Source",
                        make_image(Pixel_Depth::f32, {-5, 3, 40, 20}, [](int, int, int) { return 0.f; }));
    set_value(*s.instance, "radius", {500});
    OfxRectD rod{};
    s.instance->region_of_definition(0, {1, 1}, rod);
    EXPECT_EQ(rod.x1, -5);
    EXPECT_EQ(rod.y1, 3);
    EXPECT_EQ(rod.x2, 40);
    EXPECT_EQ(rod.y2, 20);
}

// The output has exactly the source's pixels at every pixel aspect and render scale, and the source
// and the depth are read where the output lies and no further.
TEST(Zonaris_Render_Geometry, output_has_the_source_pixels_at_every_pixel_aspect)
{
    for (const Aspect_Case& c : aspect_cases)
        for (const double scale : {1.0, 0.5}) {
            SCOPED_TRACE(testing::Message() << "pixel aspect " << c.pixel_aspect << " scale " << scale);
            Render_Setup s;
            ASSERT_TRUE(s.instance);
            const auto source = aspect_source(c);
            auto depth = make_image(Pixel_Depth::f32, widened(c.bounds, 3, 1), [](int x, int, int ch) {
                return ch == 3 ? 1.0f : float(x % 11) / 10.0f;
            });
            depth->pixel_aspect = c.pixel_aspect;
            s.instance->connect("Source", source);
            s.instance->connect("Depth", depth);
            set_value(*s.instance, "radius", {6});
            const Region_Pixels r = region_pixels(*s.instance, *source, scale);
            EXPECT_EQ(text(r.output), text(r.source));
            EXPECT_EQ(text(r.interest), text(r.output));
            // The depth's region of interest is its own region, as the host gave it.
            std::map<std::string, OfxRectD> rois;
            ASSERT_EQ(s.instance->regions_of_interest(0, {scale, scale}, {0, 0, 8, 8}, rois), kOfxStatOK);
            const OfxRectI d = depth->bounds;
            const OfxRectD own{d.x1 * c.pixel_aspect, double(d.y1), d.x2 * c.pixel_aspect, double(d.y2)};
            EXPECT_EQ(rois["Depth"].x1, own.x1);
            EXPECT_EQ(rois["Depth"].y1, own.y1);
            EXPECT_EQ(rois["Depth"].x2, own.x2);
            EXPECT_EQ(rois["Depth"].y2, own.y2);
        }
}

} // namespace
} // namespace kv::test
