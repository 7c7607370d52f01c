/*
 * Small helpers shared by effects. They compute a default iris radius from the image size, build
 * an HSL selection limited to lightness, copy an image unchanged, turn an image grey in place,
 * check render geometry and enable or disable several parameters. The two pixel templates are
 * instantiated for the RGBA float, 16-bit and 8-bit formats.
 */
#include "plugins/common/effect_helpers.h"

#include <cmath>

#include "util/allocated_layer.h"
#include "util/assert.h"
#include "util/kernel/kernel_copy_cpu.h"

namespace kv {

// r is 50 times the sum of the full-resolution width over 640 and height over 480, so a 640 x 480
// image gives 100. If the diameter exceeds either dimension, r drops to half that dimension minus
// 1. Example: full size 20 x 4800 gives r = 50 * (0.03125 + 10) = 501.6; since 1003.2 > 20, r = 9,
// and 18 <= 4800 leaves it at 9.
float iris_view_radius(float width, float height, float scale_x, float scale_y)
{
    const float w = width / scale_x; // full-resolution pixels
    const float h = height / scale_y;
    float r = 50.0f * (width / (scale_x * 640.0f) + height / (scale_y * 480.0f));
    if (2.0f * r > w) r = w * 0.5f - 1.0f;
    if (2.0f * r > h) r = h * 0.5f - 1.0f;
    // fmax, not std::max: a radius that is not a number becomes 0.5 instead of staying NaN.
    return std::fmax(r, 0.5f);
}

// Hue and saturation span the whole 0 to 1 range with no softening, so only the lightness start,
// end and soften narrow the selection. show_only is off and every offset is 0.
Hsl_Selection_Settings lightness_selection(bool enabled, double lightness_start, double lightness_end,
                                           double lightness_soften)
{
    Hsl_Selection_Settings s;
    s.show_only = false;
    s.enabled = enabled;
    s.hue_start = 0.0;
    s.hue_end = 1.0;
    s.hue_climax = 1.0;
    s.hue_soften = 0.0;
    s.saturation_start = 0.0;
    s.saturation_end = 1.0;
    s.saturation_climax = 1.0;
    s.saturation_soften = 0.0;
    s.lightness_start = lightness_start;
    s.lightness_end = lightness_end;
    s.lightness_climax = 1.0;
    s.lightness_soften = lightness_soften;
    s.hue_offset = 0.0;
    s.saturation_offset = 0.0;
    s.lightness_offset = 0.0;
    return s;
}

template <class P>
void copy_unblurred(const Layer<P>& source, const Layer<P>& output, Render_Context render_context)
{
    Kernel_Copy<Layer<P>, Layer<P>, Cpu_Pixel> copy; // reads non-finite channels as 0
    copy.in.image.in = source;
    copy.in.image.out = output;
    // Pixels read from outside the source take the constant P{}, a default-built pixel.
    copy.in.edge_mode = Edge_Mode::constant;
    copy.in.outside_pixel = P{};
    copy.run(render_context);
}

template <class P>
void show_in_grey(const Layer<P>& output, Render_Context render_context)
{
    // Converts the output to a one-channel float layer in place and back again. Scaling by 1/white
    // on the way in and by white on the way out keeps the grey layer on one scale for every P and
    // returns values to P's range. The grey layer copies the output's geometry, so both copies
    // match pixel for pixel.
    constexpr float white = static_cast<float>(P::white);
    const auto grey = allocate_layer<Pixel_Gray_F32>(render_context, output.width(), output.height(),
                                                     output.premultiplied, output.x, output.y,
                                                     output.pixel_aspect, output.scale_x, output.scale_y);
    Kernel_Copy<Layer<P>, Layer<Pixel_Gray_F32>, Cpu_Pixel> to_grey;
    to_grey.in.image.in = output;
    to_grey.in.image.out = grey->layer();
    to_grey.in.scale = 1.0f / white;
    to_grey.run(render_context);
    Kernel_Copy<Layer<Pixel_Gray_F32>, Layer<P>, Cpu_Pixel> back;
    back.in.image.in = grey->layer();
    back.in.image.out = output;
    back.in.scale = white;
    back.run(render_context);
}

template void copy_unblurred<Pixel_Rgba_F32>(const Layer<Pixel_Rgba_F32>&, const Layer<Pixel_Rgba_F32>&,
                                             Render_Context);
template void copy_unblurred<Pixel_Rgba_U16>(const Layer<Pixel_Rgba_U16>&, const Layer<Pixel_Rgba_U16>&,
                                             Render_Context);
template void copy_unblurred<Pixel_Rgba_U8>(const Layer<Pixel_Rgba_U8>&, const Layer<Pixel_Rgba_U8>&,
                                            Render_Context);
template void show_in_grey<Pixel_Rgba_F32>(const Layer<Pixel_Rgba_F32>&, Render_Context);
template void show_in_grey<Pixel_Rgba_U16>(const Layer<Pixel_Rgba_U16>&, Render_Context);
template void show_in_grey<Pixel_Rgba_U8>(const Layer<Pixel_Rgba_U8>&, Render_Context);

// Fails when scale_x, scale_y or pixel_aspect is zero, negative, infinite or NaN; NaN already
// fails the v > 0 test. what names the layer in the message.
void assert_render_geometry(const Layer_Description& layer, const char* what)
{
    const auto positive_finite = [](float v) { return v > 0.0f && std::isfinite(v); };
    ASSERT(positive_finite(layer.scale_x) && positive_finite(layer.scale_y) &&
               positive_finite(layer.pixel_aspect),
           what << " has render scale " << layer.scale_x << " x " << layer.scale_y << " and pixel aspect "
                << layer.pixel_aspect << ": each must be a finite number above 0");
}

// Applies the same state to each listed parameter, in list order; an empty list changes nothing.
void set_enabled(std::initializer_list<Parameter*> parameters, bool enabled)
{
    for (Parameter* p : parameters)
        p->set_enabled(enabled);
}

} // namespace kv
