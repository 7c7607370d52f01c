// Placement through the in-process host: whatever bounds the host gives the output image (a region
// rounded outward at a non-square pixel aspect, or only the render window), every view that reads the
// source shows at each image position what a render whose output shares the source's bounds shows
// there. The Depth and Highlight clips lie at bounds of their own, so each is placed by position too.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>

#include "ofx_api.h"
#include "support/effect_trials/placement_check.h"
#include "zonaris_host.h"

namespace kv::test {
namespace {

using host::Pixel_Depth;

constexpr double pixel_aspect = 0.9;
constexpr int width = 80;
constexpr int height = 48;

// Every view that reads the source: normal blur, the two selection views, info density, sharp zone.
constexpr int views[] = {0, 3, 4, 5, 6};

// A textured source with bright spots (so highlights bloom), a Depth clip with a near block in front
// of a far background, and a Highlight clip unlike the source; each image placed relative to `o`.
void connect_scene(host::Instance& instance, OfxPointI o)
{
    auto source =
        make_image(Pixel_Depth::f32, {o.x, o.y, o.x + width, o.y + height}, [&](int x, int y, int c) {
            if (c == 3) return 1.0f;
            const int u = x - o.x;
            const int v = y - o.y;
            if (u % 13 == 5 && v % 11 == 4) return 1.0f;
            return 0.1f + 0.6f * static_cast<float>((u * 7 + v * 3 + c * 5) % 19) / 19.0f;
        });
    auto depth = make_image(
        Pixel_Depth::f32, {o.x - 6, o.y + 3, o.x + width + 4, o.y + height + 9}, [&](int x, int y, int c) {
            if (c == 3) return 1.0f;
            const bool near = x - o.x >= 34 && x - o.x < 52 && y - o.y >= 18 && y - o.y < 32;
            return near ? 0.85f : 0.2f + 0.002f * static_cast<float>(x - o.x);
        });
    auto highlight = placement_highlight(o, width, height);
    for (auto* image : {&source, &depth, &highlight})
        (*image)->pixel_aspect = pixel_aspect;
    instance.connect("Source", source);
    instance.connect("Depth", depth);
    instance.connect("Highlight", highlight);
}

class Zonaris_Placement : public ::testing::TestWithParam<std::tuple<int, Pixel_Depth>> {};

TEST_P(Zonaris_Placement, OutputBoundsDoNotMoveThePicture)
{
    const auto [view, depth] = GetParam();
    // Four workers: tiles away from the output's corner are placed as well as the first one.
    Zonaris_Host z;
    auto instance = z.instance(kOfxImageEffectContextGeneral);
    ASSERT_TRUE(instance);
    set_value(*instance, "show", {double(view)});
    set_value(*instance, "radius", {8});
    set_value(*instance, "focal_distance", {90}); // part of the depth ramp in focus
    set_value(*instance, "highlight_intensity", {2});
    set_value(*instance, "lightness_start", {0.6});

    Placement_Scene scene;
    scene.width = width;
    scene.height = height;
    scene.connect = connect_scene;
    expect_placement_independent_of_output_bounds(*instance, depth, scene);
    EXPECT_TRUE(z.host.violations().empty());
}

INSTANTIATE_TEST_SUITE_P(ViewsAndDepths, Zonaris_Placement, every_view_and_depth(views),
                         view_and_depth_test_name);

} // namespace
} // namespace kv::test
