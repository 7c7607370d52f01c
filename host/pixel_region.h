#pragma once
// Where a canonical region lies in the pixels of an image at a render scale, as the host sizes an
// output from an effect's region of definition: x times the render scale over the pixel aspect, y times
// the render scale, rounded outward to whole pixels. A value within 1e-6 of a whole pixel is that pixel:
// 720 pixels at aspect 1.0926 are 786.672 canonical units, whose quotient by 1.0926 is not exactly 720
// in binary, and such a region must give 720 pixels back, not 721.

#include "ofx_core.h"

namespace kv::host {

inline constexpr double pixel_tolerance = 1e-6;

// Whole numbers held as doubles, unclamped: infinite or not a number where the region's bounds are. A
// tolerance of 0 rounds plainly, as hosts that take no tolerance do.
OfxRectD covering_pixels(const OfxRectD& canonical, OfxPointD render_scale, double pixel_aspect,
                         double tolerance = pixel_tolerance);

} // namespace kv::host
