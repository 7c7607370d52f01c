// A canonical region back to pixels: every whole-pixel bound, times the pixel aspect over the render
// scale as a host computes a region from pixels, comes back as the same pixel, though most such
// products are not exact in binary; a fractional bound is rounded outward.
#include <gtest/gtest.h>

#include "pixel_region.h"

namespace kv::host {
namespace {

TEST(Pixel_Region, WholePixelsComeBackAsThemselves)
{
    for (const double aspect : {1.0926, 1.4568, 0.9, 2.0, 0.2, double(1.0926f)})
        for (const double scale : {1.0, 0.5, 0.25})
            for (int p = -2048; p <= 2048; ++p) {
                const OfxRectD canonical{p * aspect / scale, p / scale, p * aspect / scale, p / scale};
                const OfxRectD pixels = covering_pixels(canonical, {scale, scale}, aspect);
                ASSERT_EQ(pixels.x1, p) << aspect << " " << scale;
                ASSERT_EQ(pixels.x2, p) << aspect << " " << scale;
                ASSERT_EQ(pixels.y1, p) << aspect << " " << scale;
                ASSERT_EQ(pixels.y2, p) << aspect << " " << scale;
            }
}

TEST(Pixel_Region, FractionalBoundsRoundOutward)
{
    // 173 pixels at aspect 0.2 are 34.6 units; 35 units would be 175 pixels.
    const OfxRectD a = covering_pixels({-0.1, 0.25, 34.6, 9.75}, {1, 1}, 0.2);
    EXPECT_EQ(a.x1, -1);
    EXPECT_EQ(a.y1, 0);
    EXPECT_EQ(a.x2, 173);
    EXPECT_EQ(a.y2, 10);
    const OfxRectD b = covering_pixels({0, 0, 35, 10}, {1, 1}, 0.2);
    EXPECT_EQ(b.x2, 175);
    // At half scale: 86.5 pixels reach into the 87th.
    EXPECT_EQ(covering_pixels({0, 0, 34.6, 0}, {0.5, 0.5}, 0.2).x2, 87);
}

} // namespace
} // namespace kv::host
