/*
 * Rounds each bound of a canonical region outward to a whole pixel, snapping any bound within the
 * tolerance of a whole number to that number.
 */
#include "pixel_region.h"

#include <cmath>

namespace kv::host {

namespace {

// With tolerance 1e-6, 719.9999997 gives 720 in either direction, while 719.5 gives 720 rounding
// up and 719 rounding down.
double pixel_bound(double v, bool up, double tolerance)
{
    const double nearest = std::nearbyint(v);
    if (std::fabs(v - nearest) <= tolerance) return nearest;
    return up ? std::ceil(v) : std::floor(v);
}

} // namespace

OfxRectD covering_pixels(const OfxRectD& c, OfxPointD render_scale, double pixel_aspect, double tolerance)
{
    return {pixel_bound(c.x1 * render_scale.x / pixel_aspect, false, tolerance),
            pixel_bound(c.y1 * render_scale.y, false, tolerance),
            pixel_bound(c.x2 * render_scale.x / pixel_aspect, true, tolerance),
            pixel_bound(c.y2 * render_scale.y, true, tolerance)};
}

} // namespace kv::host
