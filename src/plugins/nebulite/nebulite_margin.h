#pragma once
// How far the Nebulite blur reaches beyond the source, in single precision as the regions and the
// blur core both compute it. The soften value is relative to the iris radius and the full-resolution
// frame size; the margin is the blur extent at a render scale, rounded up to whole pixels.
//
// Neither function passes a non-finite or out-of-range value on to an integer: a source without an
// image, a render scale that is not above 0 or not finite, or a result that is not a number give a
// scaled soften of 0; a margin is 0 for an extent or scale that is not above 0 and at most
// nebulite_margin_limit pixels (an infinite soften reaches the limit).

#include <cstdint>

#include "util/pixel/layer.h"

namespace kv {

// More pixels than any host frame has on a side.
inline constexpr std::int64_t nebulite_margin_limit = 1000000;

// (4 x soften) / (width / scale_x + height / scale_y) x radius, in this order, of the source
// description; 0 where that is undefined (see above).
float scaled_soften(const Layer_Description& source, float radius, float soften);

// ceil(scale x extent), the product in single precision, as a pixel count in 0 .. nebulite_margin_limit.
std::int64_t blur_margin(float scale, float extent);

} // namespace kv
