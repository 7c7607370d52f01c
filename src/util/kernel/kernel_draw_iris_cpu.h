#pragma once
// Kernel_Draw_Iris: paints the iris (the shape every out-of-focus point is spread into) centred on
// the output's middle (width / 2, height / 2). A polygonal iris is rasterised from its span table
// (lens_information.h); an iris image, when one is given, is resampled into place with Kernel_Zoom
// so that its smaller side spans 2 * radius + 1 full-resolution pixels. Either result is then
// softened in place by Kernel_Triangle_Blur when soften is above 0.
//
// The polygon is drawn as grey (R = G = B, alpha full) or as the value of a grey layer. Values are
// those of the table; a tiny iris is scaled to unit weight and may exceed 1, so integer outputs
// clamp to their range.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "util/kernel.h"
#include "util/kernel/kernel_triangle_blur_cpu.h"
#include "util/kernel/kernel_zoom_cpu.h"
#include "util/kernel/lens_information.h"
#include "util/kernel/pixel_store.h"
#include "util/memory.h"
#include "util/pixel/edge_mode.h"
#include "util/pixel/layer.h"
#include "util/pixel/pixel.h"
#include "util/render_context.h"
#include "util/thread_iteration.h"

namespace kv {

template <class Out_Layer, class Iris_Layer>
struct Draw_Iris_Parameters {
    struct Images {
        Out_Layer out;   // destination; every pixel is written
        Iris_Layer iris; // iris image, or empty (no data or no pixels) for the polygon
    };
    Images image;
    float radius = 0.0f;            // in full-resolution pixels
    float rounded = 0.0f;           // 0 straight facets .. 1 circular
    float border_thickness = 0.0f;  // ring width as a fraction of the radius
    float border_brightness = 0.0f; // -1 .. 1
    float aspect = 0.0f;            // x/y: horizontal radius grows with 1 + a, vertical with 1 - a
    float angle = 0.0f;             // radians
    std::int32_t facets = 0;
    float soften = 0.0f; // triangle-blur radius; none when <= 0
};

namespace draw_iris_detail {

template <class P>
void set_value(P& p, double value)
{
    if constexpr (P::is_gray) {
        p.gray() = store_truncated_channel_double<P>(value);
    } else {
        const auto v = store_truncated_channel_double<P>(value * static_cast<double>(P::white));
        p.r() = v;
        p.g() = v;
        p.b() = v;
    }
}

template <class P>
void clear(P& p)
{
    if constexpr (P::is_gray) {
        p.gray() = 0;
    } else {
        p.r() = 0;
        p.g() = 0;
        p.b() = 0;
        p.a() = P::white;
    }
}

} // namespace draw_iris_detail

// One output row of the polygon: the running sum of the row's steps, written column by column.
template <class Out_Layer, class Iris_Layer>
void draw_iris_row(const Iteration& iteration, Render_Context render_context,
                   Draw_Iris_Parameters<Out_Layer, Iris_Layer> in, LensInformation lens)
{
    using P = typename Out_Layer::pixel_type;
    const Out_Layer& out = in.image.out;
    const std::int64_t width = out.width();
    const std::int64_t y = iteration.index;
    P* row = out.row(y);
    for (std::int64_t x = 0; x < width; ++x) {
        draw_iris_detail::clear(row[x]);
    }

    const std::int64_t r = y - out.height() / 2;
    if (r >= lens.first_row && r <= lens.last_row) {
        const std::int64_t entry = lens.row_offset + r;
        const Lens_Span* span = lens.spans + lens.first_span[entry];
        const std::int64_t count = lens.span_count[entry];
        if (count > 0) {
            double value = 0.0;
            std::int64_t c = 0;
            for (std::int64_t k = 0; k < count; ++k) {
                const std::int64_t p = span[k].x + width / 2;
                for (; c < p && c < width; ++c) {
                    draw_iris_detail::set_value(row[c], value);
                }
                value += span[k].step;
            }
            if (c < width) {
                draw_iris_detail::set_value(row[c], value);
            }
        }
    }
    render_context.check_abort();
}

template <class Out_Layer, class Iris_Layer, class Device>
class Kernel_Draw_Iris;

template <class Out_Layer, class Iris_Layer>
class Kernel_Draw_Iris<Out_Layer, Iris_Layer, Cpu_Pixel> : public Kernel_Implementation<Cpu_Pixel> {
public:
    using Parameters_In = Draw_Iris_Parameters<Out_Layer, Iris_Layer>;
    Parameters_In in;

