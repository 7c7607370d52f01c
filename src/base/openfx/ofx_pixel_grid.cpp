#include "base/openfx/ofx_pixel_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

// A canonical bound in pixels, as hosts compute it: canonical x scale / aspect.
double pixel_position(double canonical, double aspect, double scale)
{
    return canonical * scale / aspect;
}

// A bound `offset` whole pixels from a given one, as hosts will round it: plainly (floor or ceil, no
// tolerance) and within the tolerance. Each must find the pixel it finds for the given bound, moved.
struct Moved_Bound {
    double plain = 0.0;
    std::int64_t tolerant = 0;
    double aspect = 1.0;
    double scale = 1.0;
    bool up = false;

    bool lands(double canonical) const
    {
        const double v = pixel_position(canonical, aspect, scale);
        return (up ? std::ceil(v) : std::floor(v)) == plain && pixel_bound(v, up) == tolerant;
    }
};

// Pixel position `pixel`, `pixel - given` pixels from the given bound, in canonical units: the given
// canonical bound moved by whole pixels, so that the region is the given one plus a margin at every
// render scale, not the given pixels plus a margin. The sum and the host's product round in binary,
// which may tip a bound that lies on a whole pixel over to the next (-3 / 0.333 x 0.333 is
// -3.0000000000000004): the nearest value within a few steps of that error that lands is taken.
double canonical(std::int64_t pixel, std::int64_t given, double given_canonical, double aspect, double scale,
                 bool up)
{
    if (pixel == given) return given_canonical;
    if (!std::isfinite(given_canonical)) return static_cast<double>(pixel) * aspect / scale;
    const double offset = static_cast<double>(pixel) - static_cast<double>(given);
    const double shift = offset * aspect / scale;
    const double moved = given_canonical + shift;
    const double v = pixel_position(given_canonical, aspect, scale);
    const Moved_Bound target{(up ? std::ceil(v) : std::floor(v)) + offset, pixel, aspect, scale, up};
    if (!std::isfinite(moved) || target.lands(moved)) return moved;
    // Steps of a few units in the last place of the terms, inward first.
    const double step = 4.0 * std::numeric_limits<double>::epsilon() *
                        std::max(std::fabs(given_canonical), std::fabs(shift)) * (up ? -1.0 : 1.0);
    for (int k = 1; k <= 8; ++k)
        for (const double c : {moved + k * step, moved - k * step})
            if (target.lands(c)) return c;
    return moved;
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
    return {pixel_bound(pixel_position(c.x1, g.pixel_aspect, g.scale_x), false),
            pixel_bound(pixel_position(c.x2, g.pixel_aspect, g.scale_x), true),
            pixel_bound(pixel_position(c.y1, 1.0, g.scale_y), false),
            pixel_bound(pixel_position(c.y2, 1.0, g.scale_y), true)};
}

OfxRectD to_canonical(const Region_Bounds& p, const Pixel_Grid& g, const Region_Bounds& given,
                      const OfxRectD& given_canonical)
{
    return {canonical(p.x_min, given.x_min, given_canonical.x1, g.pixel_aspect, g.scale_x, false),
            canonical(p.y_min, given.y_min, given_canonical.y1, 1.0, g.scale_y, false),
            canonical(p.x_max, given.x_max, given_canonical.x2, g.pixel_aspect, g.scale_x, true),
            canonical(p.y_max, given.y_max, given_canonical.y2, 1.0, g.scale_y, true)};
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
