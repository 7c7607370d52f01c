// The background refraction of a Nebulite render follows the outside choices of each axis and the
// "outside color" where it reads beyond the background, also with "extend" on, which gives the blur
// transparent black instead. Checked against the double-precision refraction reference, applied to
// the frame that the same settings give without a background (and its alpha beyond the frame's edge,
// where the slopes near the edge read it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "nebulite_frames.h"

namespace kv::test {
namespace {

using host::Image_Buffer;
using host::Pixel_Depth;

// A premultiplied scene with soft holes in its alpha, so that the blurred frame lets the background
// through in many places, with strong alpha slopes to refract along.
std::shared_ptr<Image_Buffer> holed_scene(OfxRectI bounds)
{
    return make_image(Pixel_Depth::f32, bounds, [](int x, int y, int c) {
        const float a =
            std::clamp(0.6f + 0.7f * std::sin(0.45f * float(x)) * std::cos(0.38f * float(y)), 0.0f, 1.0f);
        if (c == 3) return a;
        return a * (0.15f + 0.7f * float((x * 5 + y * 3 + c * 7) % 13) / 13.0f);
    });
}

// Opaque bands that differ in every row and column, so that clamping, mirroring and repeating at an
// edge all read different colours.
std::shared_ptr<Image_Buffer> banded_background(OfxRectI bounds)
{
    return make_image(Pixel_Depth::f32, bounds, [](int x, int y, int c) {
        if (c == 3) return 1.0f;
        return 0.05f + 0.9f * float((x * (c + 2) + y * (7 - c)) % 23) / 22.0f;
    });
}

struct Outside_Case {
    int horizontal, vertical; // 0 border colour, 1 mirrored, 2 repeated, 3 colour
    bool extend;
    double distortion;
};

TEST(Nebulite_Refraction_Outside, EachAxisAndTheOutsideColourMatchTheReference)
{
    constexpr int around = 3; // the map's slopes read two pixels, its sub-samples one more
    const OfxRectI bounds{0, 0, 36, 28};
    const double colour[4] = {0.9, 0.25, 0.1, 1.0};
    for (const Outside_Case& k : {Outside_Case{3, 1, true, -100}, Outside_Case{2, 3, true, 100},
                                  Outside_Case{1, 2, false, -100}, Outside_Case{0, 3, false, 100}}) {
        SCOPED_TRACE("outside " + std::to_string(k.horizontal) + "/" + std::to_string(k.vertical) +
                     " extend " + std::to_string(k.extend) + " distortion " + std::to_string(k.distortion));
        Nebulite_Host h;
        auto instance = h.instance(kOfxImageEffectContextGeneral);
        ASSERT_TRUE(instance);
        instance->connect("Source", holed_scene(bounds));
        set_value(*instance, "radius", {4});
        set_value(*instance, "extend", {double(k.extend)});
        set_value(*instance, "outside_horizontal", {double(k.horizontal)});
        set_value(*instance, "outside_vertical", {double(k.vertical)});
        set_value(*instance, "outside_color", {colour[0], colour[1], colour[2], colour[3]});
        set_value(*instance, "background_distortion", {k.distortion});
        set_value(*instance, "distortion_antialias", {1});

        const auto blurred = render_frame(*instance, Pixel_Depth::f32);
        ASSERT_TRUE(blurred);
        // The slopes near the frame's edge take the blurred alpha beyond it: the same blur, rendered
        // a few pixels further.
        const OfxRectI b = blurred->bounds;
        host::Render_Request wider;
        wider.window = OfxRectI{b.x1 - around, b.y1 - around, b.x2 + around, b.y2 + around};
        std::shared_ptr<Image_Buffer> blurred_around;
        ASSERT_EQ(instance->render(wider, blurred_around), kOfxStatOK);
        const auto background = banded_background(bounds);
        instance->connect("Background", background);
        const auto refracted = render_frame(*instance, Pixel_Depth::f32);
        ASSERT_TRUE(blurred_around && refracted);
        ASSERT_EQ(refracted->width(), blurred->width());
        ASSERT_EQ(refracted->height(), blurred->height());

        const Image_d fg = top_down_image(*blurred, {1, 1});
        Refraction_Setup setup;
        setup.amount = k.distortion;
        setup.quality = 1;
        setup.map_margin = around;
        setup.mode_x = k.horizontal;
        setup.mode_y = k.vertical;
        setup.outside = {colour[0], colour[1], colour[2], colour[3]};
        const Refraction_Result expected =
            refraction_reference(fg, top_down_image(*background, {1, 1}),
                                 refraction_map(top_down_image(*blurred_around, {1, 1}), 1.0), setup);
        // The reference builds its slope map in double precision, the plug-in in single: where a slope
        // is faint its direction differs in the last bits, and so do the read positions (a few
        // 1e-4 in colour over these sharp bands). Reading the wrong side of an edge costs far more.
        const Image_d got = top_down_image(*refracted, {1, 1});
        for (int64_t j = 0; j < got.height; ++j)
            for (int64_t i = 0; i < got.width; ++i) {
                if (expected.ambiguous[size_t(j * got.width + i)]) continue;
                for (int c = 0; c < 4; ++c)
                    ASSERT_NEAR(got.at(i, j)[c], expected.out.at(i, j)[c], 1e-3)
                        << "pixel " << i << "," << j << " (from the top) channel " << c;
            }
        EXPECT_TRUE(h.host.violations().empty());
    }
}

} // namespace
} // namespace kv::test
