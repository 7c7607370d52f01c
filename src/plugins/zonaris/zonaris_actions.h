#pragma once
// The two parameters of Zonaris that are actions: the focal-distance pick sets "focal distance" to 255
// times the normalised depth under the "pick focal distance" point, and "auto range" sets "black
// point" and "white point" (and their sliders) from the raw depths of the Depth image.
//
// Most hosts have them carried out at once by the parameter change. Fusion and DaVinci Resolve only
// record them in the plug-in object; the next render carries the recorded action out first, with its
// own Depth image, unless the request and the end of the previous render both lie 0.5 s of processor
// time or more back, and clears it in every case.

#include <atomic>
#include <cstdint>
#include <ctime>

#include "base/host_context.h"
#include "base/plugin_context.h"
#include "plugins/zonaris/depth_sampling.h"
#include "plugins/zonaris/zonaris_parameter_set.h"
#include "util/pixel/layer.h"

namespace kv {

// A focal-distance pick is ignored until this many ticks of processor time (0.3 s and one tick) have
// passed since any other parameter changed; a deferred action is carried out within this window (s).
inline constexpr std::uint64_t zonaris_pick_gate_ticks = 300001;
inline constexpr double zonaris_deferral_window_seconds = 0.5;

// A deferred action, as the plug-in's `pending_action` holds it.
enum Zonaris_Action : std::int32_t {
    zonaris_action_none = 0,
    zonaris_action_auto_range = 1,
    zonaris_action_pick = 2,
};

// True when the host wants the pick and "auto range" deferred to the next render.
bool zonaris_defers_actions(Host_Context& host_context);

// Sets "focal distance" from the depth under the pick point; `depth` may be empty (then the depth
// buffer is asked for, and without one the focal distance becomes 0).
template <class P>
void pick_focal_distance(Host_Context& host_context, Plugin_Context& plugin_context,
                         Zonaris_Parameter_Set& set, Layer<P> depth);

// "auto range" on `depth`, or on the depth buffer when `depth` has no image; nothing changes when
// neither has one.
template <class P>
void run_auto_range(Host_Context& host_context, Plugin_Context& plugin_context, Zonaris_Parameter_Set& set,
                    Layer<P> depth);

// Measures the raw grey of every pixel of `view` (alpha and the depth settings unused; a channel that is
// not finite counts as 0, as where the blur reads the depth), in single precision, and sets the black
// and white points and their display ranges. A lone stray value at either end is left out; a grey that
// overflows single precision is skipped, and a view without a finite grey changes nothing. The black point
// never ends above the white point, and a display range never has its minimum at or above its maximum.
template <class L>
void scan_depth_range(Zonaris_Parameter_Set& set, const L& view);

// The step a render takes before it reads any parameter: carries out and clears a deferred action.
template <class P>
void run_pending_action(Host_Context& host_context, Plugin_Context& plugin_context,
                        Zonaris_Parameter_Set& set, Layer<P> depth, std::atomic<std::int32_t>& pending_action,
                        std::clock_t action_clock, std::clock_t render_clock);

} // namespace kv
