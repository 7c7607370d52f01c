#pragma once
// The refraction map of a layer: for every pixel the unit direction in which its alpha grows and the
// pixel's alpha (0 .. 1), or the raw gradient and 0 where alpha is flat. The kernel object owns the
// map's memory; the map stays valid until the next execute or the object's destruction, so a caller
// runs the refraction with a copy of `map` before it drops this kernel.

#include <cstdint>
#include <memory>
#include <string>

#include "util/kernel.h"
#include "util/memory_2d.h"
#include "util/pixel/array_2d.h"
#include "util/pixel/layer.h"
#include "util/pixel/pixel.h"

namespace kv {

template <class Layer_Type, class Device>
class Kernel_Refraction_Preperation;

template <class P>
class Kernel_Refraction_Preperation<Layer<P>, Cpu_Pixel> : public Kernel_Implementation<Cpu_Pixel> {
public:
    struct Parameters_In {
        struct Images {
            Layer<P> in; // the layer whose alpha is analysed
        } image;
    };

    Parameters_In in;
    Array_2d<Vector_3<float>> map; // one element per pixel of image.in, rows top-down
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
