// Render scales that differ between the axes (a host showing a squeezed proxy): the blur reaches
// radius x scale_x pixels across and radius x scale_y pixels up and down, and everything sized by
// that reach (the regions the plug-in reports, the margins of its cyclic convolution) must take each
// axis's own scale; the regions then cover the same reach at every scale. Checked by
// relations between the axes and by the blur's locality, not by margin sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "nebulite_frames.h"

namespace kv::test {
namespace {

using host::Image_Buffer;
using host::Pixel_Depth;

std::shared_ptr<Image_Buffer> patterned(OfxRectI bounds)
{
    return make_image(Pixel_Depth::f32, bounds, [](int x, int y, int c) {
        return c == 3 ? 1.0f : 0.1f + 0.2f * float((x * 3 + y * 5 + c) % 7) / 7.0f;
    });
}

// How far the reported regions reach beyond the source at one render scale, per axis.
struct Widening {
    double interest_x, interest_y, definition_x, definition_y;
};

Widening widening(host::Instance& instance, OfxPointD scale)
{
    const OfxRectD requested{8, 20, 48, 40}; // on the pixel grid at every scale used, as a render window is
    std::map<std::string, OfxRectD> rois;
    EXPECT_EQ(instance.regions_of_interest(0, scale, requested, rois), kOfxStatOK);
    const OfxRectD roi = rois.at("Source");
    EXPECT_EQ(requested.x1 - roi.x1, roi.x2 - requested.x2);
    EXPECT_EQ(requested.y1 - roi.y1, roi.y2 - requested.y2);

    OfxRectD plain{}, extended{};
    set_value(instance, "extend", {0});
    const OfxStatus unchanged = instance.region_of_definition(0, scale, plain); // the source's region
    EXPECT_TRUE(unchanged == kOfxStatOK || unchanged == kOfxStatReplyDefault);
    set_value(instance, "extend", {1});
    EXPECT_EQ(instance.region_of_definition(0, scale, extended), kOfxStatOK);
    set_value(instance, "extend", {0});
    return {requested.x1 - roi.x1, requested.y1 - roi.y1, plain.x1 - extended.x1, plain.y1 - extended.y1};
}

TEST(Nebulite_Render_Scale, RegionsWidenEachAxisByItsOwnScale)
{
    Nebulite_Host h;
    auto instance = h.instance();
    ASSERT_TRUE(instance);
    instance->connect("Source", patterned({0, 0, 64, 64}));
    for (double radius : {10.3, 40.0}) {
        SCOPED_TRACE("radius " + std::to_string(radius));
        set_value(*instance, "radius", {radius});
        const Widening wide = widening(*instance, {1, 0.25});
        const Widening tall = widening(*instance, {0.25, 1});
        // Swapping the scales swaps the widenings...
        EXPECT_EQ(wide.interest_y, tall.interest_x);
        EXPECT_EQ(wide.interest_x, tall.interest_y);
        EXPECT_EQ(wide.definition_y, tall.definition_x);
        EXPECT_EQ(wide.definition_x, tall.definition_y);
        // ...each widening is a whole number of pixels at its own axis's scale, and in canonical units
        // it is the same reach on both axes, within one pixel of the coarser scale.
        for (double w : {wide.interest_x, wide.definition_x, tall.interest_y, tall.definition_y}) {
            EXPECT_EQ(w, std::floor(w)) << "whole pixels at scale 1";
        }
        for (double w : {wide.interest_y, wide.definition_y, tall.interest_x, tall.definition_x}) {
            EXPECT_EQ(w * 0.25, std::floor(w * 0.25)) << "whole pixels at scale 0.25";
        }
        EXPECT_GE(wide.interest_x, radius);
        EXPECT_GE(wide.interest_y, radius);
        EXPECT_LE(std::abs(wide.interest_y - wide.interest_x), 1 / 0.25);
        EXPECT_LE(std::abs(wide.definition_y - wide.definition_x), 1 / 0.25);
        EXPECT_GT(wide.interest_y, 0);
    }
}

// A frame whose far edge holds a bright band, or not. The blur of the near edge must not see it.
std::shared_ptr<Image_Buffer> banded(OfxRectI bounds, bool band, bool vertical)
{
    return make_image(Pixel_Depth::f32, bounds, [&](int x, int y, int c) {
        if (c == 3) return 1.0f;
        const bool in_band = band && (vertical ? y < bounds.y1 + 8 : x < bounds.x1 + 8);
        return in_band ? 1.0f : 0.1f + 0.2f * float((x * 3 + y * 5 + c) % 7) / 7.0f;
    });
}

struct Locality_Case {
    OfxPointD scale;
    bool vertical; // the band lies at the bottom (or else at the left) edge
    OfxRectI bounds;
    OfxRectI far_side; // output pixels further from the band than the blur reaches
};

TEST(Nebulite_Render_Scale, BlurReachesNoFurtherThanItsRadiusOnEitherAxis)
{
    // The convolution is cyclic: a margin too small for an axis's reach wraps the band onto the far
    // side. Across the band the scale is 1 and the reach 15.5 pixels; along it the scale is 0.25 and the
    // margin 4 pixels. The frames are 56 pixels across the band, so that a margin of 4 there would
    // make exactly 64, leaving the convolution no spare room to hide the wrap in.
    const double radius = 15.5;
    for (const Locality_Case& k : {Locality_Case{{0.25, 1}, true, {0, 0, 160, 56}, {0, 36, 40, 56}},
                                   Locality_Case{{1, 0.25}, false, {0, 0, 56, 160}, {36, 0, 56, 40}}}) {
        SCOPED_TRACE("render scale " + std::to_string(k.scale.x) + " x " + std::to_string(k.scale.y));
        Nebulite_Host h;
        auto instance = h.instance();
        ASSERT_TRUE(instance);
        set_value(*instance, "radius", {radius});
        instance->connect("Source", banded(k.bounds, true, k.vertical));
        const auto with_band = render_frame(*instance, Pixel_Depth::f32, k.scale);
        instance->connect("Source", banded(k.bounds, false, k.vertical));
        const auto without = render_frame(*instance, Pixel_Depth::f32, k.scale);
        ASSERT_TRUE(with_band && without);
        EXPECT_LT(max_difference(*with_band, *without, k.far_side), 1e-5);
    }
}

} // namespace
} // namespace kv::test
