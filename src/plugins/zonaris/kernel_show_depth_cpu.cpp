/*
 * Fills every output pixel with the grey of the depth sampled at its image-plane position. execute
 * launches one job per output row. Each job converts the sample to the layer's channel type, sets
 * alpha to full, and checks for abort once its row is done.
 */
#include "plugins/zonaris/kernel_show_depth_cpu.h"

#include <cmath>
#include <type_traits>

namespace kv {

namespace {

template <class Layer_Type>
void show_depth_row(const Iteration& iteration, Render_Context render_context,
                    typename Kernel_Show_Depth<Layer_Type, Cpu_Pixel>::Parameters_In in)
{
    using P = typename Layer_Type::pixel_type;
    using T = typename P::value_type;
    const Layer_Type& output = in.output;
    // The iteration index is the output row itself, because execute launches exactly one job for
    // each row of the output.
    const std::int64_t row = iteration.index;
    P* pixels = output.row(row);
    for (std::int64_t column = 0; column < output.width(); ++column) {
        // output.x and output.y move the row-relative column and row into image-plane coordinates,
        // so the depth clip or buffer is matched by position, not by array index.
        const double t =
            sample_depth(output.x + column, output.y + row, in.depth_channel, in.depth_invert, in.depth_curve,
                         in.black_point, in.white_point, in.depth, in.depth_buffer);
        P& p = pixels[column];
        // For 8-bit, t = 0.5 gives trunc(127.5) = 127 in red, green and blue; float stores t
        // itself.
        if constexpr (std::is_floating_point_v<T>) {
            p.r() = p.g() = p.b() = static_cast<T>(t);
        } else {
            // t lies in [0, 1], so the truncated product fits the channel.
            p.r() = p.g() = p.b() = static_cast<T>(t * static_cast<double>(P::white));
        }
        p.a() = P::white;
    }
    render_context.check_abort();
}

} // namespace

template <class Layer_Type>
std::string Kernel_Show_Depth<Layer_Type, Cpu_Pixel>::name() const
{
    return "show depth";
}

template <class Layer_Type>
std::int64_t Kernel_Show_Depth<Layer_Type, Cpu_Pixel>::workload() const
{
    return 0;
}

template <class Layer_Type>
void Kernel_Show_Depth<Layer_Type, Cpu_Pixel>::execute(Render_Context render_context)
{
    // A null or zero-sized output returns before the launch, so no job asks for a row the layer
    // does not have.
    if (in.output.data == nullptr || in.output.width() <= 0 || in.output.height() <= 0) return;
    launch_cpu_kernel(in.output.height(), &show_depth_row<Layer_Type>, render_context, in);
}

template class Kernel_Show_Depth<Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
template class Kernel_Show_Depth<Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
template class Kernel_Show_Depth<Layer<Pixel_Rgba_U8>, Cpu_Pixel>;

} // namespace kv
