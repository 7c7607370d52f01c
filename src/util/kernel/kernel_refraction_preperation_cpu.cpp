/*
 * Builds, on the CPU, a map of alpha-gradient directions for a layer grown by a margin on every
 * side. execute clamps the margin, allocates mapped memory for the map (zero-sized when no alpha
 * can be read), keeps it alive in map_storage and runs one task per map row. Each row task chooses
 * an alpha reader: the separate alpha layer shifted by the difference in the two layers'
 * positions, or else the layer's own alpha channel. Reads are clamped to the edges of that layer,
 * and map_row turns the reads into a 5×5 gradient and one output element per column.
 */
#include "util/kernel/kernel_refraction_preperation_cpu.h"

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

// Map elements [x_begin, x_end) of layer row y from alpha as stored, A(column, row) in the layer's
// pixel coordinates.
template <class Alpha>
void map_row(Alpha A, std::int64_t y, std::int64_t x_begin, std::int64_t x_end, float white,
             Vector_3<float>* out)
{
    // For alpha rising by 1 per column, A(x+k, ·) = k, gx is 3·1 + 5·2 minus (3·(−1) + 5·(−2)),
    // which is 26.
    for (std::int64_t x = x_begin; x < x_end; ++x) {
        // Sixteen unit-weight terms each, summed strictly left to right.
        const float gx = A(x + 1, y - 1) + A(x + 1, y) + A(x + 1, y + 1) + A(x + 2, y - 2) + A(x + 2, y - 1) +
                         A(x + 2, y) + A(x + 2, y + 1) + A(x + 2, y + 2) - A(x - 1, y - 1) - A(x - 1, y) -
                         A(x - 1, y + 1) - A(x - 2, y - 2) - A(x - 2, y - 1) - A(x - 2, y) - A(x - 2, y + 1) -
                         A(x - 2, y + 2);
        const float gy = A(x - 1, y + 1) + A(x, y + 1) + A(x + 1, y + 1) + A(x - 2, y + 2) + A(x - 1, y + 2) +
                         A(x, y + 2) + A(x + 1, y + 2) + A(x + 2, y + 2) - A(x - 1, y - 1) - A(x, y - 1) -
                         A(x + 1, y - 1) - A(x - 2, y - 2) - A(x - 1, y - 2) - A(x, y - 2) - A(x + 1, y - 2) -
                         A(x + 2, y - 2);
        const float gy2 = gy * gy;
        const float m = std::sqrt(std::fma(gx, gx, gy2));
        Vector_3<float>& o = out[x - x_begin];
        // Below this gradient length the direction is unreliable, so the raw gradient is stored
        // and z is 0.
        if (m > 0.001f) {
            const float z = A(x, y) / white;
            // acos yields 0..π. Replacing theta with 2π − theta for negative gx makes sin(theta)
            // equal gx/m and cos(theta) equal gy/m, so o holds the unit gradient.
            float theta = std::acos(gy / m);
            if (gx < 0.0f) theta = 6.2831855f - theta;
            o = {std::sin(theta), std::cos(theta), z};
        } else {
            o = {gx, gy, 0.0f};
        }
    }
}

template <class P>
void refraction_preperation_row(const Iteration& iteration, Render_Context render_context,
                                typename Kernel_Refraction_Preperation<Layer<P>, Cpu_Pixel>::Parameters_In in,
                                Array_2d<Vector_3<float>> map)
{
    const Layer<P>& layer = in.image.in;
    const Layer<Pixel_Gray_F32>& alpha = in.image.alpha;
    const std::int64_t margin = in.map_margin;
    const std::int64_t w = layer.width();
    const std::int64_t h = layer.height();
    // Map row index i describes layer row i − margin; with margin 2, index 0 is row −2.
    const std::int64_t y = iteration.index - margin;
    const float white = static_cast<float>(P::white);
    // map_row writes out[x + margin], so element 0 of the row is layer column −margin.
    Vector_3<float>* out = map.row(iteration.index);
    if (!alpha.empty()) {
        // Alpha as stored, read by position, clamped to the alpha layer.
        const std::int64_t dx = layer.x - alpha.x;
        const std::int64_t dy = layer.y - alpha.y;
        const std::int64_t aw = alpha.width();
        const std::int64_t ah = alpha.height();
        auto A = [&](std::int64_t c, std::int64_t r) {
            const std::int64_t i = std::clamp<std::int64_t>(c + dx, 0, aw - 1);
            const std::int64_t j = std::clamp<std::int64_t>(r + dy, 0, ah - 1);
            return alpha.at(i, j).gray();
        };
        map_row(A, y, -margin, w + margin, white, out);
    } else if (w >= 1 && h >= 1) {
        // Alpha as stored (integers not divided by their full value), reads clamped to the layer.
        auto A = [&](std::int64_t c, std::int64_t r) {
            const std::int64_t i = std::clamp<std::int64_t>(c, 0, w - 1);
            const std::int64_t j = std::clamp<std::int64_t>(r, 0, h - 1);
            return static_cast<float>(layer.at(i, j).a());
        };
        map_row(A, y, -margin, w + margin, white, out);
    }
    // The abort check runs once per row, after the whole row is written.
    render_context.check_abort();
}

} // namespace

template <class P>
void Kernel_Refraction_Preperation<Layer<P>, Cpu_Pixel>::execute(Render_Context render_context)
{
    // A negative margin becomes 0 and is written back to in, so every row task sees the clamped
    // value.
    const std::int64_t margin = std::max<std::int64_t>(in.map_margin, 0);
    in.map_margin = margin;
    // This is the same test the row tasks use. When it fails, the map is 0×0 and no rows are
    // launched.
    const bool readable = !in.image.alpha.empty() || (in.image.in.width() >= 1 && in.image.in.height() >= 1);
    const std::int64_t width = readable ? in.image.in.width() + 2 * margin : 0;
    const std::int64_t height = readable ? in.image.in.height() + 2 * margin : 0;
    std::shared_ptr<Mapped_Memory_2d> memory =
        render_context.create_memory_2d(width * static_cast<std::int64_t>(sizeof(Vector_3<float>)), height);
    map_storage = std::make_unique<std::shared_ptr<Mapped_Memory_2d>>(std::move(memory));
    Mapped_Memory_2d& storage = **map_storage;
    map = Array_2d<Vector_3<float>>{
        reinterpret_cast<Vector_3<float>*>(storage.device_data()), storage.device_pitch(),
        storage.width() / static_cast<std::int64_t>(sizeof(Vector_3<float>)), storage.height()};
    // One task per map row, each writing only its own row.
    launch_cpu_kernel(map.height, &refraction_preperation_row<P>, render_context, in, map);
}

template class Kernel_Refraction_Preperation<Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
template class Kernel_Refraction_Preperation<Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
template class Kernel_Refraction_Preperation<Layer<Pixel_Rgba_U8>, Cpu_Pixel>;

} // namespace kv
