#pragma once
// The refraction map of a layer: for every pixel the unit direction in which its alpha grows and the
// pixel's alpha (0 .. 1), or the raw gradient and 0 where alpha is flat. The gradient weighs the alpha
// up to refraction_gradient_reach pixels away on each axis. The map covers the layer grown by
// `map_margin` pixels on every side. Alpha is read from `image.alpha` when it is given (the alpha the
// layer stores, and the alpha around it, placed by position; reads beyond it clamp to its edges), else
// from the layer, reads clamped to the layer. The kernel object owns the map's memory; the map stays
// valid until the next execute or the object's destruction, so a caller runs the refraction with a copy
// of `map` before it drops this kernel.

#include <cstdint>
#include <memory>
#include <string>

#include "util/kernel.h"
#include "util/memory_2d.h"
#include "util/pixel/array_2d.h"
#include "util/pixel/layer.h"
#include "util/pixel/pixel.h"

namespace kv {

// How far the gradient of one map element reads alpha, in pixels along each axis.
inline constexpr std::int64_t refraction_gradient_reach = 2;

template <class Layer_Type, class Device>
class Kernel_Refraction_Preperation;

template <class P>
class Kernel_Refraction_Preperation<Layer<P>, Cpu_Pixel> : public Kernel_Implementation<Cpu_Pixel> {
public:
    struct Parameters_In {
        struct Images {
            Layer<P> in;                 // the layer whose alpha is analysed
            Layer<Pixel_Gray_F32> alpha; // optional: its alpha as stored (whole code values for integers)
                                         // over it and around it, placed by position
        } image;
        std::int64_t map_margin = 0; // the map reaches this far beyond image.in on every side
    };

    Parameters_In in;
    // One element per pixel of image.in grown by map_margin on every side, rows top-down: element (i, j)
    // describes image.in's pixel (i - map_margin, j - map_margin).
    Array_2d<Vector_3<float>> map;
    std::unique_ptr<std::shared_ptr<Mapped_Memory_2d>> map_storage;

    std::string name() const override { return "refraction preperation"; }
    std::int64_t workload() const override
    {
        return in.image.in.stride * in.image.in.height() + map.width * map.height * 12;
    }
    void execute(Render_Context render_context) override;
};

extern template class Kernel_Refraction_Preperation<Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
extern template class Kernel_Refraction_Preperation<Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
extern template class Kernel_Refraction_Preperation<Layer<Pixel_Rgba_U8>, Cpu_Pixel>;

} // namespace kv
