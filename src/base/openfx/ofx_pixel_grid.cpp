#include "base/openfx/ofx_pixel_grid.h"

#include <cmath>

namespace kv {

namespace {

double usable_or_one(double v)
{
    return v > 0.0 && std::isfinite(v) ? v : 1.0;
}

// Pixel position v rounded down (or up), a value a hair off a whole pixel counting as that pixel.
std::int64_t pixel_bound(double v, bool up)
{
    const double nearest = std::nearbyint(v);
    if (std::fabs(v - nearest) <= pixel_grid_tolerance) return truncated(nearest);
    return truncated(up ? std::ceil(v) : std::floor(v));
}

// Pixel position `pixel` in canonical units: pixel x aspect / scale, as hosts compute it.
double canonical(std::int64_t pixel, std::int64_t given, double given_canonical, double aspect, double scale)
{
    return pixel == given ? given_canonical : static_cast<double>(pixel) * aspect / scale;
}

} // namespace

std::int64_t truncated(double v)
{
    if (std::isnan(v)) return 0;
    constexpr double limit = 9.2e18;
    if (v >= limit) return static_cast<std::int64_t>(limit);
    if (v <= -limit) return -static_cast<std::int64_t>(limit);
    return static_cast<std::int64_t>(v);
}

Pixel_Grid pixel_grid(OfxPointD render_scale, double pixel_aspect)
{
    return {usable_or_one(render_scale.x), usable_or_one(render_scale.y), usable_or_one(pixel_aspect)};
}

Region_Bounds covering_pixels(const OfxRectD& c, const Pixel_Grid& g)
{
    return {pixel_bound(c.x1 * g.scale_x / g.pixel_aspect, false),
            pixel_bound(c.x2 * g.scale_x / g.pixel_aspect, true), pixel_bound(c.y1 * g.scale_y, false),
            pixel_bound(c.y2 * g.scale_y, true)};
}

OfxRectD to_canonical(const Region_Bounds& p, const Pixel_Grid& g, const Region_Bounds& given,
                      const OfxRectD& given_canonical)
{
    return {canonical(p.x_min, given.x_min, given_canonical.x1, g.pixel_aspect, g.scale_x),
            canonical(p.y_min, given.y_min, given_canonical.y1, 1.0, g.scale_y),
            canonical(p.x_max, given.x_max, given_canonical.x2, g.pixel_aspect, g.scale_x),
            canonical(p.y_max, given.y_max, given_canonical.y2, 1.0, g.scale_y)};
}

bool same_bounds(const Region_Bounds& a, const Region_Bounds& b)
{
    return a.x_min == b.x_min && a.x_max == b.x_max && a.y_min == b.y_min && a.y_max == b.y_max;
}

Clip_Region clip_region(const OfxRectD& canonical, OfxPointD render_scale, double pixel_aspect)
{
    Clip_Region r;
    r.canonical = canonical;
    r.pixel_aspect = pixel_aspect;
    r.grid = pixel_grid(render_scale, pixel_aspect);
    r.pixels = covering_pixels(canonical, r.grid);
    return r;
}

} // namespace kv
