#pragma once
// Between the host's canonical coordinates and the whole pixels of a clip at a render scale. Canonical
// x is pixel x times the pixel aspect over the render scale, canonical y is pixel y over the render
// scale. Regions reach the effects as the whole pixels that cover them (low bounds rounded down, high
// bounds up) and go back to the host in canonical coordinates.
//
// The products are not exact in binary: 720 pixels at aspect 1.0926 are 786.672 canonical units, which
// divided again may come out a hair above 720. A value within pixel_grid_tolerance of a whole pixel is
// that pixel, so a region the host derived from whole pixels gives those pixels back, not one more.
// A render scale or pixel aspect that is not a finite number above 0 counts as 1; a bound that is not
// a number gives 0, and bounds beyond +-9.2e18 are pinned there.

#include <cstdint>

#include "base/layer_region.h"
#include "ofx_core.h"

namespace kv {

inline constexpr double pixel_grid_tolerance = 1e-6;

struct Pixel_Grid {
    double scale_x = 1.0;
    double scale_y = 1.0;
    double pixel_aspect = 1.0;
};

Pixel_Grid pixel_grid(OfxPointD render_scale, double pixel_aspect);

// A host coordinate as a whole number, truncated toward zero; not a number is 0, and values beyond
// +-9.2e18 (which no integer conversion takes) are pinned there.
std::int64_t truncated(double v);

// The whole pixels that cover a canonical rectangle.
Region_Bounds covering_pixels(const OfxRectD& canonical, const Pixel_Grid& grid);

// Whole pixels in canonical coordinates, each bound placed from the same bound of `given` (the pixels
// of `given_canonical`): one equal to it comes back as that canonical bound exactly as the host gave it,
// any other as that canonical bound moved by the difference in whole pixels. So a region grown by a
// margin is the given region plus the margin at every render scale, and a host rounding it with plain
// floor and ceil, or within the tolerance, finds the pixels it finds for the given region, moved by
// the margin.
OfxRectD to_canonical(const Region_Bounds& pixels, const Pixel_Grid& grid, const Region_Bounds& given,
                      const OfxRectD& given_canonical);

bool same_bounds(const Region_Bounds& a, const Region_Bounds& b);

// A clip's region as the host gives it, the grid of the clip's pixels, and the pixels that cover it.
struct Clip_Region {
    OfxRectD canonical{0, 0, 0, 0};
    double pixel_aspect = 1.0; // as the host gives it
    Pixel_Grid grid;
    Region_Bounds pixels;
};

Clip_Region clip_region(const OfxRectD& canonical, OfxPointD render_scale, double pixel_aspect);

} // namespace kv
