// Stage 8 of a tile job: the tile's output pixels from the composite, the coverage and the gathered
// background.

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "plugins/zonaris/tiles/abort_pacer.h"
#include "plugins/zonaris/tiles/zonaris_tile_passes.h"
#include "util/kernel/rec709.h"

namespace kv {

namespace {

// An integer channel from a value in the channel scale: 0 below 0 (and for NaN), full above it,
// else the value rounded half up.
template <class T>
T store_plotted(float v, float full)
{
    // The negated test also catches NaN. With full = 255, 12.4 stores 12 and 254.6 stores 255
    // through the cap.
    if (!(v >= 0.0f)) return T(0);
    if (v > full) return static_cast<T>(full);
    return static_cast<T>(std::min(v + 0.5f, full));
}

// trunc(v * full) of a coverage share in [0, 1]; NaN stores 0.
template <class T>
T store_share(float v, float full)
{
    // With full = 255, a share of 0.3 stores 76; shares above 1 store full.
    const float scaled = v * full;
    return scaled >= 0.0f ? static_cast<T>(std::min(scaled, full)) : T(0);
}

} // namespace

// Writes the tile's inner pixels to the output. Each pixel gets either a coverage diagnostic or
// the composite plus background filling the uncovered share, then gamma encoding if asked and, for
// unpremultiplied output, division by alpha.
template <class P, bool Highlights>
void zonaris_plot(const Tile_Frame& frame, Render_Context& render_context, const Zonaris_Parameters<P>& in)
{
    using T = typename P::value_type;
    constexpr bool is_float = std::is_floating_point_v<T>;
    constexpr float full = static_cast<float>(P::white);
    if (frame.W <= 0) return;
    const Layer<P>& output = in.output;
    Abort_Pacer pacer(render_context);

    // Only rows and columns inside the margins are written; padded row margin_y maps to output row
    // y0.
    for (std::int64_t r = frame.margin_y; r < frame.margin_y + frame.th; ++r) {
        pacer.spend(frame.tw);
        P* out_row = output.row(frame.y0 + (r - frame.margin_y));
        for (std::int64_t c = frame.margin_x; c < frame.margin_x + frame.tw; ++c) {
            P& out = out_row[frame.x0 + (c - frame.margin_x)];
            // Coverage below 0 marks a share left uncovered and above 0 an overlap; it steers both
            // the diagnostic and the fill.
            const float e = frame.coverage_at(c, r);

            if (in.info_density) {
                // Red: the share the blur leaves uncovered; green: how far it is covered more than once.
                out.r() = T(0);
                out.g() = T(0);
                out.b() = T(0);
                out.a() = static_cast<T>(full);
                // Float output stores the share capped at 1; integer output scales it by full, so
                // e = -1.5 stores full red.
                if constexpr (is_float) {
                    if (e < 0.0f) {
                        out.r() = std::min(1.0f, -e);
                    } else {
                        out.g() = std::min(1.0f, e);
                    }
                } else if (e < 0.0f) {
                    out.r() = e < -1.0f ? static_cast<T>(full) : store_share<T>(-e, full);
                } else {
                    out.g() = e > 1.0f ? static_cast<T>(full) : store_share<T>(e, full);
                }
                continue;
            }

            // The gathered background, its weight divided out (in double precision, then single).
            const double* gathered = frame.main_node_row(r)[c].gather;
            float bg[4];
            for (int k = 0; k < 4; ++k)
                bg[k] = static_cast<float>(gathered[4] > 0.0001 ? gathered[k] / gathered[4] : gathered[k]);
            float fill[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            // Background fills only the share the blur leaves uncovered: e = -0.25 adds a quarter
            // of it.
            if (e < 0.0f) {
                if constexpr (is_float) {
                    // Float output clamps only alpha into 0 to 1; integer output clamps all four
                    // channels into 0 to full.
                    bg[3] = std::clamp(bg[3], 0.0f, 1.0f);
                } else {
                    for (float& v : bg)
                        v = std::clamp(v, 0.0f, full);
                }
                for (int k = 0; k < 4; ++k)
                    fill[k] = bg[k] * -e;
            }
            if constexpr (Highlights) {
                // With highlights, a mix below 1 weakens the fill by that factor.
                const float mix = frame.mix_at(c, r);
                if (mix < 1.0f) {
                    for (float& v : fill)
                        v *= mix;
                }
            }
            const Pixel_Rgba_F32& composite = frame.color_at(c, r);
            float colour[3] = {composite.r() + fill[0], composite.g() + fill[1], composite.b() + fill[2]};
            float a = composite.a() + fill[3];
            if constexpr (!is_float) a += 0.5f;
            if (in.gamma) {
                for (float& v : colour) {
                    // Only colour is encoded, never alpha; integer values are brought into 0 to 1
                    // for the Rec. 709 curve and then scaled back.
                    v = is_float ? rec709_from_linear(v) : rec709_from_linear(v / full) * full;
                }
            }
            float k = 1.0f;
            // Unpremultiplied output divides colour by alpha in the channel scale: in 8 bits, a =
            // 127.5 gives k = 2, so colour 60 stores 120. An alpha near zero leaves the colour as
            // it is.
            if (!output.premultiplied && double(a) > 0.00001) k = full / a;
            if constexpr (is_float) {
                out.r() = colour[0] * k;
                out.g() = colour[1] * k;
                out.b() = colour[2] * k;
                out.a() = a;
            } else {
                out.r() = store_plotted<T>(colour[0] * k, full);
                out.g() = store_plotted<T>(colour[1] * k, full);
                out.b() = store_plotted<T>(colour[2] * k, full);
                out.a() = store_plotted<T>(a, full);
            }
        }
    }
}

template void zonaris_plot<Pixel_Rgba_F32, false>(const Tile_Frame&, Render_Context&,
                                                  const Zonaris_Parameters<Pixel_Rgba_F32>&);
template void zonaris_plot<Pixel_Rgba_F32, true>(const Tile_Frame&, Render_Context&,
                                                 const Zonaris_Parameters<Pixel_Rgba_F32>&);
template void zonaris_plot<Pixel_Rgba_U16, false>(const Tile_Frame&, Render_Context&,
                                                  const Zonaris_Parameters<Pixel_Rgba_U16>&);
template void zonaris_plot<Pixel_Rgba_U16, true>(const Tile_Frame&, Render_Context&,
                                                 const Zonaris_Parameters<Pixel_Rgba_U16>&);
template void zonaris_plot<Pixel_Rgba_U8, false>(const Tile_Frame&, Render_Context&,
                                                 const Zonaris_Parameters<Pixel_Rgba_U8>&);
template void zonaris_plot<Pixel_Rgba_U8, true>(const Tile_Frame&, Render_Context&,
                                                const Zonaris_Parameters<Pixel_Rgba_U8>&);

} // namespace kv
