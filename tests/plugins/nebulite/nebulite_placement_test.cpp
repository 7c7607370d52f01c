// Placement through the in-process host: whatever bounds the host gives the output image (a region
// rounded outward at a non-square pixel aspect, or only the render window), every view that reads the
// source shows at each image position what a render whose output shares the source's bounds shows
// there. The Background and Highlight clips lie at bounds of their own, so each is placed by position
// too.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <memory>
#include <string>
#include <tuple>

#include "nebulite_host.h"
#include "ofx_api.h"
#include "support/effect_trials/placement_check.h"

namespace kv::test {
namespace {

using host::Pixel_Depth;

constexpr double pixel_aspect = 0.9;
constexpr int width = 80;
constexpr int height = 48;

// Every view that reads the source: normal blur and the two selection views.
constexpr int views[] = {0, 2, 3};

// A textured source with bright spots (so highlights bloom) and a partly transparent band, a
// chequered Background for the refraction and a Highlight clip unlike the source; each image placed relative
// to `o`.
void connect_scene(host::Instance& instance, OfxPointI o)
{
    auto source =
        make_image(Pixel_Depth::f32, {o.x, o.y, o.x + width, o.y + height}, [&](int x, int y, int c) {
            const int u = x - o.x;
            const int v = y - o.y;
            const float a = v >= 20 && v < 30 ? 0.4f : 1.0f; // the Background shows through this band
            if (c == 3) return a;
            if (u % 13 == 5 && v % 11 == 4) return a;
            return a * (0.1f + 0.6f * static_cast<float>((u * 7 + v * 3 + c * 5) % 19) / 19.0f);
        });
    auto background = make_image(
        Pixel_Depth::f32, {o.x - 6, o.y + 3, o.x + width + 4, o.y + height + 9}, [&](int x, int y, int c) {
            if (c == 3) return 1.0f;
            return float(((x - o.x) / 4 + (y - o.y) / 4) % 2) * 0.7f + 0.1f * float(c);
        });
    auto highlight = placement_highlight(o, width, height);
    for (auto* image : {&source, &background, &highlight})
        (*image)->pixel_aspect = pixel_aspect;
    instance.connect("Source", source);
    instance.connect("Background", background);
    instance.connect("Highlight", highlight);
}

class Nebulite_Placement : public ::testing::TestWithParam<std::tuple<int, Pixel_Depth>> {};

TEST_P(Nebulite_Placement, OutputBoundsDoNotMoveThePicture)
{
    const auto [view, depth] = GetParam();
    Nebulite_Host h;
    auto instance = h.instance(kOfxImageEffectContextGeneral);
    ASSERT_TRUE(instance);
    set_value(*instance, "show", {double(view)});
    set_value(*instance, "radius", {5});
    set_value(*instance, "background_distortion", {20});
    set_value(*instance, "additive_highlight", {2});
    set_value(*instance, "lightness_start", {0.6});

    Placement_Scene scene;
    scene.width = width;
    scene.height = height;
    scene.connect = connect_scene;
    scene.exact = true; // the transform's size and every sum's order come from the source alone
    expect_placement_independent_of_output_bounds(*instance, depth, scene);
    EXPECT_TRUE(h.host.violations().empty());
}

// The refraction reads the blurred alpha around each pixel, two pixels for its slope and one more for
// its sub-samples: near the frame's edge that lies beyond the frame. A frame of 301 x 173 whose corner
// fades to transparent, blurred through an iris image, over a noisy Background: the pixels inside the
// frame must not change when the output reaches a pixel further, or less far.
class Nebulite_Refraction_Edge : public ::testing::TestWithParam<std::tuple<int, Pixel_Depth>> {};

void connect_corner_scene(host::Instance& instance, OfxPointI o)
{
    constexpr int w = 301;
    constexpr int h = 173;
    auto source = make_image(Pixel_Depth::f32, {o.x, o.y, o.x + w, o.y + h}, [&](int x, int y, int c) {
        const float u = float(x - o.x);
        const float v = float(y - o.y);
        // Transparent at the corner (w, h), opaque 60 pixels away, in a ring that crosses both edges.
        const float d = std::hypot(float(w) - u, float(h) - v);
        const float a = std::clamp((d - 20.0f) / 40.0f, 0.0f, 1.0f);
        if (c == 3) return a;
        return a * (0.2f + 0.6f * float((x * 7 + y * 3 + c * 5) % 17) / 17.0f);
    });
    auto iris = make_image(Pixel_Depth::f32, {0, 0, 15, 11}, [](int x, int y, int c) {
        const float d = std::hypot(float(x) - 7.0f, (float(y) - 5.0f) * 1.4f);
        return c == 3 ? 1.0f : std::max(0.0f, 1.0f - d / 7.5f) * (0.6f + 0.2f * float(c));
    });
    auto background =
        make_image(Pixel_Depth::f32, {o.x - 3, o.y - 2, o.x + w + 5, o.y + h + 4}, [](int x, int y, int c) {
            if (c == 3) return 1.0f;
            const unsigned k = unsigned(x) * 73856093u ^ unsigned(y) * 19349663u ^ unsigned(c) * 83492791u;
            return float((k * 2654435761u) >> 8) / float(1u << 24);
        });
    for (auto* image : {&source, &iris, &background})
        (*image)->pixel_aspect = pixel_aspect;
    instance.connect("Source", source);
    instance.connect("Iris", iris);
    instance.connect("Background", background);
}

TEST_P(Nebulite_Refraction_Edge, PixelsInsideTheFrameKeepTheirValue)
{
    const auto [antialias, depth] = GetParam();
    Nebulite_Host h;
    auto instance = h.instance(kOfxImageEffectContextGeneral);
    ASSERT_TRUE(instance);
    set_value(*instance, "show", {0});
    set_value(*instance, "radius", {6});
    set_value(*instance, "background_distortion", {20});
    set_value(*instance, "distortion_antialias", {double(antialias)});

    Placement_Scene scene;
    scene.width = 301;
    scene.height = 173;
    scene.connect = connect_corner_scene;
    scene.exact = true;
    expect_placement_independent_of_output_bounds(*instance, depth, scene);
    EXPECT_TRUE(h.host.violations().empty());
}

INSTANTIATE_TEST_SUITE_P(
    AntialiasAndDepths, Nebulite_Refraction_Edge,
    ::testing::Combine(::testing::Values(0, 2),
                       ::testing::Values(Pixel_Depth::u8, Pixel_Depth::u16, Pixel_Depth::f32)),
    [](const auto& info) { return "antialias" + view_and_depth_name(info.param).substr(4); });

INSTANTIATE_TEST_SUITE_P(ViewsAndDepths, Nebulite_Placement, every_view_and_depth(views),
                         view_and_depth_test_name);

} // namespace
} // namespace kv::test
