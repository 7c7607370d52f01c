/*
 * Applies the HSL selection row by row. Each output pixel takes the input pixel at its global
 * position and the weight of the selection layer's pixel there. It then writes either that weight
 * as grey or the premultiplied input scaled by it, always opaque. The settings are prepared again
 * for every row, with unfolded lightness for float pixels.
 */
#include "util/kernel/kernel_hsl_selection_cpu.h"

#include <type_traits>

#include "util/kernel/finite_read.h"
#include "util/kernel/pixel_store.h"
#include "util/thread_iteration.h"

namespace kv {

namespace {

// The pixel at global position (X, Y), its non-finite channels 0, or false when the layer has none
// there.
template <class L>
bool pixel_at(const L& layer, std::int64_t X, std::int64_t Y, typename L::pixel_type& p)
{
    const std::int64_t i = X - layer.x;
    const std::int64_t j = Y - layer.y;
    if (layer.data == nullptr || i < 0 || j < 0 || i >= layer.width() || j >= layer.height()) {
        // On false p is left untouched, so callers set its default first.
        return false;
    }
    p = finite_pixel(layer.at(i, j));
    return true;
}

template <class L>
void hsl_selection_row(const Iteration& iteration, Render_Context render_context,
                       typename Kernel_Hsl_Selection<L, Cpu_Pixel>::Parameters_In in)
{
    using P = typename L::pixel_type;
    using T = typename P::value_type;
    constexpr bool is_float = std::is_floating_point_v<T>;

    Hsl_Selection_Prepared prepared;
    // Float lightness is open above, so its window is kept unfolded.
    prepare_hsl_selection(prepared, in.settings, is_float ? hsl_selection_unfolded_lightness : 0u);

    const L& out = in.image.out;
    const std::int64_t y = iteration.index;
    const std::int64_t Y = y + out.y;
    P* row = out.row(y);
    const P clear{};

    for (std::int64_t x = 0; x < out.width(); ++x) {
        const std::int64_t X = x + out.x;
        P& o = row[x];
        P source = clear; // transparent black off the source
        pixel_at(in.image.in, X, Y, source);
        if (in.settings.enabled) {
            double w = 0.0;
            P s;
            // The weight comes from the selection layer, not the input; with no selection pixel
            // there it stays 0. The colour is premultiplied first unless the layer already is.
            if (pixel_at(in.image.selection, X, Y, s)) {
                w = hsl_selection_weight(prepared, in.image.selection.premultiplied ? s : premultiply(s));
            }
            if (in.settings.show_only) {
                // The weight, 0 .. 1, shown as grey and truncated into the channel range.
                const T v = store_truncated_channel_double<P>(w * static_cast<double>(P::white));
                o.r() = v;
                o.g() = v;
                o.b() = v;
            } else {
                const P c = premultiply(source);
                if constexpr (is_float) {
                    const float wf = static_cast<float>(w);
                    // Float channels are multiplied without clamping.
                    o.r() = c.r() * wf;
                    o.g() = c.g() * wf;
                    o.b() = c.b() * wf;
                } else {
                    const float wf = static_cast<float>(w);
                    // Integer channels are truncated back into their range.
                    o.r() = store_truncated_channel<P>(wf * static_cast<float>(c.r()));
                    o.g() = store_truncated_channel<P>(wf * static_cast<float>(c.g()));
                    o.b() = store_truncated_channel<P>(wf * static_cast<float>(c.b()));
                }
            }
            o.a() = P::white;
        } else if (in.settings.show_only) {
            // With the selection off, the weight view shows every pixel white.
            o.r() = o.g() = o.b() = o.a() = P::white;
        } else {
            o = premultiply(source, true);
        }
    }
    render_context.check_abort();
}

} // namespace

template <class L>
void Kernel_Hsl_Selection<L, Cpu_Pixel>::execute(Render_Context render_context)
{
    const L& out = in.image.out;
    if (out.data == nullptr || out.width() <= 0 || out.height() <= 0) {
        return;
    }
    launch_cpu_kernel(out.height(), &hsl_selection_row<L>, render_context, in);
}

template class Kernel_Hsl_Selection<Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
template class Kernel_Hsl_Selection<Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
template class Kernel_Hsl_Selection<Layer<Pixel_Rgba_U8>, Cpu_Pixel>;

} // namespace kv
