// The background that fills what a blurred near pixel leaves uncovered, through the in-process host.
// A lone near pixel (colour N) in front of a sharp background (colour B) covers only the fraction c of
// itself, its iris' value there over the iris' total. The rest, 1 - c, is filled with the background
// gathered through its own iris: every pixel under the iris counts with its iris value times
// (near level - its level + 1), so with K = d + 1 for a level step d the fill is
//   (c N + K (1 - c) B) / (c + K (1 - c)),
// the near pixel itself counting once and the background K times over the rest of the iris. c comes
// from the info-density view of the same scene (its red is 1 - coverage there).

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "ofx_api.h"
#include "zonaris_host.h"

namespace kv::test {
namespace {

using host::Image_Buffer;
using host::Pixel_Depth;

constexpr OfxRectI frame{0, 0, 120, 64};
constexpr int background_level = 128; // the focal distance: the background stays sharp
constexpr int row = 32;

struct Near_Pixel {
    int x;
    int level_step; // levels in front of the background
};
// Far enough apart that no iris reaches another near pixel (radius 60: iris sizes 1.5 to 10.4).
constexpr std::array<Near_Pixel, 4> near_pixels{{{14, 2}, {40, 10}, {68, 25}, {98, 40}}};

float depth_of_level(int level)
{
    return (static_cast<float>(level) + 0.5f) / 255.0f;
}

const Near_Pixel* near_at(int x, int y)
{
    for (const Near_Pixel& n : near_pixels)
        if (n.x == x && y == row) return &n;
    return nullptr;
}

std::shared_ptr<Image_Buffer> render(host::Instance& instance, int show)
{
    set_value(instance, "show", {double(show)});
    host::Render_Request request;
    std::shared_ptr<Image_Buffer> output;
    EXPECT_EQ(instance.render(request, output), kOfxStatOK);
    return output;
}

TEST(Zonaris_Background_Fill, LoneNearPixelIsFilledWithTheDepthWeightedBackground)
{
    Zonaris_Host z;
    auto instance = z.instance();
    ASSERT_TRUE(instance);
    // Near pixels red, the background blue, all opaque.
    instance->connect("Source", make_image(Pixel_Depth::f32, frame, [](int x, int y, int c) {
                          const bool near = near_at(x, y) != nullptr;
                          if (c == 3) return 1.0f;
                          if (c == 0) return near ? 1.0f : 0.0f;
                          return c == 2 && !near ? 1.0f : 0.0f;
                      }));
    instance->connect("Depth", make_image(Pixel_Depth::f32, frame, [](int x, int y, int c) {
                          const Near_Pixel* n = near_at(x, y);
                          return c == 3 ? 1.0f : depth_of_level(background_level + (n ? n->level_step : 0));
                      }));
    set_value(*instance, "radius", {60});
    set_value(*instance, "focal_distance", {background_level});
    set_value(*instance, "gamma_correction", {0});
    set_value(*instance, "iris_facets", {6});

    const auto density = render(*instance, 5);
    const auto blur = render(*instance, 0);
    ASSERT_TRUE(density && blur);
    for (const Near_Pixel& n : near_pixels) {
        const double c = 1.0 - density->get(n.x, row, 0);
        ASSERT_GT(c, 0.0) << n.x;
        ASSERT_LT(c, 1.0) << n.x;
        const double K = n.level_step + 1.0;
        const double from_near = c / (c + K * (1.0 - c)); // share of N in the fill
        const double red = c + (1.0 - c) * from_near;
        const double blue = (1.0 - c) * (1.0 - from_near);
        EXPECT_NEAR(blur->get(n.x, row, 0), red, 2e-6) << "level step " << n.level_step << ", coverage " << c;
        EXPECT_NEAR(blur->get(n.x, row, 2), blue, 2e-6)
            << "level step " << n.level_step << ", coverage " << c;
        EXPECT_NEAR(blur->get(n.x, row, 3), 1.0, 2e-6) << "level step " << n.level_step;
    }
}

} // namespace
} // namespace kv::test
