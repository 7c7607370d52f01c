/*
 * Paints the iris into the output. execute picks draw_image when the iris layer has pixels and
 * draw_polygon otherwise, then may blur the result in place. draw_polygon builds a span table in
 * render-context memory and runs draw_iris_row for each output row. Each row is cleared, then
 * filled from the running sum of its spans' steps, measured from the centre.
 */
#include "util/kernel/kernel_draw_iris_cpu.h"

#include <algorithm>
#include <memory>
#include <type_traits>

#include "util/kernel/kernel_triangle_blur_cpu.h"
#include "util/kernel/kernel_zoom_cpu.h"
#include "util/kernel/lens_information.h"
#include "util/kernel/pixel_store.h"
#include "util/memory.h"
#include "util/pixel/edge_mode.h"
#include "util/thread_iteration.h"

namespace kv {

namespace {

template <class P>
void set_value(P& p, double value)
{
    if constexpr (P::is_gray) {
        p.gray() = store_truncated_channel_double<P>(value);
    } else {
        // Scaled to the type's white; alpha stays as clear set it, fully opaque.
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

// One output row of the polygon: the running sum of the row's steps, written column by column.
template <class Out_Layer, class Iris_Layer>
void draw_iris_row(const Iteration& iteration, Render_Context render_context,
                   typename Kernel_Draw_Iris<Out_Layer, Iris_Layer, Cpu_Pixel>::Parameters_In in,
                   LensInformation lens)
{
    using P = typename Out_Layer::pixel_type;
    const Out_Layer& out = in.image.out;
    const std::int64_t width = out.width();
    const std::int64_t y = iteration.index;
    P* row = out.row(y);
    for (std::int64_t x = 0; x < width; ++x) {
        clear(row[x]);
    }

    // Row relative to the centre; rows outside [first_row, last_row] stay cleared.
    const std::int64_t r = y - out.height() / 2;
    if (r >= lens.first_row && r <= lens.last_row) {
        const std::int64_t entry = lens.row_offset + r;
        const Lens_Span* span = lens.spans + lens.first_span[entry];
        const std::int64_t count = lens.span_count[entry];
        if (count > 0) {
            double value = 0.0;
            std::int64_t c = 0;
            for (std::int64_t k = 0; k < count; ++k) {
                // Positions are relative to the centre column. A span left of the image leaves c
                // where it is but still adds its step to the value entering the image.
                const std::int64_t p = span[k].x + width / 2;
                // Columns before a span take the value before its step. Example: width 11 with
                // spans at -2 (+1) and 3 (-1) gives p 3 and 8, so columns 0..2 get 0 and columns
                // 3..7 get 1.
                for (; c < p && c < width; ++c) {
                    set_value(row[c], value);
                }
                value += span[k].step;
            }
            // After the last step only the column at the last span's position gets the final sum,
            // column 8 in the example; later columns keep their cleared value.
            if (c < width) {
                set_value(row[c], value);
            }
        }
    }
    render_context.check_abort();
}

} // namespace

template <class Out_Layer, class Iris_Layer>
void Kernel_Draw_Iris<Out_Layer, Iris_Layer, Cpu_Pixel>::execute(Render_Context render_context)
{
    const Out_Layer& out = in.image.out;
    if (out.data == nullptr || out.width() <= 0 || out.height() <= 0) {
        return;
    }
    const Iris_Layer& iris = in.image.iris;
    if (!iris.empty()) {
        draw_image(render_context);
    } else {
        draw_polygon(render_context);
    }

    // Softens the image and the polygon alike, in place with mirrored edges.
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

// The iris image, scaled so that its smaller side spans 2r + 1 pixels at render scale 1.
template <class Out_Layer, class Iris_Layer>
void Kernel_Draw_Iris<Out_Layer, Iris_Layer, Cpu_Pixel>::draw_image(Render_Context render_context)
{
    const Out_Layer& out = in.image.out;
    const Iris_Layer& iris = in.image.iris;
    // The iris's smaller side in full-resolution pixels over the wanted diameter: a 200 x 100 iris
    // at scale 1 with radius 24.5 gives s = 100 / 50 = 2.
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

template <class Out_Layer, class Iris_Layer>
void Kernel_Draw_Iris<Out_Layer, Iris_Layer, Cpu_Pixel>::draw_polygon(Render_Context render_context)
{
    const Out_Layer& out = in.image.out;
    const double a = in.shape.aspect;
    const double r = in.radius;
    // Horizontal radius in output pixels: r + 1 widened by 1 + aspect, divided by the pixel aspect
    // and taken to render scale.
    const double R = (a + 1.0) * (r + 1.0) / double(out.pixel_aspect) * double(out.scale_x);
    // Vertical radius over horizontal radius, dividing by 1 when R is 0. Example: aspect 0, radius
    // 9, pixel aspect 1 and both scales 0.5 give R = 5 and q = 1.
    const double q = (1.0 - a) * (r + 1.0) * double(out.scale_y) / (R != 0.0 ? R : 1.0);

    const std::int64_t bytes = lens_information_size(R, in.shape.border_brightness, q);
    // The table is built in this buffer, which memory keeps alive until draw_polygon returns.
    const std::shared_ptr<Mapped_Memory> memory = render_context.create_memory(bytes);
    LensInformation lens;
    lens.clear();
    build_lens_information(lens, memory->cpu_data(), in.shape.facets, nullptr, 0, render_context, R,
                           in.shape.rounded, in.shape.angle, in.shape.border_thickness,
                           in.shape.border_brightness, q);
    launch_cpu_kernel(out.height(), &draw_iris_row<Out_Layer, Iris_Layer>, render_context, in, lens);
}

template class Kernel_Draw_Iris<Layer<Pixel_Rgba_F32>, Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
template class Kernel_Draw_Iris<Layer<Pixel_Rgba_U16>, Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
template class Kernel_Draw_Iris<Layer<Pixel_Rgba_U8>, Layer<Pixel_Rgba_U8>, Cpu_Pixel>;
template class Kernel_Draw_Iris<Layer<Pixel_Rgba_F32>, Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
template class Kernel_Draw_Iris<Layer<Pixel_Rgba_F32>, Layer<Pixel_Rgba_U8>, Cpu_Pixel>;
template class Kernel_Draw_Iris<Layer<Pixel_Gray_F32>, Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
template class Kernel_Draw_Iris<Layer<Pixel_Gray_F32>, Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
template class Kernel_Draw_Iris<Layer<Pixel_Gray_F32>, Layer<Pixel_Rgba_U8>, Cpu_Pixel>;

} // namespace kv
