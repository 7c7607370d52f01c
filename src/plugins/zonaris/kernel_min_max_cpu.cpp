/*
 * Finds the smallest and largest value of a one-channel layer on the CPU. execute resets the
 * output, returns at once for an empty layer, and otherwise launches min_max_rows as a single
 * iteration. That iteration keeps its own running pair over its rows and merges it into the output
 * at the end.
 */
#include "plugins/zonaris/kernel_min_max_cpu.h"

#include <cstdlib>
#include <limits>

namespace kv {

namespace {

template <class P>
void min_max_rows(const Iteration& iteration, Render_Context render_context,
                  typename Kernel_Min_Max<Layer<P>, Cpu_Pixel>::Parameters_In in,
                  typename Kernel_Min_Max<Layer<P>, Cpu_Pixel>::Parameters_Out* result)
{
    const Layer<P>& layer = in.layer;
    const auto [begin, end] = iteration_range(iteration, layer.height());
    float low = std::numeric_limits<float>::max();
    float high = std::numeric_limits<float>::lowest();
    for (std::int64_t y = begin; y < end; ++y) {
        const P* row = layer.row(y);
        for (std::int64_t x = 0; x < layer.width(); ++x) {
            const float v = row[x];
            if (!(low < v)) low = v;
            if (!(v < high)) high = v;
        }
        render_context.check_abort();
    }
    if (low < result->min) result->min = low;
    if (result->max < high) result->max = high;
}

} // namespace

template <class P>
std::string Kernel_Min_Max<Layer<P>, Cpu_Pixel>::name() const
{
    return "MinMax";
}

template <class P>
std::int64_t Kernel_Min_Max<Layer<P>, Cpu_Pixel>::workload() const
{
    // llabs keeps the workload positive when the row stride is negative.
    return std::llabs(in.layer.stride) * in.layer.height();
}

template <class P>
void Kernel_Min_Max<Layer<P>, Cpu_Pixel>::execute(Render_Context render_context)
{
    // The reset comes before the empty check, so an empty layer reports the (max, lowest) pair.
    // The merge in min_max_rows can only move these values inward.
    out.min = std::numeric_limits<float>::max();
    out.max = std::numeric_limits<float>::lowest();
    if (in.layer.empty()) {
        return;
    }
    launch_cpu_kernel(1, &min_max_rows<P>, render_context, in, &out);
}

template class Kernel_Min_Max<Layer<float>, Cpu_Pixel>;

} // namespace kv
