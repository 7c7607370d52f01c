// Placement through the in-process host: whatever bounds the host gives the output image (a region
// rounded outward at a non-square pixel aspect, or only the render window), every view that reads the
// source shows at each image position what a render whose output shares the source's bounds shows
// there. The Depth and Highlight clips lie at bounds of their own, so each is placed by position too.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "ofx_api.h"
#include "zonaris_host.h"

namespace kv::test {
namespace {

using host::Image_Buffer;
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
    auto highlight = make_image(Pixel_Depth::f32, {o.x + 5, o.y - 4, o.x + width - 3, o.y + height - 2},
                                [&](int x, int y, int c) {
                                    if (c == 3) return 1.0f;
                                    return ((x - o.x) / 6 + (y - o.y) / 5) % 3 == 0 ? 0.95f : 0.3f;
                                });
    for (auto* image : {&source, &depth, &highlight})
        (*image)->pixel_aspect = pixel_aspect;
    instance.connect("Source", source);
    instance.connect("Depth", depth);
    instance.connect("Highlight", highlight);
}

std::shared_ptr<Image_Buffer> render(host::Instance& instance, Pixel_Depth depth,
                                     std::optional<OfxRectI> window)
{
    host::Render_Request request;
    request.depth = depth;
    request.window = window;
    std::shared_ptr<Image_Buffer> output;
    EXPECT_EQ(instance.render(request, output), kOfxStatOK);
    return output;
}

OfxRectI intersection(const OfxRectI& a, const OfxRectI& b)
{
    return {std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
}

bool operator==(const OfxRectI& a, const OfxRectI& b)
{
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

// Over `region` (image positions both images hold): the largest channel difference and how many
// channel values differ by more than `tolerance`, for the failure message.
struct Difference {
    double largest = 0.0;
    long beyond_tolerance = 0;
};
Difference compare(const Image_Buffer& a, const Image_Buffer& b, OfxRectI region, double tolerance)
{
    Difference d;
    for (int y = region.y1; y < region.y2; ++y)
        for (int x = region.x1; x < region.x2; ++x)
            for (int c = 0; c < 4; ++c) {
                const double e = std::abs(double(a.get(x, y, c)) - double(b.get(x, y, c)));
                d.largest = std::max(d.largest, std::isnan(e) ? HUGE_VAL : e);
                if (!(e <= tolerance)) ++d.beyond_tolerance;
            }
    return d;
}

// Tiles cut elsewhere sum in another order: float results agree to the precision of the running
// sums (a few units in the last place of boosted highlights), integer ones within a code value (a
// sum at a rounding boundary can round the other way).
double tolerance(Pixel_Depth depth)
{
    switch (depth) {
        case Pixel_Depth::u8: return 1.0 / 255.0 + 1e-6;
        case Pixel_Depth::u16: return 1.0 / 65535.0 + 1e-7;
        case Pixel_Depth::f32: break;
    }
    return 1e-5;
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

    for (int origin : {-10, -11, 11}) {
        const OfxPointI o{origin, origin};
        connect_scene(*instance, o);
        const OfxRectI source_bounds{o.x, o.y, o.x + width, o.y + height};
        const auto reference = render(*instance, depth, source_bounds);
        ASSERT_TRUE(reference);

        // The output the region of definition asks for; one widened by a pixel on every side, as a
        // host gives that rounds a canonical edge such as -9.9 outward through an inexact division;
        // and a render window alone.
        const std::pair<const char*, std::optional<OfxRectI>> layouts[] = {
            {"whole region", std::nullopt},
            {"region widened", OfxRectI{o.x - 1, o.y - 1, o.x + width + 1, o.y + height + 1}},
            {"render window", OfxRectI{o.x + 20, o.y + 10, o.x + 70, o.y + 45}},
        };
        for (const auto& [layout, window] : layouts) {
            SCOPED_TRACE("origin " + std::to_string(origin) + ", " + layout);
            const auto output = render(*instance, depth, window);
            ASSERT_TRUE(output);
            const OfxRectI region = intersection(output->bounds, source_bounds);
            ASSERT_TRUE(!window || region == intersection(*window, source_bounds));
            const Difference d = compare(*output, *reference, region, tolerance(depth));
            EXPECT_LE(d.largest, tolerance(depth)) << d.beyond_tolerance << " values differ";
        }
    }
    EXPECT_TRUE(z.host.violations().empty());
}

INSTANTIATE_TEST_SUITE_P(ViewsAndDepths, Zonaris_Placement,
                         ::testing::Combine(::testing::ValuesIn(views),
                                            ::testing::Values(Pixel_Depth::u8, Pixel_Depth::u16,
                                                              Pixel_Depth::f32)),
                         [](const auto& info) {
                             const Pixel_Depth d = std::get<1>(info.param);
                             return "show" + std::to_string(std::get<0>(info.param)) +
                                    (d == Pixel_Depth::u8    ? "_8bit"
                                     : d == Pixel_Depth::u16 ? "_16bit"
                                                             : "_float");
                         });

} // namespace
} // namespace kv::test
