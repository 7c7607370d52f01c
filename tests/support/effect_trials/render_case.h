#pragma once
// Random render cases for an effect in the in-process host. A case is drawn from one 64-bit seed and
// from what the effect declares (its clips and its parameters with their ranges): every parameter
// within its declared range, ends and the values the effect treats specially drawn more often; frame
// sizes from 1 x 1 up to a few hundred pixels, odd, offset, stored padded or top-down; 8-bit, 16-bit
// or float; each extra clip missing, connected, empty, smaller, larger, offset or in another depth;
// render scale 1, 0.5 or 0.25; no host name or another host's; other hosts' habits; the user's
// button presses and point moves between renders.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host.h"
#include "image_buffer.h"
#include "plugin.h"

namespace kv::test {

// Whether the random cases also draw NaN, +inf and -inf pixels into every float input clip and then require
// every output value finite, whatever the inputs hold. An 8-bit or 16-bit render never meets them: the
// effects declare one depth for all clips and take an extra input of another depth as not connected.
// KV_RANDOM_NOT_FINITE=0 (or 1) in the environment turns it off (or on) for a run.
inline constexpr bool not_finite_pixels_by_default = true;
bool draw_not_finite_pixels();

// What the trials need to know of an effect beyond what it declares to the host.
struct Render_Case;

struct Effect_Profile {
    std::string name;   // "nebulite": its log file is <name>_ofx.log, its reproductions are named after it
    std::string binary; // the plug-in binary
    // Values a parameter treats specially, by unique name: drawn more often than the range alone gives.
    std::map<std::string, std::vector<double>> called_out;
    // Buttons the user presses and points the user moves between renders, by unique name.
    std::vector<std::string> presses;
    std::vector<std::string> points;
    // Inputs read as depth rather than colour: values that are not finite there still give a finite output.
    std::vector<std::string> depth_clips;
    // How far the effect reaches from a pixel: the sum of these parameters times `reach_factor`, in pixels
    // at render scale 1. A render may run out of memory without the host refusing it any only when even
    // one float per pixel of the frame widened that far on each side exceeds the host's image memory.
    std::vector<std::string> reach;
    double reach_factor = 1.0;
    // When set, replaces the sum of `reach`: the case's reach in pixels at render scale 1, before
    // `reach_factor` (for a reach that also depends on the frame's size).
    std::function<double(const Render_Case&)> reach_of;
    // How far a second render of the same case may differ, value by value: a float by this fraction of the
    // largest magnitude in the render window (at least 1), an 8-bit or 16-bit value by one code value when
    // above 0. 0: to the bit.
    double repeat_tolerance = 0.0;
    // The longest stretch of work a thread of a render may do without asking the host for the abort, in
    // seconds of that thread's processor time (host::Host::longest_unpolled_stretch): a case with a
    // longer one fails the trial, as a render that cannot answer a cancel in time. 0: no bound.
    double unpolled_bound_seconds = 0.0;
};

// A parameter as the effect declared it (a host-side copy, usable after the plug-in is gone).
struct Declared_Parameter {
    std::string name;
    std::string type;
    int dimension = 0;
    bool is_int = false;
    int options = 0; // a choice's option count
    std::vector<double> default_value, min, max, display_min, display_max;
};

// The effect's parameters and input clips in `context`; empty with `error` set when it cannot be described.
struct Declared_Effect {
    std::vector<Declared_Parameter> parameters;
    std::vector<std::string> inputs; // "Source" first
};
Declared_Effect declared_effect(const std::string& binary, const std::string& context, std::string& error);

struct Case_Clip {
    std::string how; // "missing", "as the source", "smaller", "larger", "offset", "empty", "other depth"
    std::shared_ptr<host::Image_Buffer> image; // null when missing
    bool finite = true;                        // every value of the image is finite
};

struct User_Edit {
    std::string name;          // a button or a point
    std::vector<double> point; // the point's new value; empty for a press
};

struct Render_Case {
    std::uint64_t seed = 0;
    std::string context;
    host::Host_Options host;
    host::Pixel_Depth depth = host::Pixel_Depth::f32;
    double scale = 1.0;
    int row_padding = 0;                                             // bytes after each output row
    std::map<std::string, Case_Clip> clips;                          // every input, "Source" included
    std::vector<std::pair<std::string, std::vector<double>>> values; // loaded as a saved project's
    std::vector<std::vector<User_Edit>> edits; // the user's edits before each render; one entry per render

    // No value that is not finite on an input read as colour.
    bool finite_colour_input(const Effect_Profile& profile) const;
    // Every output value of a successful render must be finite: the inputs are finite where they are read
    // as colour, or the case was drawn with not-finite pixels on purpose (draw_not_finite_pixels).
    bool finite_output_expected(const Effect_Profile& profile) const;
    bool not_finite_drawn = false; // drawn with draw_not_finite_pixels on
    // The host's request for one render of the case (depth, scale, row padding) with `guard_bytes`
    // before and after the output's rows; with `keep_failed_output` a failed render hands its output
    // back too, for the canary checks.
    host::Render_Request request(int guard_bytes = 0, bool keep_failed_output = false) const;
    // Everything of the case on a few lines, for a failure message.
    std::string describe() const;
};

// The case of `seed` for an effect that declares `effect` in `context`.
Render_Case draw_render_case(const Effect_Profile& profile, const Declared_Effect& effect,
                             const std::string& context, std::uint64_t seed);

// A case made by hand: every parameter at its default, the Source a random image of `frame` (drawn from
// `seed`), no other input, one render at scale 1 in a host with 1 GiB of image memory whose outputs
// start as 0xFF bytes. Rows of a table of faults found start from it and change what showed the fault.
Render_Case plain_case(const Declared_Effect& effect, const std::string& context, OfxRectI frame,
                       host::Pixel_Depth depth, std::uint64_t seed);
// Sets a parameter's value in `c` (it must be one the effect declares).
void set_case_value(Render_Case& c, const std::string& name, std::vector<double> value);

// A random image: noise, ramps, sparse highlights, flat colour or stripes, with opaque, varying or
// zero alpha; float values now and then beyond 0 .. 1 and, with `allow_not_finite`, now and then a few
// that are not finite (`finite` tells).
class Random_Draw;
std::shared_ptr<host::Image_Buffer> draw_image(Random_Draw& draw, host::Pixel_Depth depth, OfxRectI bounds,
                                               bool allow_not_finite, bool& finite);

} // namespace kv::test
