#include "plugins/nebulite/nebulite_margin.h"

#include <cmath>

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

} // namespace kv
