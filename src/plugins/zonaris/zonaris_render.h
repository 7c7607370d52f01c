#pragma once
// The typed render pipeline of Zonaris, one instance per output pixel type (RGBA float, 16-bit,
// 8-bit), reached through the framework's pixel-type translation. It reads the parameters once, looks
// the "Depth", "Iris" and "Highlight" clips up by name and runs the kernel of the chosen view on its
// own stack, each with a fresh copy of the render context.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <map>
#include <string>

#include "base/host_context.h"
#include "base/parameter.h"
#include "base/plugin_context.h"
#include "plugins/zonaris/zonaris_parameter_set.h"
#include "util/kernel/hsl_selection.h"
#include "util/kernel/iris_shape.h"
#include "util/pixel/layer.h"
#include "util/render_context.h"

namespace kv {

// The parameter values one render works with, read once after the pending action has run.
struct Zonaris_Render_Values {
    Zonaris_View show = Zonaris_View::normal_blur; // any number the host holds, not only an option
    double radius = 0.0;
    double focal_distance = 0.0;
    double highlight_intensity = 0.0;
    bool gamma_correction = false;
    bool depth_invert = false;
    double depth_curve = 1.0;
    double black_point = 0.0;
    double white_point = 1.0;
    std::int32_t depth_channel = 0; // always luminance: no parameter chooses it
    double angle = 0.0;             // degrees, as the parameter holds it
    Iris_Shape iris;                // its angle: iris_angle_radians(angle)
    double lightness_start = 0.0;
    double lightness_end = 0.0;
    double lightness_soften = 0.0;
    int outside_horizontal = 0; // Edge_Mode of each axis
    int outside_vertical = 0;
    Rgba_Parameter_Pixel outside_color{};

    // Derived: the highlight selection is active in the selection views and with an intensity above 0.
    bool highlight_active = false;
    // The selection as the blur and the selection views use it: show-only off, enabled = highlight
    // active, the lightness window from the parameters, every other window fixed wide open.
    Hsl_Selection_Settings selection;
};

Zonaris_Render_Values read_render_values(Zonaris_Parameter_Set& set);

struct Zonaris_Typed_Render {
    // `pending_action` is the plug-in's own member; the clocks are the plug-in's at the render's start.
    template <class P>
    static void render_typed(Host_Context host_context, Plugin_Context plugin_context,
                             Render_Context render_context, Zonaris_Parameter_Set* set,
                             Layer_Description source, Layer_Description output,
                             std::map<std::string, Layer_Description> layers,
                             std::atomic<std::int32_t>& pending_action, std::clock_t action_clock,
                             std::clock_t render_clock);
};

extern template void Zonaris_Typed_Render::render_typed<Pixel_Rgba_F32>(
    Host_Context, Plugin_Context, Render_Context, Zonaris_Parameter_Set*, Layer_Description,
    Layer_Description, std::map<std::string, Layer_Description>, std::atomic<std::int32_t>&, std::clock_t,
    std::clock_t);
extern template void Zonaris_Typed_Render::render_typed<Pixel_Rgba_U16>(
    Host_Context, Plugin_Context, Render_Context, Zonaris_Parameter_Set*, Layer_Description,
    Layer_Description, std::map<std::string, Layer_Description>, std::atomic<std::int32_t>&, std::clock_t,
    std::clock_t);
extern template void Zonaris_Typed_Render::render_typed<Pixel_Rgba_U8>(
    Host_Context, Plugin_Context, Render_Context, Zonaris_Parameter_Set*, Layer_Description,
    Layer_Description, std::map<std::string, Layer_Description>, std::atomic<std::int32_t>&, std::clock_t,
    std::clock_t);

} // namespace kv
