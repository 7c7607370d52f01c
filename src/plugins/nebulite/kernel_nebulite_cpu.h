#pragma once
// Kernel_Nebulite: the Nebulite lens blur of a whole frame. With a radius of 0 it copies the source
// into the output (transparent black where the output reaches beyond the source). Otherwise it
// convolves the frame with the iris in the frequency domain, cyclically, on power-of-two buffers
// N + 2 columns by M rows (the two spare columns hold the packed real spectrum):
//   - the iris (polygon, or the iris clip) is drawn centred in an N x M buffer, moved so that its
//     centre lands on pixel (0, 0) (linearised when `gamma` is set) and summed per channel;
//   - copy_to_pow fills the image buffer, whose origin lies the blur margin above and left of the
//     source, with every pixel converted to float, premultiplied, linearised by the Rec. 709 curve
//     when `gamma` is set and boosted by the highlight selection; positions outside the source follow
//     the outside rules per axis (clamp, mirror, repeat, or the outside colour);
//   - both are transformed, multiplied and transformed back;
//   - copy_back_from_pow divides out the transform gain and the kernel sum per channel (0 for a
//     channel whose kernel sum is 0 or not finite), the weight, re-encodes and un-premultiplies unless
//     the output is flagged premultiplied, and stores rounded half up and clamped for 8-bit and
//     16-bit outputs. Output pixels without a buffer pixel are transparent black.
// Every image value that is not a finite number (source, selection, iris clip) is read as 0, so one
// bad pixel cannot spread through the transforms. On request the blurred alpha around the output is
// kept as well (`alpha`), for a pass that reads the blurred frame beyond the output's edge.
// The kernel is grey (one kernel for every channel) unless `colored_iris` is set and an iris clip is
// usable; the buffers carry a weight channel only when the preservative highlight is above 0. The
// margins are the blur's whole reach (nebulite_buffer_margin, at most nebulite_margin_limit);
// buffers that no machine could hold are refused with std::bad_alloc before anything is allocated.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "plugins/nebulite/nebulite_margin.h"
#include "util/allocated_layer.h"
#include "util/kernel.h"
#include "util/kernel/hsl_selection.h"
#include "util/kernel/iris_shape.h"
#include "util/pixel/edge_mode.h"
#include "util/pixel/layer.h"
#include "util/pixel/pixel.h"
#include "util/render_context.h"

namespace kv {

// The work pixels of the frequency-domain buffers.
using Nebulite_Plain_Pixel = Pixel_Rgba_F32;     // red, green, blue, alpha
using Nebulite_Weighted_Pixel = Pixel_Rgbaw_F32; // red, green, blue, alpha, weight
using Nebulite_Gray_Pixel = Pixel_Gray_F32;      // one value: the grey iris kernel

// Size and placement of the frequency-domain buffers of one blur.
struct Nebulite_Pow_Geometry {
    std::int64_t margin_x = 0; // the source lies this far inside the image buffer
    std::int64_t margin_y = 0;
    std::int64_t n = 1; // power-of-two transform sizes; buffers are n + 2 by m
    std::int64_t m = 1;
};

// Largest pixel count n x m of one buffer: beyond it the render is refused as out of memory.
inline constexpr std::int64_t nebulite_buffer_pixel_limit = std::int64_t{1} << 30;

// Margins ceil(extent x scale) per axis, sizes the smallest powers of two holding the source plus
// both margins (1 for sizes of 1 or less). Throws std::bad_alloc when n x m exceeds
// nebulite_buffer_pixel_limit.
Nebulite_Pow_Geometry nebulite_pow_geometry(std::int64_t source_width, std::int64_t source_height,
                                            float scale_x, float scale_y, float extent);
// The same from margins already worked out.
Nebulite_Pow_Geometry nebulite_pow_geometry(std::int64_t source_width, std::int64_t source_height,
                                            Nebulite_Margin margin);

template <class L, class Device>
class Kernel_Nebulite;

template <class L>
class Kernel_Nebulite<L, Cpu_Pixel> : public Kernel_Implementation<Cpu_Pixel> {
public:
    struct Parameters_In {
        struct Images {
            L source;
            L output;    // its render scales set the margins; its flag whether to un-premultiply
            L iris;      // the iris clip, or empty for the polygon
            L selection; // drives the highlight weights: the highlight clip, or the source
        } image;
        // The iris shape, in the order of Kernel_Draw_Iris.
        float radius = 0.0f; // full-resolution pixels; 0 copies
        Iris_Shape shape;
        float soften = 0.0f; // full-resolution pixels
        bool gamma = false;
        bool colored_iris = false;
        float preservative_highlight = 0.0f; // above 0: buffers carry a weight channel
        float additive_highlight = 0.0f;
        Edge_Mode outside_horizontal = Edge_Mode::clamp;
        Edge_Mode outside_vertical = Edge_Mode::clamp;
        std::array<float, 4> outside_color{0.0f, 0.0f, 0.0f, 0.0f}; // R, G, B, A on 0 .. 1
        Hsl_Selection_Settings selection_settings;
        // Above 0: also keep the blurred alpha over the output grown by this many pixels (`alpha`).
        std::int64_t alpha_margin = 0;
    };

    Parameters_In in;
    // With in.alpha_margin above 0, after execute: the alpha the output stores (whole code values for
    // 8-bit and 16-bit outputs) over the output grown by in.alpha_margin on every side and placed there,
    // beyond the output as the blur gives it; transparent where the blur has no pixel. The kernel owns it.
    std::unique_ptr<Allocated_Layer<Pixel_Gray_F32>> alpha;

    std::string name() const override { return "nebulite"; }
    std::int64_t workload() const override { return 0; } // the stages report their own
    void execute(Render_Context render_context) override;
};

// The margins of the image buffer: the blur's whole reach (nebulite_margin, the iris drawn at the
// source's render scales and pixel aspect), and at least radius + soften at the output's render scales.
template <class L>
Nebulite_Margin nebulite_buffer_margin(const typename Kernel_Nebulite<L, Cpu_Pixel>::Parameters_In& in)
{
    const L& source = in.image.source;
    const L& output = in.image.output;
    const L& iris = in.image.iris;
    Nebulite_Iris_Reach_In reach;
    reach.radius = in.radius;
    reach.soften = in.soften;
    reach.aspect = static_cast<float>(in.shape.aspect);
    reach.scale_x = source.scale_x;
    reach.scale_y = source.scale_y;
    reach.pixel_aspect = source.pixel_aspect;
    if (!iris.empty()) {
        reach.clip_width = static_cast<double>(iris.width());
        reach.clip_height = static_cast<double>(iris.height());
        reach.clip_scale_x = iris.scale_x;
        reach.clip_scale_y = iris.scale_y;
        reach.clip_pixel_aspect = iris.pixel_aspect;
    }
    Nebulite_Margin m = nebulite_margin(reach);
    const float extent = in.radius + in.soften;
    m.x = std::max(m.x, blur_margin(output.scale_x, extent));
    m.y = std::max(m.y, blur_margin(output.scale_y, extent));
    return m;
}

extern template class Kernel_Nebulite<Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
extern template class Kernel_Nebulite<Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
extern template class Kernel_Nebulite<Layer<Pixel_Rgba_U8>, Cpu_Pixel>;

} // namespace kv
