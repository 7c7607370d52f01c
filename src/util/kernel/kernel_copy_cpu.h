#pragma once
// Kernel_Copy: writes every pixel of image.out from the input pixel at the same global position
// shifted by (offset_x, offset_y), converting the pixel type on the way (RGBA of one depth into the
// same, RGBA into Gray float, Gray float into RGBA). Every converted channel, alpha included, is
// multiplied by `scale` (how a change between 0..255 / 0..65535 and 0..1 is expressed) and stored
// rounded and clamped into integer outputs. Output pixels without a source pixel - all of them when
// the input is empty - get `outside_pixel`, scaled and stored the same way. `edge_mode` is carried
// for the callers and not read: outside reads always give the outside pixel. Input channels that are
// not finite numbers are read as 0 (finite_read.h).

#include <cstdint>
#include <string>

#include "util/kernel.h"
#include "util/pixel/edge_mode.h"
#include "util/pixel/layer.h"
#include "util/pixel/pixel.h"
#include "util/render_context.h"

namespace kv {

template <class In_Layer, class Out_Layer>
struct Kernel_Copy_In {
    struct Images {
        In_Layer in;
        Out_Layer out;
    };
    Images image;
    float scale = 1.0f;
    std::int64_t offset_x = 0;
    std::int64_t offset_y = 0;
    Edge_Mode edge_mode = Edge_Mode::constant;
    typename Out_Layer::pixel_type outside_pixel{};
};

template <class In_Layer, class Out_Layer, class Device>
class Kernel_Copy;

template <class In_Layer, class Out_Layer>
class Kernel_Copy<In_Layer, Out_Layer, Cpu_Pixel> : public Kernel_Implementation<Cpu_Pixel> {
public:
    using Parameters_In = Kernel_Copy_In<In_Layer, Out_Layer>;
    Parameters_In in;

    std::string name() const override { return "Copy"; }

    std::int64_t workload() const override
    {
        return in.image.in.stride * in.image.in.height() + in.image.out.stride * in.image.out.height();
    }

    void execute(Render_Context render_context) override;
};

extern template class Kernel_Copy<Layer<Pixel_Rgba_F32>, Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
extern template class Kernel_Copy<Layer<Pixel_Rgba_U16>, Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
extern template class Kernel_Copy<Layer<Pixel_Rgba_U8>, Layer<Pixel_Rgba_U8>, Cpu_Pixel>;
extern template class Kernel_Copy<Layer<Pixel_Rgba_F32>, Layer<Pixel_Gray_F32>, Cpu_Pixel>;
extern template class Kernel_Copy<Layer<Pixel_Rgba_U16>, Layer<Pixel_Gray_F32>, Cpu_Pixel>;
extern template class Kernel_Copy<Layer<Pixel_Rgba_U8>, Layer<Pixel_Gray_F32>, Cpu_Pixel>;
extern template class Kernel_Copy<Layer<Pixel_Gray_F32>, Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
extern template class Kernel_Copy<Layer<Pixel_Gray_F32>, Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
extern template class Kernel_Copy<Layer<Pixel_Gray_F32>, Layer<Pixel_Rgba_U8>, Cpu_Pixel>;

} // namespace kv
