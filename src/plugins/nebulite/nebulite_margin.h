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

// The iris as the blur draws it: what its reach on each axis depends on.
struct Nebulite_Iris_Reach_In {
    float radius = 0.0f; // full-resolution pixels
    float soften = 0.0f; // the scaled soften, full-resolution pixels
    float aspect = 0.0f; // x/y aspect
    // The layer the iris is drawn into (the source's render scales and pixel aspect).
    float scale_x = 1.0f;
    float scale_y = 1.0f;
    float pixel_aspect = 1.0f;
    // An iris clip in pixels at its render scales; 0 x 0 for the polygon.
    double clip_width = 0.0;
    double clip_height = 0.0;
    float clip_scale_x = 1.0f;
    float clip_scale_y = 1.0f;
    float clip_pixel_aspect = 1.0f;
};

struct Nebulite_Margin {
    std::int64_t x = 0;
    std::int64_t y = 0;
};

// Pixels the blur reaches beyond the source on each axis at the render scale: ceil(scale x (radius +
// soften)), or the drawn iris's own extent on that axis plus its softening where that is larger
// (the x/y aspect stretches the polygon to (1 + |aspect|) (radius + 1), the pixel aspect divides its
// width, and an iris clip spans its own shape). The cyclic transform must not wrap light from one
// edge to the other, so the buffers and the regions take this margin. Each at most
// nebulite_margin_limit; 0 for undefined input.
Nebulite_Margin nebulite_margin(const Nebulite_Iris_Reach_In& in);

} // namespace kv
