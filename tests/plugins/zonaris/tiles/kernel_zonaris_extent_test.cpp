#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "plugins/zonaris/tiles/kernel_zonaris_cpu.h"
#include "support/test_layer.h"
#include "util/assert.h"

namespace kv {
namespace {

using Zonaris = Kernel_Zonaris<Layer<Pixel_Rgba_F32>, Cpu_Pixel>;

TEST(Zonaris_Level_Size, GrowsLinearlyOnBothSidesOfTheFocalLevel)
{
    EXPECT_EQ(zonaris_level_size(255, 255.0, 10.0), 1.0);
    EXPECT_EQ(zonaris_level_size(0, 255.0, 10.0), 11.0);
    EXPECT_EQ(zonaris_level_size(255, 0.0, 255.0), 256.0);
    EXPECT_DOUBLE_EQ(zonaris_level_size(100, 50.0, 51.0), 11.0);
    EXPECT_DOUBLE_EQ(zonaris_level_size(0, 50.0, 51.0), 11.0);
}

TEST(Blur_Extent, ReachOfTheLargestIris)
{
    test::Test_Image<Pixel_Rgba_F32> iris(8, 8);
    struct Case {
        double focal, radius, aspect;
        float scale, pixel_aspect;
        bool image_iris;
        std::int32_t x, y;
    };
    const Case cases[] = {
        {255, 10, 0.0, 1.0f, 1.0f, false, 11, 11},
        {255, 10, 0.5, 1.0f, 1.0f, false, 17, 6},  // ceil(16.5), ceil(5.5)
        {255, 10, 0.75, 1.0f, 1.0f, false, 20, 3}, // ceil(19.25), ceil(2.75)
        {255, 10, -0.75, 1.0f, 1.0f, false, 3, 20},
        {255, 10, 0.75, 1.0f, 1.0f, true, 11, 11}, // the aspect does not shape an iris image
        {255, 10, -0.75, 1.0f, 1.0f, true, 11, 11},
        {255, 10, 0.0, 0.5f, 1.0f, false, 6, 6},    // render scale 0.5: ceil(5.5)
        {255, 10, 0.0, 1.0f, 2.0f, false, 6, 11},   // pixel aspect divides x only
        {128, 100, 0.0, 1.0f, 1.0f, false, 52, 52}, // level 0: 128 * 100 / 255 + 1 = 51.2
        {0, 0, 0.5, 1.0f, 1.0f, false, 2, 1},       // radius 0: a one-pixel iris still reaches out
        {0, std::nan(""), 0.0, 1.0f, 1.0f, false, 0, 0},
        {-1000, 999, 0.0, 1.0f, 1.0f, false, 4918, 4918},
        {0, 1e300, 0.0, 1.0f, 1.0f, false, 2147483647, 2147483647},
    };
    for (const Case& c : cases) {
        Zonaris::Parameters_In p;
        p.focal_distance = c.focal;
        p.radius = c.radius;
        p.shape.aspect = c.aspect;
        p.source.scale_x = c.scale;
        p.source.scale_y = c.scale;
        if (c.image_iris) p.iris = iris.layer();
        std::int32_t x = -1, y = -1;
        blur_extent(p, x, y, c.pixel_aspect);
        EXPECT_EQ(x, c.x) << c.focal << " " << c.radius << " " << c.aspect << " " << c.scale;
        EXPECT_EQ(y, c.y) << c.focal << " " << c.radius << " " << c.aspect << " " << c.scale;
    }
}

TEST(Blur_Extent, ScalesAndPixelAspectMustBePositiveAndFinite)
{
    for (const float bad : {0.0f, -0.5f, std::nanf(""), INFINITY}) {
        Zonaris::Parameters_In p;
        std::int32_t x = 0, y = 0;
        EXPECT_THROW(blur_extent(p, x, y, bad), Exception_Assert) << bad;
        p.source.scale_x = bad;
        EXPECT_THROW(blur_extent(p, x, y, 1.0), Exception_Assert) << bad;
        p.source.scale_x = 1.0f;
        p.source.scale_y = bad;
        EXPECT_THROW(blur_extent(p, x, y, 1.0), Exception_Assert) << bad;
    }
}

} // namespace
} // namespace kv