    std::string name() const override { return "draw iris"; }

    std::int64_t workload() const override { return 0; }

    void execute(Render_Context render_context) override
    {
        const Out_Layer& out = in.image.out;
        if (out.data == nullptr || out.width() <= 0 || out.height() <= 0) {
            return;
        }
        const Iris_Layer& iris = in.image.iris;
        if (iris.data != nullptr && iris.width() * iris.height() >= 1) {
            draw_image(render_context);
        } else {
            draw_polygon(render_context);
        }

        if (in.soften > 0.0f) {
            Kernel_Triangle_Blur<Out_Layer, Cpu_Pixel> blur;
            blur.in.image.in = out;
            blur.in.image.out = out;
            blur.in.image.temp = Out_Layer{};
            blur.in.size_x = in.soften;
            blur.in.size_y = in.soften;
            blur.in.edge_mode = Edge_Mode::mirror;
            blur.run(render_context);
        }
    }

private:
    // The iris image, scaled so that its smaller side spans 2r + 1 pixels at render scale 1.
    void draw_image(Render_Context render_context)
    {
        const Out_Layer& out = in.image.out;
        const Iris_Layer& iris = in.image.iris;
        const float s = std::min(static_cast<float>(iris.width()) / iris.scale_x,
                                 static_cast<float>(iris.height()) / iris.scale_y) /
                        (2.0f * in.radius + 1.0f);
        Kernel_Zoom<Iris_Layer, Out_Layer, Cpu_Pixel> zoom;
        zoom.in.image.in = iris;
        zoom.in.image.out = out;
        zoom.in.image.sum_table = {};
        zoom.in.scale_x = s * (out.pixel_aspect / iris.pixel_aspect);
        zoom.in.scale_y = s;
        zoom.in.edge_mode_x = Edge_Mode::constant;
        zoom.in.edge_mode_y = Edge_Mode::constant;
        zoom.run(render_context);
    }

    void draw_polygon(Render_Context render_context)
    {
        const Out_Layer& out = in.image.out;
        const double a = in.aspect;
        const double r = in.radius;
        const double R = (a + 1.0) * (r + 1.0) / double(out.pixel_aspect) * double(out.scale_x);
        const double q = (1.0 - a) * (r + 1.0) * double(out.scale_y) / (R != 0.0 ? R : 1.0);

        const std::int64_t bytes = lens_information_size(R, in.border_brightness, q);
        const std::shared_ptr<Mapped_Memory> memory = render_context.create_memory(bytes);
        LensInformation lens;
        lens.clear();
        build_lens_information(lens, memory->cpu_data(), in.facets, nullptr, 0, render_context, R, in.rounded,
                               in.angle, in.border_thickness, in.border_brightness, q);
        launch_cpu_kernel(out.height(), &draw_iris_row<Out_Layer, Iris_Layer>, render_context, in, lens);
    }
};

// The instances the callers build, compiled once in kernel_draw_iris_cpu.cpp.
#define KV_KERNEL_DRAW_IRIS_INSTANCES(X) \
    X(Pixel_Rgba_F32, Pixel_Rgba_F32)    \
    X(Pixel_Rgba_U16, Pixel_Rgba_U16)    \
    X(Pixel_Rgba_U8, Pixel_Rgba_U8)      \
    X(Pixel_Rgba_F32, Pixel_Rgba_U16)    \
    X(Pixel_Rgba_F32, Pixel_Rgba_U8)     \
    X(Pixel_Gray_F32, Pixel_Rgba_F32)    \
    X(Pixel_Gray_F32, Pixel_Rgba_U16)    \
    X(Pixel_Gray_F32, Pixel_Rgba_U8)

#define KV_KERNEL_DRAW_IRIS_EXTERN(OUT, IRIS) \
    extern template class Kernel_Draw_Iris<Layer<OUT>, Layer<IRIS>, Cpu_Pixel>;
KV_KERNEL_DRAW_IRIS_INSTANCES(KV_KERNEL_DRAW_IRIS_EXTERN)
#undef KV_KERNEL_DRAW_IRIS_EXTERN

} // namespace kv
