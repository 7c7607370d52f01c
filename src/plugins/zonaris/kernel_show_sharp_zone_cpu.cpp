/*
 * Renders the sharp-zone view on the CPU with one job per output row. For each pixel it samples
 * the depth at the pixel's image-plane position and reduces it to a level. is_sharp tests the
 * level's iris extents against 1.5 pixels. The matching source pixel, made finite, is then
 * lightened if sharp or darkened if not.
 */
#include "plugins/zonaris/kernel_show_sharp_zone_cpu.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "util/kernel/finite_read.h"

namespace kv {

namespace {

// Whether a pixel of depth level `level` stays within 1.5 full-resolution pixels on both axes, for an
// output of the given render scales and pixel aspect.
bool is_sharp(int level, float focal_distance, float radius, float iris_aspect, float scale_x, float scale_y,
              float pixel_aspect)
{
    // As an example, take focal distance 100 and radius 10. Level 150 gives s = 50 * 10 / 255 + 1
    // ≈ 2.96, which is not sharp. Level 110 gives s ≈ 1.39, which is sharp when iris_aspect is 0.
    const double s = std::abs(static_cast<double>(level) - static_cast<double>(focal_distance)) *
                         static_cast<double>(radius) / 255.0 +
                     1.0;
    const double a = static_cast<double>(iris_aspect);
    // The renderer's render-scaled extents of the level, scaled back to full-resolution pixels.
    const double scaled_x = s * static_cast<double>(scale_x) * (1.0 + a) / static_cast<double>(pixel_aspect);
    const double scaled_y = s * static_cast<double>(scale_y) * (1.0 - a);
    // The scale factors cancel up to rounding. With scale_x 0.5 and pixel aspect 2, scaled_x = s *
    // 0.25 * (1 + a), and ex multiplies it back by 4.
    const double ex = scaled_x * static_cast<double>(pixel_aspect / scale_x);
    const double ey = scaled_y * static_cast<double>(1.0f / scale_y);
    return ex <= 1.5 && ey <= 1.5;
}

template <class P>
P lightened(const P& c)
{
    using T = typename P::value_type;
    P out = c;
    if constexpr (std::is_floating_point_v<T>) {
        for (int k = 0; k < 4; ++k) {
            // Alpha is kept as it is, then clamped like the colour channels. A colour of 0.2
            // becomes 0.6, and an overbright 3 becomes 2 and is clamped to 1.
            const T v = k == P::pos_a ? c.channel(k) : (c.channel(k) - 1.0f) * 0.5f + 1.0f;
            out.channel(k) = std::clamp(v, 0.0f, 1.0f);
        }
    } else {
        constexpr float white = static_cast<float>(P::white);
        auto lighten = [&](T v) {
            // The int cast truncates toward zero, so the halfway point rounds toward white. For
            // 8-bit, 100 gives 255 + trunc(-77.5) = 255 - 77 = 178.
            return static_cast<T>(P::white + static_cast<int>((static_cast<float>(v) - white) * 0.5f));
        };
        out.r() = lighten(c.r());
        out.g() = lighten(c.g());
        out.b() = lighten(c.b());
    }
    return out;
}

template <class P>
P darkened(const P& c)
{
    using T = typename P::value_type;
    P out = c;
    if constexpr (std::is_floating_point_v<T>) {
        out.r() = c.r() * 0.5f;
        out.g() = c.g() * 0.5f;
        out.b() = c.b() * 0.5f;
    } else {
        // Truncation rounds down here, so an 8-bit 101 gives 50.
        out.r() = static_cast<T>(static_cast<float>(c.r()) * 0.5f);
        out.g() = static_cast<T>(static_cast<float>(c.g()) * 0.5f);
        out.b() = static_cast<T>(static_cast<float>(c.b()) * 0.5f);
    }
    return out;
}

template <class Layer_Type>
void show_sharp_zone_row(const Iteration& iteration, Render_Context render_context,
                         typename Kernel_Show_Sharp_Zone<Layer_Type, Cpu_Pixel>::Parameters_In in)
{
    using P = typename Layer_Type::pixel_type;
    const Layer_Type& output = in.output;
    const Layer_Type& source = in.source;
    // These checks are done once per row, so the column loop only tests the column bounds.
    const bool source_has_pixels = source.data != nullptr && source.width() > 0 && source.height() > 0;
    const std::int64_t row = iteration.index;
    const std::int64_t y = output.y + row;
    // Image-plane y becomes a source row. With output.y = 10, row 3 and source.y = 12, it reads
    // source row 1.
    const std::int64_t source_row = y - source.y;
    const bool row_in_source = source_has_pixels && source_row >= 0 && source_row < source.height();
    P* pixels = output.row(row);
    for (std::int64_t column = 0; column < output.width(); ++column) {
        const std::int64_t x = output.x + column;
        const double t = sample_depth(x, y, in.depth_channel, in.depth_invert, in.depth_curve, in.black_point,
                                      in.white_point, in.depth, in.depth_buffer);
        const bool sharp = is_sharp(depth_level(t), in.focal_distance, in.radius, in.iris_aspect,
                                    output.scale_x, output.scale_y, output.pixel_aspect);
        // The source pixel at the same image-plane position, transparent black off the source.
        const std::int64_t source_column = x - source.x;
        P c{};
        if (row_in_source && source_column >= 0 && source_column < source.width()) {
            // Non-finite float channels become 0 before lightening or darkening, so they do not
            // reach the output.
            c = finite_pixel(source.at(source_column, source_row));
        }
        // An off-source pixel is all zeros. Lightened, it becomes a transparent mid grey: 0.5 in
        // float, or 128 in 8-bit (255 - 127).
        pixels[column] = sharp ? lightened(c) : darkened(c);
    }
    render_context.check_abort();
}

} // namespace

template <class Layer_Type>
std::string Kernel_Show_Sharp_Zone<Layer_Type, Cpu_Pixel>::name() const
{
    return "show depth";
}

template <class Layer_Type>
std::int64_t Kernel_Show_Sharp_Zone<Layer_Type, Cpu_Pixel>::workload() const
{
    return 0;
}

template <class Layer_Type>
void Kernel_Show_Sharp_Zone<Layer_Type, Cpu_Pixel>::execute(Render_Context render_context)
{
    if (in.output.data == nullptr || in.output.width() <= 0 || in.output.height() <= 0) return;
    launch_cpu_kernel(in.output.height(), &show_sharp_zone_row<Layer_Type>, render_context, in);
}

template class Kernel_Show_Sharp_Zone<Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
template class Kernel_Show_Sharp_Zone<Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
template class Kernel_Show_Sharp_Zone<Layer<Pixel_Rgba_U8>, Cpu_Pixel>;

} // namespace kv
