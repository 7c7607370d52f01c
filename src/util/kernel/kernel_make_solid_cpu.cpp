/*
 * Makes an RGBA layer opaque in place, one worker call per row. Each row is premultiplied first
 * when the layer is flagged straight, then its alpha is set to full. An empty layer launches
 * nothing.
 */
#include "util/kernel/kernel_make_solid_cpu.h"

#include "util/kernel/pixel_store.h"

namespace kv {

namespace {

template <class Layer_Type>
void kernel_make_solid_row(const Iteration& iteration, Render_Context render_context,
                           typename Kernel_Make_Solid<Layer_Type, Cpu_Pixel>::Parameters_In in)
{
    using P = typename Layer_Type::pixel_type;
    const Layer_Type& io = in.image.io;
    P* row = io.row(iteration.index);
    const std::int64_t width = io.width();

    // The order matters: once alpha is full, premultiplying would leave the colour unchanged, so
    // straight colour must be scaled by its alpha first.
    if (!io.premultiplied) {
        for (std::int64_t x = 0; x < width; ++x)
            row[x] = premultiply(row[x]);
    }
    for (std::int64_t x = 0; x < width; ++x) {
        row[x].a() = P::white;
    }

    render_context.check_abort();
}

} // namespace

template <class Layer_Type>
void Kernel_Make_Solid<Layer_Type, Cpu_Pixel>::execute(Render_Context render_context)
{
    const Layer_Type& io = in.image.io;
    if (io.empty()) {
        return;
    }
    // One iteration per row. Each call writes only its own row, so the workers' order does not
    // change the result.
    launch_cpu_kernel(io.height(), &kernel_make_solid_row<Layer_Type>, render_context, in);
}

template class Kernel_Make_Solid<Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
template class Kernel_Make_Solid<Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
template class Kernel_Make_Solid<Layer<Pixel_Rgba_U8>, Cpu_Pixel>;

} // namespace kv
