#include "util/kernel/kernel_refraction_preperation_cpu.h"

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

template <class P>
void refraction_preperation_row(const Iteration& iteration, Render_Context render_context,
                                typename Kernel_Refraction_Preperation<Layer<P>, Cpu_Pixel>::Parameters_In in,
                                Array_2d<Vector_3<float>> map)
{
    const Layer<P>& layer = in.image.in;
    const std::int64_t w = layer.width();
    const std::int64_t h = layer.height();
    const std::int64_t y = iteration.index;
    if (w >= 1) {
        // Alpha as stored (integers not divided by their full value), reads clamped to the layer.
        auto A = [&](std::int64_t c, std::int64_t r) {
            const std::int64_t i = std::clamp<std::int64_t>(c, 0, w - 1);
            const std::int64_t j = std::clamp<std::int64_t>(r, 0, h - 1);
            return static_cast<float>(layer.at(i, j).a());
        };
        Vector_3<float>* out = map.row(y);
        for (std::int64_t x = 0; x < w; ++x) {
            // Sixteen unit-weight terms each, summed strictly left to right.
            const float gx = A(x + 1, y - 1) + A(x + 1, y) + A(x + 1, y + 1) + A(x + 2, y - 2) +
                             A(x + 2, y - 1) + A(x + 2, y) + A(x + 2, y + 1) + A(x + 2, y + 2) -
                             A(x - 1, y - 1) - A(x - 1, y) - A(x - 1, y + 1) - A(x - 2, y - 2) -
                             A(x - 2, y - 1) - A(x - 2, y) - A(x - 2, y + 1) - A(x - 2, y + 2);
            const float gy = A(x - 1, y + 1) + A(x, y + 1) + A(x + 1, y + 1) + A(x - 2, y + 2) +
                             A(x - 1, y + 2) + A(x, y + 2) + A(x + 1, y + 2) + A(x + 2, y + 2) -
                             A(x - 1, y - 1) - A(x, y - 1) - A(x + 1, y - 1) - A(x - 2, y - 2) -
                             A(x - 1, y - 2) - A(x, y - 2) - A(x + 1, y - 2) - A(x + 2, y - 2);
            const float gy2 = gy * gy;
            const float m = std::sqrt(std::fma(gx, gx, gy2));
            if (m > 0.001f) {
                const float z = static_cast<float>(layer.at(x, y).a()) / static_cast<float>(P::white);
                float theta = std::acos(gy / m);
                if (gx < 0.0f) theta = 6.2831855f - theta;
                out[x] = {std::sin(theta), std::cos(theta), z};
            } else {
                out[x] = {gx, gy, 0.0f};
            }
        }
    }
    render_context.check_abort();
}

} // namespace

template <class P>
void Kernel_Refraction_Preperation<Layer<P>, Cpu_Pixel>::execute(Render_Context render_context)
{
    std::shared_ptr<Mapped_Memory_2d> memory = render_context.create_memory_2d(
        in.image.in.width() * static_cast<std::int64_t>(sizeof(Vector_3<float>)), in.image.in.height());
    map_storage = std::make_unique<std::shared_ptr<Mapped_Memory_2d>>(std::move(memory));
    Mapped_Memory_2d& storage = **map_storage;
    map = Array_2d<Vector_3<float>>{
        reinterpret_cast<Vector_3<float>*>(storage.device_data()), storage.device_pitch(),
        storage.width() / static_cast<std::int64_t>(sizeof(Vector_3<float>)), storage.height()};
    launch_cpu_kernel(in.image.in.height(), &refraction_preperation_row<P>, render_context, in, map);
}

template class Kernel_Refraction_Preperation<Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
template class Kernel_Refraction_Preperation<Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
template class Kernel_Refraction_Preperation<Layer<Pixel_Rgba_U8>, Cpu_Pixel>;

} // namespace kv
