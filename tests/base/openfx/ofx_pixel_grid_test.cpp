// A region an effect answers in whole pixels, back in canonical coordinates: grown by a margin, it is
// the given region plus that margin, and a host finds the pixels it finds for the given region, moved
// by the margin, whether it rounds with plain floor and ceil or takes a hair off a whole pixel as that
// pixel. Most products here are inexact in binary (-3 / 0.333 x 0.333 is -3.0000000000000004). A
// bound the effect kept goes back exactly as the host gave it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/openfx/ofx_pixel_grid.h"

namespace kv {
namespace {

// Plain floor (or ceil) of a canonical bound in pixels, as a host without tolerance computes it.
double plain(double canonical, double scale, double aspect, bool up)
{
    const double v = canonical * scale / aspect;
    return up ? std::ceil(v) : std::floor(v);
}

std::string bounds_text(const OfxRectD& r)
{
    return std::to_string(r.x1) + "," + std::to_string(r.y1) + " " + std::to_string(r.x2) + "," +
           std::to_string(r.y2);
}

TEST(Ofx_Pixel_Grid, BoundsMovedByWholePixelsLandOnThemAsHostsRoundThem)
{
    for (const double aspect : {0.2, 0.9, 1.0, 1.0926, 1.4568, 2.0, double(1.0926f)})
        for (const double scale : {1.0, 0.75, 0.5, 0.333, 0.25, 0.1})
            for (int p = -300; p <= 300; ++p)
                for (const std::int64_t margin : {0, 1, 2, 7}) {
                    // A region a host made from pixels at full scale (x1 at p, x2 at p + 97), as pixels
                    // at this scale, grown by the margin across and kept up and down.
                    const OfxRectD given{p * aspect, double(p), (p + 97) * aspect, double(p + 61)};
                    const Pixel_Grid grid = pixel_grid({scale, scale}, aspect);
                    const Region_Bounds pixels = covering_pixels(given, grid);
                    const Region_Bounds grown{pixels.x_min - margin, pixels.x_max + margin, pixels.y_min,
                                              pixels.y_max};
                    const OfxRectD r = to_canonical(grown, grid, pixels, given);
                    const std::string where = "aspect " + std::to_string(aspect) + " scale " +
                                              std::to_string(scale) + " given " + bounds_text(given) +
                                              " margin " + std::to_string(margin) + ": " + bounds_text(r);
                    ASSERT_EQ(plain(r.x1, scale, aspect, false),
                              plain(given.x1, scale, aspect, false) - margin)
                        << where;
                    ASSERT_EQ(plain(r.x2, scale, aspect, true), plain(given.x2, scale, aspect, true) + margin)
                        << where;
                    const Region_Bounds back = covering_pixels(r, grid);
                    ASSERT_TRUE(same_bounds(back, grown)) << where;
                    // The given region plus the margin in canonical units; kept bounds exactly.
                    const double unit = aspect / scale;
                    ASSERT_NEAR(r.x1, given.x1 - double(margin) * unit, 1e-9) << where;
                    ASSERT_NEAR(r.x2, given.x2 + double(margin) * unit, 1e-9) << where;
                    if (margin == 0) {
                        ASSERT_TRUE(r.x1 == given.x1 && r.x2 == given.x2) << where;
                    }
                    ASSERT_TRUE(r.y1 == given.y1 && r.y2 == given.y2) << where;
                }
}

} // namespace
} // namespace kv
