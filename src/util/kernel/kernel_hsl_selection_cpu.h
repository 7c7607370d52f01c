#pragma once
// Kernel_Hsl_Selection: the highlight-selection view. Each output pixel takes the selection weight
// of the selection image's pixel at the same global position (weight 0 where there is none) and
// shows either the weight as opaque grey or the premultiplied source times the weight, opaque.
// With the selection disabled it shows opaque white, or the source times its alpha (all four
// channels). Source pixels outside the source image read as transparent black; source and selection
// channels that are not finite numbers read as 0 (finite_read.h).

#include <cstdint>
#include <string>

#include "util/kernel.h"
#include "util/kernel/hsl_selection.h"
#include "util/pixel/layer.h"
#include "util/pixel/pixel.h"
#include "util/render_context.h"

namespace kv {

template <class L, class Device>
class Kernel_Hsl_Selection;

template <class L>
class Kernel_Hsl_Selection<L, Cpu_Pixel> : public Kernel_Implementation<Cpu_Pixel> {
public:
    struct Parameters_In {
        struct Images {
            L in;        // source, at the output's global positions
            L out;       // every pixel is written
            L selection; // decides the weight; may be smaller or offset; its flag says premultiplied
        };
        Images image;
        Hsl_Selection_Settings settings;
    };
    Parameters_In in;

    std::string name() const override { return "hsl selection"; }

    std::int64_t workload() const override { return 0; }

    void execute(Render_Context render_context) override;
};

extern template class Kernel_Hsl_Selection<Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
extern template class Kernel_Hsl_Selection<Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
extern template class Kernel_Hsl_Selection<Layer<Pixel_Rgba_U8>, Cpu_Pixel>;

} // namespace kv
