#include "support/effect_trials/placement_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "ofx_api.h"
#include "support/effect_trials/effect_in_host.h"

namespace kv::test {
namespace {

using host::Image_Buffer;
using host::Pixel_Depth;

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

bool same_rect(const OfxRectI& a, const OfxRectI& b)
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

// Another output size changes the transform's size or where tiles are cut, and with it the order of
// every sum: float results agree to single precision, integer ones within a code value (a sum at a
// rounding boundary can round the other way).
double tolerance(Pixel_Depth depth)
{
    switch (depth) {
        case Pixel_Depth::u8: return 1.0 / 255.0 + 1e-6;
        case Pixel_Depth::u16: return 1.0 / 65535.0 + 1e-7;
        case Pixel_Depth::f32: break;
    }
    return 1e-5;
}

} // namespace

void expect_placement_independent_of_output_bounds(host::Instance& instance, Pixel_Depth depth,
                                                   const Placement_Scene& scene)
{
    const int w = scene.width;
    const int h = scene.height;
    for (int origin : {-10, -11, 11}) {
        const OfxPointI o{origin, origin};
        scene.connect(instance, o);
        const OfxRectI source_bounds{o.x, o.y, o.x + w, o.y + h};
        const auto reference = render(instance, depth, source_bounds);
        ASSERT_TRUE(reference);

        // The output the region of definition asks for; one widened by a pixel on every side, as a
        // host gives that rounds a canonical edge such as -9.9 outward through an inexact division;
        // and a render window alone.
        const std::pair<const char*, std::optional<OfxRectI>> layouts[] = {
            {"whole region", std::nullopt},
            {"region widened", OfxRectI{o.x - 1, o.y - 1, o.x + w + 1, o.y + h + 1}},
            {"render window", OfxRectI{o.x + 20, o.y + 10, o.x + std::min(70, w), o.y + std::min(45, h)}},
        };
        for (const auto& [layout, window] : layouts) {
            SCOPED_TRACE("origin " + std::to_string(origin) + ", " + layout);
            const auto output = render(instance, depth, window);
            ASSERT_TRUE(output);
            const OfxRectI region = intersection(output->bounds, source_bounds);
            ASSERT_TRUE(!window || same_rect(region, intersection(*window, source_bounds)));
            const double allowed = scene.exact ? 0.0 : tolerance(depth);
            const Difference d = compare(*output, *reference, region, allowed);
            EXPECT_LE(d.largest, allowed) << d.beyond_tolerance << " values differ";
        }
    }
}

std::shared_ptr<Image_Buffer> placement_highlight(OfxPointI o, int width, int height)
{
    return make_image(Pixel_Depth::f32, {o.x + 5, o.y - 4, o.x + width - 3, o.y + height - 2},
                      [&](int x, int y, int c) {
                          if (c == 3) return 1.0f;
                          return ((x - o.x) / 6 + (y - o.y) / 5) % 3 == 0 ? 0.95f : 0.3f;
                      });
}

std::string view_and_depth_name(const std::tuple<int, Pixel_Depth>& param)
{
    const Pixel_Depth d = std::get<1>(param);
    return "show" + std::to_string(std::get<0>(param)) +
           (d == Pixel_Depth::u8    ? "_8bit"
            : d == Pixel_Depth::u16 ? "_16bit"
                                    : "_float");
}

} // namespace kv::test
