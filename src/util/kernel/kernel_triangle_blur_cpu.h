#pragma once
// Kernel_Triangle_Blur: a separable tent filter of fractional radius. The horizontal pass filters
// every row of image.in into a temporary layer (mirrored at the row ends), the vertical pass every
// column of that layer into image.out (ends by edge_mode). Each pass walks its line once with
// running sums, so the cost per pixel does not depend on the radius. Radii are full-resolution
// pixels, multiplied by image.out's render scale. image.out may be image.in.
//
// A radius r = n + f (n whole) weighs offset d by n + 0.5 + f - |d| for |d| <= n and by f / 2 at
// |d| = n + 1, normalised by the sum of the weights: f = 0 is a triangle of half-width n + 0.5, and
// the weights move continuously to those of n + 1 as f grows. Under `constant` the rows beyond the
// ends add nothing (their weight still counts); a mode value outside the four rules clamps.
//
// Integer layers are filtered as their integer values and each pass stores rounded and clamped
// results (pixel_store.h). An RGBA float output that is not premultiplied has its colour divided
// by the blurred alpha at the end of the vertical pass.

#include <cstdint>
#include <string>

#include "util/assert.h"
#include "util/kernel.h"
#include "util/pixel/edge_mode.h"
#include "util/pixel/layer.h"
#include "util/pixel/pixel.h"
#include "util/render_context.h"

namespace kv {

template <class L, class Device>
class Kernel_Triangle_Blur;

template <class L>
class Kernel_Triangle_Blur<L, Cpu_Pixel> : public Kernel_Implementation<Cpu_Pixel> {
public:
    struct Parameters_In {
        struct Images {
            L in;
            L out;  // same size as in; may be the same image
            L temp; // horizontal-pass result; empty to have the kernel allocate one
        };
        Images image;
        float size_x = 0.0f; // radii in full-resolution pixels
        float size_y = 0.0f;
        Edge_Mode edge_mode = Edge_Mode::mirror; // vertical pass; the horizontal pass always mirrors
    };
    Parameters_In in;

    std::string name() const override { return "triangle blur"; }

    std::int64_t workload() const override { return 12 * in.image.in.stride * in.image.in.height(); }

    void execute(Render_Context render_context) override;
};

extern template class Kernel_Triangle_Blur<Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
extern template class Kernel_Triangle_Blur<Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
extern template class Kernel_Triangle_Blur<Layer<Pixel_Rgba_U8>, Cpu_Pixel>;
extern template class Kernel_Triangle_Blur<Layer<Pixel_Gray_F32>, Cpu_Pixel>;

} // namespace kv
