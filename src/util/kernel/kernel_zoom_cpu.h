#pragma once
// Kernel_Zoom: resamples a layer by weighted box averaging. Output pixel (x, y) averages the source
// over its footprint in the source, widened by half a source pixel on every side, so the filter
// turns smoothly into linear interpolation when enlarging. The inner part of the box is read from a
// summed-area table (built here when the caller hands none), the fractional border rows and columns
// from the table too, and the four fractional corners from the source itself: the cost per pixel
// does not depend on the scale. Parts of the box outside the source follow the per-axis Edge_Mode;
// under `constant` they count as zeros with their full weight, so the result fades at the edges.
//
// Source values are those the table sums (integer channels unscaled; channels that are not finite
// numbers count as 0, finite_read.h). What is stored:
//   integer RGBA into the same type   rounded half up and clamped (pixel_store.h)
//   integer source into float output  multiplied by 1/255 or 1/65535
//   RGBA float output                 alpha clamped to 0 .. 1; colour as averaged
//   grey output                       as averaged
// Grey into RGBA float gives (v, v, v, a), a being the share of the box that lies on the source.

#include <cstdint>
#include <string>
#include <type_traits>

#include "util/assert.h"
#include "util/kernel.h"
#include "util/kernel/kernel_prefix_scan_2d_cpu.h"
#include "util/pixel/edge_mode.h"
#include "util/pixel/layer.h"
#include "util/pixel/pixel.h"
#include "util/render_context.h"

namespace kv {

// The summed-area table that goes with an output layer type: RGBA float for RGBA outputs, Gray
// float for grey ones, whatever the source.
template <class Out_Layer>
using Zoom_Table_Layer =
    Layer<std::conditional_t<Out_Layer::pixel_type::is_gray, Pixel_Gray_F32, Pixel_Rgba_F32>>;

template <class In_Layer, class Out_Layer, class Device>
class Kernel_Zoom;

template <class In_Layer, class Out_Layer>
class Kernel_Zoom<In_Layer, Out_Layer, Cpu_Pixel> : public Kernel_Implementation<Cpu_Pixel> {
public:
    using Table_Layer = Zoom_Table_Layer<Out_Layer>;

    struct Parameters_In {
        struct Images {
            In_Layer in;                           // source; supplies the corner pixels of every box
            Out_Layer out;                         // every pixel is written
            Zoom_Table_Layer<Out_Layer> sum_table; // prepared table of `in`, or empty to build one
        };
        Images image;
        float scale_x = 1.0f; // source pixels per output pixel
        float scale_y = 1.0f;
        Edge_Mode edge_mode_x = Edge_Mode::constant;
        Edge_Mode edge_mode_y = Edge_Mode::constant;
    };
    Parameters_In in;

    std::string name() const override { return "Zoom"; }

    std::int64_t workload() const override
    {
        return in.image.in.stride * in.image.in.height() + in.image.out.stride * in.image.out.height();
    }

    void execute(Render_Context render_context) override;
};

// The sum and the pixel count of the box of columns a0 + 1 .. a1 and rows b0 + 1 .. b1 of a
// summed-area table, outside indices mapped by the axes' rules (`constant` adds nothing, but its
// pixels are counted). For the two table types, Zoom_Table_Layer of RGBA and of grey outputs.
template <class Table_Layer>
Sum_Value<typename Table_Layer::pixel_type> sum_table_box(const Table_Layer& table, uint32_t mode_x,
                                                          uint32_t mode_y, int64_t a0, int64_t a1, int64_t b0,
                                                          int64_t b1, float& count);

extern template class Kernel_Zoom<Layer<Pixel_Rgba_F32>, Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
extern template class Kernel_Zoom<Layer<Pixel_Rgba_U16>, Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
extern template class Kernel_Zoom<Layer<Pixel_Rgba_U8>, Layer<Pixel_Rgba_U8>, Cpu_Pixel>;
extern template class Kernel_Zoom<Layer<Pixel_Rgba_U16>, Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
extern template class Kernel_Zoom<Layer<Pixel_Rgba_U8>, Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
extern template class Kernel_Zoom<Layer<Pixel_Gray_F32>, Layer<Pixel_Gray_F32>, Cpu_Pixel>;
extern template class Kernel_Zoom<Layer<Pixel_Gray_F32>, Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
extern template class Kernel_Zoom<Layer<Pixel_Rgba_F32>, Layer<Pixel_Gray_F32>, Cpu_Pixel>;
extern template class Kernel_Zoom<Layer<Pixel_Rgba_U16>, Layer<Pixel_Gray_F32>, Cpu_Pixel>;
extern template class Kernel_Zoom<Layer<Pixel_Rgba_U8>, Layer<Pixel_Gray_F32>, Cpu_Pixel>;

} // namespace kv
