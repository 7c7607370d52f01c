#pragma once
// Picks an effect's typed render pipeline from the output image's pixel format at run time.
//
// An effect instantiates the translation with a `Typed_Render` type that provides
//     template <class Pixel>
//     static void render_typed(Host_Context, Plugin_Context, Render_Context, Parameter_Set*,
//                              Layer_Description source, Layer_Description output,
//                              std::map<std::string, Layer_Description> layers, Extra...);
// for the three RGBA pixel types below. Arguments given to translate_pixel_type after the layer map
// (an effect's own state, references included) reach render_typed unchanged, after the seven above.

#include <map>
#include <string>
#include <utility>

#include "base/host_context.h"
#include "base/plugin_context.h"
#include "util/assert.h"
#include "util/log.h"
#include "util/pixel/layer.h"
#include "util/pixel/pixel.h"
#include "util/pixel/pixel_format.h"
#include "util/render_context.h"

namespace kv {

// One render call's arguments, alive for the duration of the translation.
template <class Parameter_Set>
struct Typed_Render_Arguments {
    Host_Context host_context;
    Plugin_Context plugin_context;
    Render_Context render_context;
    Parameter_Set* parameters;
    Layer_Description source;
    Layer_Description output;
    std::map<std::string, Layer_Description> layers;
};

// Logs the choice and calls `render` with copies of the bundle, then the extra arguments unchanged.
template <class Parameter_Set, class Render, class... Extra>
void call_typed_render(const Typed_Render_Arguments<Parameter_Set>& arguments, Render render,
                       std::string name, Extra&&... extra)
{
    process_log().write("translating render call to " + name + "\n", 1);
    render(arguments.host_context, arguments.plugin_context, arguments.render_context, arguments.parameters,
           arguments.source, arguments.output, arguments.layers, std::forward<Extra>(extra)...);
}

// The translation policy of the effects' plug-in classes; holds no data.
struct Pixel_To_Template_OFX {
    template <class Typed_Render, class Parameter_Set, class... Extra>
    static void translate_pixel_type(Pixel_Format output_format, KV_Render_Pipeline pipeline,
                                     Host_Context host_context, Plugin_Context plugin_context,
                                     Render_Context render_context, Parameter_Set* parameters,
                                     Layer_Description source, Layer_Description output,
                                     std::map<std::string, Layer_Description> layers, Extra&&... extra)
    {
        const Typed_Render_Arguments<Parameter_Set> arguments{
            std::move(host_context), std::move(plugin_context), std::move(render_context), parameters,
            std::move(source),       std::move(output),         std::move(layers)};

        if (pipeline != KV_Render_Pipeline_Cpu) {
            ASSERT_INCOMPLETE;
        }
        const Pixel_Format& f = output_format;
        if (f.storage == 1 && f.color_channel_count == 4 && f.extra_channel_count == 0 && f.p0 == 0 &&
            f.p1 == 1 && f.p2 == 2 && f.p3 == 3) {
            if (f.channel_size == 1 && f.full_size == 4) {
                call_typed_render(arguments, &Typed_Render::template render_typed<Pixel_Rgba_U8>,
                                  "8 bit rgba uc - cpu", std::forward<Extra>(extra)...);
                return;
            }
            if (f.channel_size == 2 && f.full_size == 8) {
                call_typed_render(arguments, &Typed_Render::template render_typed<Pixel_Rgba_U16>,
                                  "16 bit rgba uc - cpu", std::forward<Extra>(extra)...);
                return;
            }
            if (f.channel_size == 4 && f.full_size == 16) {
                call_typed_render(arguments, &Typed_Render::template render_typed<Pixel_Rgba_F32>,
                                  "32 bit rgba float - cpu", std::forward<Extra>(extra)...);
                return;
            }
        }
        ASSERT_INCOMPLETE;
    }
};

} // namespace kv
