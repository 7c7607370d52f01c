#pragma once
// Kernel_Make_Solid: makes an RGBA layer opaque in place. A layer whose colour is not premultiplied
// is first premultiplied by its alpha (float: channel * A; 8/16-bit: channel * (A / full),
// truncated); then alpha is set to full everywhere. The premultiplied flag is left as it is.

#include <cstdint>
#include <string>

#include "util/kernel.h"
#include "util/pixel/layer.h"
#include "util/pixel/pixel.h"
#include "util/render_context.h"

namespace kv {

template <class Layer_Type, class Device>
class Kernel_Make_Solid;

template <class Layer_Type>
class Kernel_Make_Solid<Layer_Type, Cpu_Pixel> : public Kernel_Implementation<Cpu_Pixel> {
public:
    struct Parameters_In {
        struct Images {
            Layer_Type io; // changed in place
        };
        Images image;
    };

    Parameters_In in;

    std::string name() const override { return "make solid"; }

    std::int64_t workload() const override { return 2 * in.image.io.stride * in.image.io.height(); }

    void execute(Render_Context render_context) override;
};

extern template class Kernel_Make_Solid<Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
extern template class Kernel_Make_Solid<Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
extern template class Kernel_Make_Solid<Layer<Pixel_Rgba_U8>, Cpu_Pixel>;

} // namespace kv
