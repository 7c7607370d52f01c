#pragma once
// The typed render pipelines of the Nebulite effect, one per RGBA pixel type, called through the
// framework's pixel-type translation. Each reads the parameter values of the render, finds the
// "Background", "Iris" and "Highlight" clips in the clip map and renders the view chosen by "show":
// the lens blur (Kernel_Nebulite, then the background refraction when a background is usable), the
// iris, or the highlight selection. A render scale or pixel aspect of the source, the output or a
// usable iris clip that is not a finite number above 0 fails the render with an assertion.

#include <map>
#include <string>

#include "base/host_context.h"
#include "base/plugin_context.h"
#include "plugins/nebulite/nebulite_parameter_set.h"
#include "util/pixel/layer.h"
#include "util/pixel/pixel.h"
#include "util/render_context.h"

namespace kv {

struct Nebulite_Typed_Render {
    template <class Pixel>
    static void render_typed(Host_Context host_context, Plugin_Context plugin_context,
                             Render_Context render_context, Nebulite_Parameter_Set* parameters,
                             Layer_Description source, Layer_Description output,
                             std::map<std::string, Layer_Description> layers);
};

// The additive highlight and the distortion fade in between radius 1 and 2.
float nebulite_radius_ramp(float radius, float value);

extern template void Nebulite_Typed_Render::render_typed<Pixel_Rgba_U8>(
    Host_Context, Plugin_Context, Render_Context, Nebulite_Parameter_Set*, Layer_Description,
    Layer_Description, std::map<std::string, Layer_Description>);
extern template void Nebulite_Typed_Render::render_typed<Pixel_Rgba_U16>(
    Host_Context, Plugin_Context, Render_Context, Nebulite_Parameter_Set*, Layer_Description,
    Layer_Description, std::map<std::string, Layer_Description>);
extern template void Nebulite_Typed_Render::render_typed<Pixel_Rgba_F32>(
    Host_Context, Plugin_Context, Render_Context, Nebulite_Parameter_Set*, Layer_Description,
    Layer_Description, std::map<std::string, Layer_Description>);

} // namespace kv
