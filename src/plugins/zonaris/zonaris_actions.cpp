#include "plugins/zonaris/zonaris_actions.h"

#include <cfloat>
#include <cmath>
#include <type_traits>

#include "plugins/zonaris/processor_clock.h"
#include "plugins/zonaris/zonaris_views.h"
#include "util/kernel/finite_read.h"
#include "util/kernel/pixel_store.h"

namespace kv {

namespace {

// An image-plane position from a point coordinate, truncated toward zero. Coordinates beyond any image
// (or not numbers) are pinned, so that the conversion to an integer is always defined; depth sampling
// clamps positions to the image anyway.
std::int64_t position(float v)
{
    constexpr float limit = 1.0e15f;
    if (std::isnan(v)) return 0;
    return static_cast<std::int64_t>(std::fmax(-limit, std::fmin(limit, v)));
}

// The grey value the scan measures: the pixel's grey (gray_of), integer types scaled to [0, 1] by the
// single-precision reciprocal of white. Alpha is not read: an invisible matte is still measured. A
// channel that is not a number counts as 0, as it does where the blur reads the depth.
template <class P>
float scan_value(P p)
{
    using T = typename P::value_type;
    p = finite_pixel(p);
    if constexpr (P::is_gray) {
        return p.gray();
    } else if constexpr (std::is_floating_point_v<T>) {
        return gray_of(p);
    } else {
        return gray_of(p) * (1.0f / static_cast<float>(P::white));
    }
}

} // namespace

bool zonaris_defers_actions(Host_Context& host_context)
{
    if (host_context.plugin_api() != Plugin_Api::openfx) return false;
    const Plugin_Host host = host_context.plugin_host();
    return host == Plugin_Host::fusion || host == Plugin_Host::resolve;
}

template <class P>
void pick_focal_distance(Host_Context& host_context, Plugin_Context& plugin_context,
                         Zonaris_Parameter_Set& set, Layer<P> depth)
{
    const Point_2d_Value point = set.pick_focal_distance->get_value();
    float x = static_cast<float>(point.x);
    float y = static_cast<float>(point.y);
    const bool depth_image = !depth.empty();
    if (host_context.plugin_api() == Plugin_Api::openfx && depth_image) {
        // From full-resolution pixels to the Depth image's own pixel grid.
        x = x * depth.scale_x / depth.pixel_aspect;
        y = y * depth.scale_y;
    }
    const double white = static_cast<float>(set.white_point->get_value());
    const double black = static_cast<float>(set.black_point->get_value());
    const bool invert = set.depth_invert->get_value();
    const float curve = static_cast<float>(set.depth_curve->get_value());

    double t = 0.0;
    if (depth_image) {
        t = sample_depth(position(x), position(y), depth_channel_luminance, invert, curve, black, white,
                         depth, Depth_Buffer_Layer{});
    } else {
        const Depth_Buffer buffer = fetch_depth_buffer(host_context, plugin_context);
        if (buffer.owner) {
            t = sample_depth(position(x), position(y), depth_channel_luminance, invert, curve, black, white,
                             Layer<P>{}, buffer.view);
        }
    }
    set.focal_distance->set_value(255.0 * t);
}

template <class P>
void run_auto_range(Host_Context& host_context, Plugin_Context& plugin_context, Zonaris_Parameter_Set& set,
                    Layer<P> depth)
{
    if (!depth.empty()) {
        scan_depth_range(set, depth);
        return;
    }
    const Depth_Buffer buffer = fetch_depth_buffer(host_context, plugin_context);
    if (!buffer.view.empty()) scan_depth_range(set, buffer.view);
}

template <class L>
void scan_depth_range(Zonaris_Parameter_Set& set, const L& view)
{
    if (view.empty()) return;
    // The running range, and beside it the largest value seen below the running maximum and the
    // smallest above the running minimum: a lone stray value at either end then falls out.
    float lo = FLT_MAX, hi = -FLT_MAX, lo2 = FLT_MAX, hi2 = -FLT_MAX;
    bool any = false;
    for (std::int64_t row = 0; row < view.height(); ++row) {
        const auto* pixels = view.row(row);
        for (std::int64_t column = 0; column < view.width(); ++column) {
            // Only a float sum that overflows is not finite here.
            const float v = scan_value(pixels[column]);
            if (!std::isfinite(v)) continue;
            any = true;
            if (hi2 < v && v < hi) hi2 = v;
            if (!(hi > v)) hi = v;
            if (v < lo2 && lo < v) lo2 = v;
            if (!(lo < v)) lo = v;
        }
    }
    if (!any) return;
    if (hi2 == -FLT_MAX) hi2 = hi;
    if (lo2 == FLT_MAX) lo2 = lo;
    float white = hi2 - lo < hi - hi2 ? hi2 : hi;
    float black = white - lo2 < lo2 - lo ? lo2 : lo;
    if (black > white) {
        // The outlier rule crossed the two (a matte of two values can make it): the plain range.
        black = lo;
        white = hi;
    }
    set.black_point->set_value(black);
    set.white_point->set_value(white);
    double display_min = 0.0, display_max = 1.0;
    if (!(black >= 0.0f && black <= 1.0f && white >= 0.0f && white <= 1.0f) && black < white) {
        display_min = black;
        display_max = white;
    }
    set.black_point->set_display_range(display_min, display_max);
    set.white_point->set_display_range(display_min, display_max);
}

template <class P>
void run_pending_action(Host_Context& host_context, Plugin_Context& plugin_context,
                        Zonaris_Parameter_Set& set, Layer<P> depth, std::atomic<std::int32_t>& pending_action,
                        std::clock_t action_clock, std::clock_t render_clock)
{
    if (!zonaris_defers_actions(host_context)) return;
    const std::int32_t action = pending_action.exchange(zonaris_action_none);
    if (action == zonaris_action_none) return;
    const std::clock_t now = processor_clock();
    const double since_request = static_cast<double>(now - action_clock) / processor_clock_ticks_per_second;
    const double since_render = static_cast<double>(now - render_clock) / processor_clock_ticks_per_second;
    if (!(since_request < zonaris_deferral_window_seconds ||
          since_render < zonaris_deferral_window_seconds)) {
        return; // too old: dropped
    }
    if (action == zonaris_action_auto_range) run_auto_range(host_context, plugin_context, set, depth);
    if (action == zonaris_action_pick) pick_focal_distance(host_context, plugin_context, set, depth);
}

template void pick_focal_distance<Pixel_Rgba_F32>(Host_Context&, Plugin_Context&, Zonaris_Parameter_Set&,
                                                  Layer<Pixel_Rgba_F32>);
template void pick_focal_distance<Pixel_Rgba_U16>(Host_Context&, Plugin_Context&, Zonaris_Parameter_Set&,
                                                  Layer<Pixel_Rgba_U16>);
template void pick_focal_distance<Pixel_Rgba_U8>(Host_Context&, Plugin_Context&, Zonaris_Parameter_Set&,
                                                 Layer<Pixel_Rgba_U8>);
template void run_auto_range<Pixel_Rgba_F32>(Host_Context&, Plugin_Context&, Zonaris_Parameter_Set&,
                                             Layer<Pixel_Rgba_F32>);
template void run_auto_range<Pixel_Rgba_U16>(Host_Context&, Plugin_Context&, Zonaris_Parameter_Set&,
                                             Layer<Pixel_Rgba_U16>);
template void run_auto_range<Pixel_Rgba_U8>(Host_Context&, Plugin_Context&, Zonaris_Parameter_Set&,
                                            Layer<Pixel_Rgba_U8>);
template void scan_depth_range<Layer<Pixel_Rgba_F32>>(Zonaris_Parameter_Set&, const Layer<Pixel_Rgba_F32>&);
template void scan_depth_range<Layer<Pixel_Rgba_U16>>(Zonaris_Parameter_Set&, const Layer<Pixel_Rgba_U16>&);
template void scan_depth_range<Layer<Pixel_Rgba_U8>>(Zonaris_Parameter_Set&, const Layer<Pixel_Rgba_U8>&);
template void scan_depth_range<Depth_Buffer_Layer>(Zonaris_Parameter_Set&, const Depth_Buffer_Layer&);
template void run_pending_action<Pixel_Rgba_F32>(Host_Context&, Plugin_Context&, Zonaris_Parameter_Set&,
                                                 Layer<Pixel_Rgba_F32>, std::atomic<std::int32_t>&,
                                                 std::clock_t, std::clock_t);
template void run_pending_action<Pixel_Rgba_U16>(Host_Context&, Plugin_Context&, Zonaris_Parameter_Set&,
                                                 Layer<Pixel_Rgba_U16>, std::atomic<std::int32_t>&,
                                                 std::clock_t, std::clock_t);
template void run_pending_action<Pixel_Rgba_U8>(Host_Context&, Plugin_Context&, Zonaris_Parameter_Set&,
                                                Layer<Pixel_Rgba_U8>, std::atomic<std::int32_t>&,
                                                std::clock_t, std::clock_t);

} // namespace kv
