// The bokeh of a small near light, through the in-process host. A one-pixel light far in front of a
// sharp black background is spread over its whole iris, each covered pixel getting only a small share
// (here a few 1e-4 of it); all the light must still reach the frame: the blur of one pixel adds up to
// that pixel, however faint each share.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "ofx_api.h"
#include "zonaris_host.h"

namespace kv::test {
namespace {

using host::Image_Buffer;
using host::Pixel_Depth;

constexpr OfxRectI frame{0, 0, 200, 200};
constexpr int light_x = 100, light_y = 100;

TEST(Zonaris_Faint_Bokeh, SmallNearLightKeepsItsEnergy)
{
    Zonaris_Host z;
    auto instance = z.instance();
    ASSERT_TRUE(instance);
    const float light = 20.0f;
    auto is_light = [](int x, int y) { return x == light_x && y == light_y; };
    instance->connect("Source", make_image(Pixel_Depth::f32, frame, [&](int x, int y, int c) {
                          if (c == 3) return 1.0f;
                          return is_light(x, y) ? light : 0.0f;
                      }));
    // The light nearest (level 255), the background at the focal distance 0.
    instance->connect("Depth", make_image(Pixel_Depth::f32, frame, [&](int x, int y, int c) {
                          return c == 3 || is_light(x, y) ? 1.0f : 0.0f;
                      }));
    set_value(*instance, "radius", {80}); // the light's iris: 81 pixels across
    set_value(*instance, "focal_distance", {0});
    set_value(*instance, "gamma_correction", {0});
    set_value(*instance, "iris_facets", {8});

    host::Render_Request request;
    std::shared_ptr<Image_Buffer> output;
    ASSERT_EQ(instance->render(request, output), kOfxStatOK);
    double energy = 0.0, brightest = 0.0;
    for (int y = frame.y1; y < frame.y2; ++y) {
        for (int x = frame.x1; x < frame.x2; ++x) {
            energy += output->get(x, y, 0);
            brightest = std::max(brightest, double(output->get(x, y, 0)));
            ASSERT_NEAR(output->get(x, y, 3), 1.0, 1e-5) << x << ", " << y;
        }
    }
    EXPECT_NEAR(energy, light, 1e-4 * light);
    EXPECT_LT(brightest, 0.002 * light) << "the light is spread";
}

} // namespace
} // namespace kv::test
