// Hosts that hand over straight (not premultiplied) colour get straight colour back from the blur: a
// uniform area keeps the source's colour, down to alphas of 0.00001. Below that the division by alpha
// would only magnify the transforms' rounding, so the colour stays premultiplied there.
#include <gtest/gtest.h>

#include <cmath>

#include "nebulite_frames.h"

namespace kv::test {
namespace {

using host::Image_Buffer;
using host::Pixel_Depth;

const float straight_colour[3] = {0.6f, 0.3f, 0.9f};

// Straight colour everywhere; alpha `left` on the left half and `right` on the right half.
std::shared_ptr<Image_Buffer> faint_source(OfxRectI bounds, Pixel_Depth depth, float left, float right)
{
    auto image = make_image(depth, bounds, [&](int x, int, int c) {
        if (c < 3) return straight_colour[c];
        return x < (bounds.x1 + bounds.x2) / 2 ? left : right;
    });
    image->premultiplication = kOfxImageUnPreMultiplied;
    return image;
}

TEST(Nebulite_Straight_Alpha, FaintAreasKeepTheirColourDownToTheThreshold)
{
    const OfxRectI bounds{0, 0, 40, 16};
    const float above = 1.25e-5f, below = 0.8e-5f;
    Nebulite_Host h;
    auto instance = h.instance();
    ASSERT_TRUE(instance);
    instance->connect("Source", faint_source(bounds, Pixel_Depth::f32, above, below));
    set_value(*instance, "radius", {3});
    const auto out = render_frame(*instance, Pixel_Depth::f32);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->premultiplication, kOfxImageUnPreMultiplied);
    // Columns further than the blur reaches from the middle see one alpha only.
    for (int y = bounds.y1; y < bounds.y2; ++y) {
        for (int x = 0; x < 14; ++x) {
            ASSERT_NEAR(out->get(x, y, 3), above, above * 1e-4);
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(out->get(x, y, c), straight_colour[c], 1e-4) << x << "," << y;
        }
        for (int x = 26; x < 40; ++x) {
            ASSERT_NEAR(out->get(x, y, 3), below, below * 1e-4);
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(out->get(x, y, c), straight_colour[c] * below, below * 1e-4) << x << "," << y;
        }
    }
}

TEST(Nebulite_Straight_Alpha, FaintestSixteenBitAlphaKeepsItsColour)
{
    // One step of 65535 lies above the threshold: the colour comes back straight, not as 0.
    const OfxRectI bounds{0, 0, 24, 12};
    const float step = 1.0f / 65535.0f;
    Nebulite_Host h;
    auto instance = h.instance();
    ASSERT_TRUE(instance);
    instance->connect("Source", faint_source(bounds, Pixel_Depth::u16, step, step));
    set_value(*instance, "radius", {2});
    const auto out = render_frame(*instance, Pixel_Depth::u16);
    ASSERT_TRUE(out);
    for (int y = bounds.y1; y < bounds.y2; ++y)
        for (int x = bounds.x1; x < bounds.x2; ++x) {
            ASSERT_NEAR(out->get(x, y, 3), step, step * 0.1);
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(out->get(x, y, c), straight_colour[c], 1.0 / 65535) << x << "," << y;
        }
}

} // namespace
} // namespace kv::test
