#include "plugins/nebulite/nebulite_margin.h"

#include <algorithm>
#include <cmath>

#include "util/kernel/lens_information.h"

namespace kv {

float scaled_soften(const Layer_Description& source, float radius, float soften)
{
    const float sx = source.scale_x;
    const float sy = source.scale_y;
    if (!(sx > 0.0f) || !(sy > 0.0f) || !std::isfinite(sx) || !std::isfinite(sy)) return 0.0f;
    const float size = static_cast<float>(source.width) / sx + static_cast<float>(source.height) / sy;
    if (!(size > 0.0f) || !std::isfinite(size)) return 0.0f;
    const float value = (4.0f * soften) / size * radius;
    return std::isnan(value) ? 0.0f : value;
}

std::int64_t blur_margin(float scale, float extent)
{
    const float pixels = std::ceil(scale * extent);
    if (!(pixels > 0.0f)) return 0; // zero, negative or not a number
    if (pixels >= static_cast<float>(nebulite_margin_limit)) return nebulite_margin_limit;
    return static_cast<std::int64_t>(pixels);
}

namespace {

// ceil(v) as a pixel count in 0 .. nebulite_margin_limit (0 for NaN).
std::int64_t whole_pixels(double v)
{
    const double pixels = std::ceil(v);
    if (!(pixels > 0.0)) return 0;
    if (pixels >= static_cast<double>(nebulite_margin_limit)) return nebulite_margin_limit;
    return static_cast<std::int64_t>(pixels);
}

bool usable_scale(float v)
{
    return v > 0.0f && std::isfinite(v);
}

// How far the drawn iris reaches from its centre, in pixels, without its softening.
Nebulite_Margin iris_reach(const Nebulite_Iris_Reach_In& in)
{
    if (in.clip_width >= 1.0 && in.clip_height >= 1.0 && usable_scale(in.clip_scale_x) &&
        usable_scale(in.clip_scale_y) && usable_scale(in.clip_pixel_aspect)) {
        // The clip resampled so that its smaller side spans 2 radius + 1 pixels: s clip pixels per
        // drawn pixel vertically, s times the ratio of pixel aspects horizontally. Each drawn pixel
        // reads a box widened by half a clip pixel, and the centres may sit half a pixel apart.
        const double s =
            std::min(in.clip_width / double(in.clip_scale_x), in.clip_height / double(in.clip_scale_y)) /
            (2.0 * double(in.radius) + 1.0);
        const double sx = s * (double(in.pixel_aspect) / double(in.clip_pixel_aspect));
        if (!(s > 0.0) || !(sx > 0.0)) return {nebulite_margin_limit, nebulite_margin_limit};
        return {whole_pixels(in.clip_width / (2.0 * sx) + 0.5 / sx + 1.0),
                whole_pixels(in.clip_height / (2.0 * s) + 0.5 / s + 1.0)};
    }
    // The polygon: horizontal radius R and height ratio q, as the iris is drawn.
    const double a = in.aspect;
    const double r = in.radius;
    const double R = (a + 1.0) * (r + 1.0) / double(in.pixel_aspect) * double(in.scale_x);
    const double q = (1.0 - a) * (r + 1.0) * double(in.scale_y) / (R != 0.0 ? R : 1.0);
    const Lens_Reach reach = lens_reach(R, q);
    return {whole_pixels(reach.x), whole_pixels(reach.y)};
}

} // namespace

Nebulite_Margin nebulite_margin(const Nebulite_Iris_Reach_In& in)
{
    if (!usable_scale(in.scale_x) || !usable_scale(in.scale_y) || !usable_scale(in.pixel_aspect) ||
        !std::isfinite(in.radius) || !std::isfinite(in.aspect))
        return {blur_margin(in.scale_x, in.radius + in.soften),
                blur_margin(in.scale_y, in.radius + in.soften)};
    const float extent = in.radius + in.soften;
    Nebulite_Margin m{blur_margin(in.scale_x, extent), blur_margin(in.scale_y, extent)};
    if (!(in.radius > 0.0f)) return m; // a radius of 0 copies: nothing is drawn
    const Nebulite_Margin iris = iris_reach(in);
    // The softening is a tent filter over the drawn iris of the soften's radius at the render scale.
    const float soften = in.soften > 0.0f ? in.soften : 0.0f;
    const std::int64_t soften_x = blur_margin(in.scale_x, soften);
    const std::int64_t soften_y = blur_margin(in.scale_y, soften);
    m.x = std::min(std::max(m.x, iris.x + soften_x), nebulite_margin_limit);
    m.y = std::min(std::max(m.y, iris.y + soften_y), nebulite_margin_limit);
    return m;
}

} // namespace kv
