#pragma once
// What the two effects do alike at the plug-in level: the frame a blur of radius 0 gives, the size of
// the iris shown in the "iris" view,
// the selection settings of the highlight windows (only lightness is adjustable; hue and saturation
// stay wide open), the grey display of a connected iris image, and enabling parameters in groups.
// Both effects call these, so that a view or a parameter behaves the same in either effect.

#include <initializer_list>

#include "base/parameter.h"
#include "util/kernel/hsl_selection.h"
#include "util/pixel/layer.h"
#include "util/render_context.h"

namespace kv {

// What a blur of radius 0 writes: each output pixel the source pixel at the same position (transparent
// black where the source has none), with values that are not numbers as 0, as the blur would read them.
template <class P>
void copy_unblurred(const Layer<P>& source, const Layer<P>& output, Render_Context render_context);

// The radius in full-resolution pixels of the iris the "iris" view draws on an output of
// width x height pixels at render scales scale_x, scale_y: 50 pixels per 640 x 480 of frame, held
// inside the frame. Never below 0.5 (a frame one pixel across would give a negative radius), and 0.5
// as well when the inputs are not numbers, so that the iris always has a defined size.
float iris_view_radius(float width, float height, float scale_x, float scale_y);

// The highlight selection of the effects: hue and saturation windows over their whole range, the
// lightness window from the parameters, each window's peak at its end; show-only off.
Hsl_Selection_Settings lightness_selection(bool enabled, double lightness_start, double lightness_end,
                                           double lightness_soften);

// Turns the iris image drawn into `output` into grey (the mean the pixel type's grey conversion takes),
// through a grey float layer and back, as the "iris" view shows a connected iris image.
template <class P>
void show_in_grey(const Layer<P>& output, Render_Context render_context);

// Fails an assertion unless the render scales and the pixel aspect of `layer` are finite numbers
// above 0: every division by them downstream relies on this.
void assert_render_geometry(const Layer_Description& layer, const char* what);

// Sets the enabled state of each of `parameters` to `enabled`.
void set_enabled(std::initializer_list<Parameter*> parameters, bool enabled);

} // namespace kv
