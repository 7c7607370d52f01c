// The focal-distance pick at unequal render scales, through the in-process host: whatever the scale on
// each axis, the pick reads the Depth pixel under the point, the same one it reads at full
// resolution. The Depth image is made of 8 x 8 blocks of distinct greys, aligned so that every
// scale used here keeps each block whole and uniform.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "ofx_api.h"
#include "zonaris_host.h"

namespace kv::test {
namespace {

using host::Pixel_Depth;

constexpr OfxRectI frame{16, 8, 80, 72};

float block_grey(int x, int y)
{
    return static_cast<float>(x / 8 + 8 * (y / 8) + 1) / 80.0f;
}

TEST(Zonaris_Pick_Render_Scale, UnequalScalesPickThePixelUnderThePoint)
{
    Zonaris_Host z;
    auto instance = z.instance();
    ASSERT_TRUE(instance);
    instance->connect("Source", make_image(Pixel_Depth::f32, frame, [](int, int, int) { return 0.2f; }));
    instance->connect("Depth", make_image(Pixel_Depth::f32, frame, [](int x, int y, int c) {
                          return c == 3 ? 1.0f : block_grey(x, y);
                      }));
    spend_processor_time(0.31); // the pick gate counts from the last other change

    const OfxPointD scales[] = {{1.0, 0.25}, {0.25, 1.0}, {0.5, 0.125}, {0.125, 0.5}};
    const OfxPointD points[] = {{20.5, 12.5}, {44.0, 30.0}, {70.3, 66.9}, {33.0, 50.0}, {77.0, 9.0}};
    for (const OfxPointD& scale : scales) {
        for (const OfxPointD& point : points) {
            set_value(*instance, "focal_point", {point.x, point.y});
            ASSERT_TRUE(user_edit(*instance, "focal_point", scale));
            const double expected = 255.0 * block_grey(static_cast<int>(std::floor(point.x)),
                                                       static_cast<int>(std::floor(point.y)));
            EXPECT_NEAR(instance->param("focal_distance").value.at(0), expected, 1e-4)
                << "scale " << scale.x << " x " << scale.y << ", point " << point.x << ", " << point.y;
        }
    }
}

} // namespace
} // namespace kv::test
