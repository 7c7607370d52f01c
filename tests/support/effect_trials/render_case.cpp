/*
 * Builds random render cases for an effect from one seed and the effect's own declaration, and
 * prints them for failure messages. declared_effect loads the plug-in in a local host and copies
 * its input names and parameter ranges into plain structs. draw_render_case then takes values from
 * a single Random_Draw in a fixed order: host options, frame, each input's image via draw_image,
 * parameter values via draw_number, then edits. Adding or moving a draw therefore changes
 * everything drawn after it for every seed. Not-finite pixels come from a second draw so that they
 * leave the rest of the case unchanged. plain_case builds a fixed case that set_case_value can
 * then edit.
 */
#include "support/effect_trials/render_case.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "ofx_api.h"
#include "plugin.h"
#include "support/effect_trials/random_draw.h"

namespace kv::test {
namespace {

using host::Image_Buffer;
using host::Pixel_Depth;

// Returns up to n values of a property as doubles, converting an integer property. The result is
// shorter, or empty, when the property is missing or holds fewer values; declared_effect pads it
// afterwards.
std::vector<double> doubles_of(const host::Property_Set& p, const char* name, int n)
{
    std::vector<double> v;
    const host::Property* prop = p.find(name);
    for (int i = 0; prop && i < n && i < prop->size(); ++i)
        v.push_back(prop->type == host::Property_Type::int_ ? double(prop->ints[size_t(i)])
                                                            : prop->doubles[size_t(i)]);
    return v;
}

// Parameter types outside this list get no value in a case. Both draw_render_case and plain_case
// skip them.
bool has_value(const std::string& type)
{
    return type == kOfxParamTypeDouble || type == kOfxParamTypeInteger || type == kOfxParamTypeBoolean ||
           type == kOfxParamTypeChoice || type == kOfxParamTypeRGBA || type == kOfxParamTypeRGB ||
           type == kOfxParamTypeDouble3D || type == kOfxParamTypeInteger2D || type == kOfxParamTypeInteger3D;
}

// One number of a parameter: the ends and the effect's own values more often than their share of the
// range, most draws inside the range shown to the user, some anywhere in the declared range (by
// magnitude where the range is very wide, so that large values come up).
double draw_number(Random_Draw& d, const Declared_Parameter& p, size_t i,
                   const std::vector<double>& called_out)
{
    // lo and hi are the hard range, already padded by declared_effect; unbounded ends are
    // ±DBL_MAX.
    const double lo = p.min[i], hi = p.max[i];
    // The shown range is clamped into the hard one. For example, min 0, max 10 and display -5 ..
    // 20 gives draws in 0 .. 10.
    const double show_lo = std::clamp(p.display_min[i], lo, hi),
                 show_hi = std::clamp(p.display_max[i], lo, hi);
    // Cumulative thresholds: 6% lo, 6% hi, 12% a called-out value, 8% the default, 48% the shown
    // range, 20% the whole range. With no called-out values, r in 0.12 .. 0.24 falls through to
    // the default, which then gets 20%.
    const double r = d.uniform();
    double v = 0;
    if (r < 0.06)
        v = lo;
    else if (r < 0.12)
        v = hi;
    else if (r < 0.24 && !called_out.empty())
        v = d.pick(called_out);
    else if (r < 0.32)
        v = p.default_value[i];
    else if (r < 0.80)
        v = d.uniform(show_lo, show_hi);
    else if (hi - lo < 1e6)
        v = d.uniform(lo, hi);
    else {
        // Wide ranges: a magnitude from 1e-3 to the end, either sign the range allows.
        const double top = std::log10(std::max({std::fabs(lo), std::fabs(hi), 1.0}));
        // For a range of -1e9 .. 1e9, top is 9, so the magnitude is 10^u with u in -3 .. 9. With
        // the ±DBL_MAX ends, hi - lo overflows to infinity, which still lands in this branch.
        v = std::pow(10.0, d.uniform(-3.0, top));
        // The result is negative only when lo < 0: always when hi <= 0, otherwise half the time.
        // The clamp below keeps, for example, -1e7 inside lo = -5 as -5.
        if (lo < 0 && (hi <= 0 || d.chance(0.5))) v = -v;
    }
    // Any branch that gives a non-finite number falls back to the component's default before
    // clamping.
    if (!std::isfinite(v)) v = p.default_value[i];
    v = std::clamp(v, lo, hi);
    if (p.is_int) {
        v = std::round(v);
        // Integer parameters are rounded and also kept inside int32. Without this, the ±DBL_MAX
        // ends of an unbounded integer would not fit an int.
        v = std::clamp(v, std::max(lo, double(INT32_MIN)), std::min(hi, double(INT32_MAX)));
    }
    return v;
}

// Frame side in pixels: 10% give 1, 10% give 2 .. 4, 55% give 5 .. 96 and 25% give 97 .. 320.
int draw_size(Random_Draw& d)
{
    const double r = d.uniform();
    if (r < 0.10) return 1;
    if (r < 0.20) return d.between(2, 4);
    if (r < 0.75) return d.between(5, 96);
    return d.between(97, 320);
}

// 40% float, 30% 16-bit, 30% 8-bit.
Pixel_Depth draw_depth(Random_Draw& d)
{
    const double r = d.uniform();
    return r < 0.4 ? Pixel_Depth::f32 : r < 0.7 ? Pixel_Depth::u16 : Pixel_Depth::u8;
}

// 85% premultiplied, 10% unpremultiplied, 5% opaque.
const char* premultiplication_of(Random_Draw& d)
{
    const double r = d.uniform();
    return r < 0.85 ? kOfxImagePreMultiplied : r < 0.95 ? kOfxImageUnPreMultiplied : kOfxImageOpaque;
}

// Prints a rectangle as "(x1, y1)-(x2, y2)" for describe.
std::string rect_text(const OfxRectI& r)
{
    std::ostringstream s;
    s << "(" << r.x1 << ", " << r.y1 << ")-(" << r.x2 << ", " << r.y2 << ")";
    return s.str();
}

std::string values_text(const std::vector<double>& v)
{
    std::ostringstream s;
    // Uses 17 significant digits so that a printed double reads back as the same value, letting a
    // case be rebuilt from its description.
    s.precision(17);
    for (size_t i = 0; i < v.size(); ++i)
        s << (i ? "," : "") << v[i];
    return s.str();
}

// Sets 3 to 6 pixels of a float image to NaN, +inf or -inf, each in one channel or in all four; the
// first three are one of each kind, so that every image that gets any gets all three.
void spoil_pixels(Random_Draw& d, Image_Buffer& image)
{
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    const int count = d.between(3, 6);
    for (int n = 0; n < count; ++n) {
        // n = 0, 1 and 2 take the three kinds in turn; later spoilt pixels take any kind.
        const float v = odd[n < 3 ? n : d.below(3)];
        // The caller only passes images with at least one column and one row, so x2 - 1 is never
        // below x1.
        const int x = d.between(image.bounds.x1, image.bounds.x2 - 1);
        const int y = d.between(image.bounds.y1, image.bounds.y2 - 1);
        // In 30% of cases all four channels are set; otherwise one channel is set, and alpha
        // (channel 3) may be the one chosen.
        if (d.chance(0.3)) {
            for (int c = 0; c < 4; ++c)
                image.set(x, y, c, v);
        } else {
            image.set(x, y, d.below(4), v);
        }
    }
}

} // namespace

// The environment variable overrides the constant when present. atoi reads non-numeric text as 0,
// which turns the feature off.
bool draw_not_finite_pixels()
{
    if (const char* on = std::getenv("KV_RANDOM_NOT_FINITE")) return std::atoi(on) != 0;
    return not_finite_pixels_by_default;
}

Declared_Effect declared_effect(const std::string& binary, const std::string& context, std::string& error)
{
    Declared_Effect effect;
    host::Host host;
    // When opening fails, error is left as Plugin::open set it and the effect is returned empty.
    auto plugin = host::Plugin::open(host, binary, 0, error);
    if (!plugin) return effect;
    if (plugin->load_and_describe(context) != kOfxStatOK) {
        error = "cannot describe " + binary + " in " + context;
        return effect;
    }
    const host::Effect* described = plugin->context_descriptor(context);
    // Only input clips are kept; the output clip is skipped.
    for (const auto& c : described->clips)
        if (!c->is_output()) effect.inputs.push_back(c->name);
    // Moves "Source" to the front and keeps the other inputs in their declared order.
    // draw_render_case draws the inputs in this order.
    std::stable_partition(effect.inputs.begin(), effect.inputs.end(),
                          [](const std::string& n) { return n == "Source"; });
    for (const auto& p : described->params.params) {
        Declared_Parameter d;
        d.name = p->name;
        d.type = p->type;
        d.dimension = p->dimension;
        d.is_int = p->is_int;
        if (const host::Property* options = p->props.find(kOfxParamPropChoiceOption))
            d.options = options->size();
        d.default_value = doubles_of(p->props, kOfxParamPropDefault, d.dimension);
        d.min = doubles_of(p->props, kOfxParamPropMin, d.dimension);
        d.max = doubles_of(p->props, kOfxParamPropMax, d.dimension);
        d.display_min = doubles_of(p->props, kOfxParamPropDisplayMin, d.dimension);
        d.display_max = doubles_of(p->props, kOfxParamPropDisplayMax, d.dimension);
        const size_t n = size_t(d.dimension);
        // Booleans get 0 .. 1 and choices get 0 .. options - 1, replacing whatever min and max
        // were read. A choice with no options gets max 0.
        if (d.type == kOfxParamTypeBoolean) {
            d.min.assign(n, 0.0);
            d.max.assign(n, 1.0);
        } else if (d.type == kOfxParamTypeChoice) {
            d.min.assign(n, 0.0);
            d.max.assign(n, std::max(0, d.options - 1));
        }
        // Components the effect left out are filled in: a default of 0, and unbounded hard ends.
        d.default_value.resize(n, 0.0);
        d.min.resize(n, -DBL_MAX);
        d.max.resize(n, DBL_MAX);
        // A missing display end is padded with the first component's hard end, or ±DBL_MAX when
        // there are no components.
        d.display_min.resize(n, d.min.empty() ? -DBL_MAX : d.min[0]);
        d.display_max.resize(n, d.max.empty() ? DBL_MAX : d.max[0]);
        effect.parameters.push_back(d);
    }
    return effect;
}

// Draws the image's settings once: premultiplication, pattern, alpha pattern, value range, floor,
// flat colour, stripe period and spot density. It then fills every pixel, drawing again per pixel
// only for noise patterns.
std::shared_ptr<Image_Buffer> draw_image(Random_Draw& d, Pixel_Depth depth, OfxRectI bounds,
                                         bool allow_not_finite, bool& finite)
{
    auto image = Image_Buffer::make(depth, bounds);
    image->premultiplication = premultiplication_of(d);
    finite = true;
    // Colour patterns: 0 is noise, 1 is ramps, 2 is sparse highlights, 3 is flat colour, and 4 is
    // diagonal stripes of width period.
    const int kind = d.below(5);
    const int alpha_kind = d.below(10); // 0..4 opaque, 5..7 varying, 8 zero, 9 holes
    // Float images reach beyond 0 .. 1 now and then, as film and HDR footage does.
    const float range = depth != Pixel_Depth::f32 ? 1.0f
                        : d.chance(0.7)           ? 1.0f
                        : d.chance(0.5)           ? 4.0f
                                                  : 64.0f;
    // One float image in ten starts its values at -0.25 instead of 0.
    const float floor_value = depth == Pixel_Depth::f32 && d.chance(0.1) ? -0.25f : 0.0f;
    const float flat[3] = {float(d.uniform()), float(d.uniform()), float(d.uniform())};
    const int period = d.between(1, 9);
    const double spots = d.uniform(0.005, 0.05);
    const bool premultiplied = image->premultiplication == std::string(kOfxImagePreMultiplied);
    // Keeps the ramp divisors at least 1 for empty bounds.
    const int w = std::max(1, bounds.x2 - bounds.x1), h = std::max(1, bounds.y2 - bounds.y1);
    for (int y = bounds.y1; y < bounds.y2; ++y) {
        for (int x = bounds.x1; x < bounds.x2; ++x) {
            const float fx = float(x - bounds.x1) / float(w), fy = float(y - bounds.y1) / float(h);
            float a = 1.0f;
            // Alpha 5 is a horizontal ramp; alpha 6 and 7 are per-pixel noise.
            if (alpha_kind >= 5 && alpha_kind <= 7) a = alpha_kind == 5 ? fx : float(d.uniform());
            if (alpha_kind == 8) a = 0.0f;
            // A checkerboard of period-sized squares with alpha 0 or 1.
            if (alpha_kind == 9) a = ((x / period + y / period) % 2) ? 1.0f : 0.0f;
            for (int c = 0; c < 3; ++c) {
                float v = 0;
                switch (kind) {
                    case 0: v = float(d.uniform()); break;
                    case 1: v = c == 0 ? fx : c == 1 ? fy : 0.5f * (fx + fy); break;
                    case 2: v = d.chance(spots) ? 1.0f : 0.05f; break;
                    case 3: v = flat[c]; break;
                    default: v = ((x + y) / period) % 2 ? 0.9f : 0.1f; break;
                }
                // Maps 0 .. 1 onto floor .. range. For example, floor -0.25, range 4 and v = 0.5
                // gives -0.25 + 0.5 × 4.25 = 1.875.
                v = floor_value + v * (range - floor_value);
                // Premultiplied images store colour times alpha, so zero alpha gives zero colour.
                // The alpha itself is stored unscaled below.
                image->set(x, y, c, premultiplied ? v * a : v);
            }
            image->set(x, y, 3, a);
        }
    }
    // Only 4% of float images with pixels get these, and only when the caller allows them: 1 to 4
    // values, each in any channel including alpha.
    if (allow_not_finite && depth == Pixel_Depth::f32 && d.chance(0.04) && bounds.x2 > bounds.x1 &&
        bounds.y2 > bounds.y1) {
        const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()};
        for (int n = d.between(1, 4); n > 0; --n)
            image->set(d.between(bounds.x1, bounds.x2 - 1), d.between(bounds.y1, bounds.y2 - 1), d.below(4),
                       odd[d.below(3)]);
        finite = false;
    }
    return image;
}

// Copies the case's depth, scale (on both axes) and row padding into a request. The guard and
// failure settings come from the caller.
host::Render_Request Render_Case::request(int guard_bytes, bool keep_failed_output) const
{
    host::Render_Request r;
    r.depth = depth;
    r.render_scale = {scale, scale};
    r.row_padding = row_padding;
    r.guard_bytes = guard_bytes;
    r.keep_failed_output = keep_failed_output;
    return r;
}

bool Render_Case::finite_colour_input(const Effect_Profile& profile) const
{
    // A non-finite clip counts against the case only when the profile does not list it as a depth
    // clip.
    for (const auto& [name, clip] : clips) {
        const bool depth = std::find(profile.depth_clips.begin(), profile.depth_clips.end(), name) !=
                           profile.depth_clips.end();
        if (!clip.finite && !depth) return false;
    }
    return true;
}

bool Render_Case::finite_output_expected(const Effect_Profile& profile) const
{
    // A case drawn with draw_not_finite_pixels on expects finite output even when its colour
    // inputs hold NaN or infinity.
    return not_finite_drawn || finite_colour_input(profile);
}

Render_Case draw_render_case(const Effect_Profile& profile, const Declared_Effect& effect,
                             const std::string& context, std::uint64_t seed)
{
    // Every draw below comes from this one stream, so the order of the draws fixes each seed's
    // case.
    Random_Draw d(seed);
    Render_Case c;
    c.seed = seed;
    c.context = context;

    // The host.
    host::Host_Options& h = c.host;
    // The host name is either absent or one of five fixed names.
    const std::vector<std::optional<std::string>> names = {std::nullopt,
                                                           std::string("org.korvane.test-host"),
                                                           std::string("uk.co.thefoundry.nuke"),
                                                           std::string("com.eyeonline.Fusion"),
                                                           std::string("com.blackmagicdesign.Fusion"),
                                                           std::string("DaVinciResolve")};
    h.name = d.pick(names);
    h.cpu_count = d.pick(std::vector<int>{1, 2, 3, 4, 8});
    h.cpu_count_fails = d.chance(0.05);
    h.multithread_suite = !d.chance(0.05);
    h.prefill_region_of_definition = !d.chance(0.15);
    h.negative_row_bytes = d.chance(0.25);
    h.output_margin = d.chance(0.3) ? d.between(1, 3) : 0;
    h.describe_twice = d.chance(0.1);
    h.file_path_is_bundle = d.chance(0.1);
    h.private_input_copies = d.chance(0.2);
    // One of four byte patterns that the host's outputs start filled with.
    h.fill_byte = static_cast<unsigned char>(d.pick(std::vector<int>{0xFF, 0xA5, 0x3C, 0x7F}));
    // A host with 1 GiB of image memory to give, now and then one with very little.
    h.memory_limit_bytes = d.chance(0.9) ? (1ll << 30) : (1ll << d.between(12, 24));

    // The frame.
    c.depth = draw_depth(d);
    // 1.0 appears twice in the list, so it comes up twice as often as each other scale.
    c.scale = d.pick(std::vector<double>{1.0, 1.0, 0.5, 0.25});
    // 25% of cases pad each row by 4 to 20 bytes, in steps of 4.
    c.row_padding = d.chance(0.25) ? 4 * d.between(1, 5) : 0;
    // 3% of frames have zero width, and separately 3% have zero height.
    const int w = d.chance(0.03) ? 0 : draw_size(d);
    const int h_ = d.chance(0.03) ? 0 : draw_size(d);
    // 35% of frames move their origin by -40 .. 40 on each axis.
    const int x0 = d.chance(0.35) ? d.between(-40, 40) : 0;
    const int y0 = d.chance(0.35) ? d.between(-40, 40) : 0;
    const OfxRectI frame{x0, y0, x0 + w, y0 + h_};
    // 20% of cases use a non-square pixel aspect, shared by every clip.
    const double aspect = d.chance(0.8) ? 1.0 : d.pick(std::vector<double>{0.9, 2.0, 1.0667});
    for (const std::string& name : effect.inputs) {
        Case_Clip& clip = c.clips[name];
        Pixel_Depth depth = c.depth;
        OfxRectI bounds = frame;
        // The Source always covers the frame in the case's depth.
        if (name == "Source") {
            clip.how = "source";
        } else {
            const double r = d.uniform();
            // 35% of extra inputs are missing. continue skips draw_image, so a missing input takes
            // no image draws.
            if (r < 0.35) {
                clip.how = "missing";
                continue;
            }
            if (r < 0.60) {
                clip.how = "as the source";
            } else if (r < 0.70) {
                clip.how = "smaller";
                // A sub-rectangle inside the frame. For example, w = 10 gives cw in 1 .. 10 and ox
                // in 0 .. 10 - cw. With w = 0, cw is 1, which reaches past the empty frame.
                const int cw = d.between(1, std::max(1, w)), ch = d.between(1, std::max(1, h_));
                const int ox = d.between(0, std::max(0, w - cw)), oy = d.between(0, std::max(0, h_ - ch));
                bounds = {x0 + ox, y0 + oy, x0 + ox + cw, y0 + oy + ch};
            } else if (r < 0.77) {
                clip.how = "larger";
                // Grows the frame by 1 to 30 pixels on each side independently.
                bounds = {x0 - d.between(1, 30), y0 - d.between(1, 30), x0 + w + d.between(1, 30),
                          y0 + h_ + d.between(1, 30)};
            } else if (r < 0.85) {
                clip.how = "offset";
                // Shifts the frame by up to half its size plus one on each axis.
                const int dx = d.between(-w / 2 - 1, w / 2 + 1), dy = d.between(-h_ / 2 - 1, h_ / 2 + 1);
                bounds = {x0 + dx, y0 + dy, x0 + dx + w, y0 + dy + h_};
            } else if (r < 0.92) {
                clip.how = "empty";
                // No columns, no rows, or neither.
                const int ex = d.between(-10, 10), ey = d.between(-10, 10), k = d.below(3);
                // k = 0 gives neither columns nor rows; k = 1 gives 1 to 5 rows and no columns; k
                // = 2 gives 1 to 5 columns and no rows. The rectangle sits near the origin, not at
                // the frame.
                bounds = {ex, ey, ex + (k == 2 ? d.between(1, 5) : 0), ey + (k == 1 ? d.between(1, 5) : 0)};
            } else {
                clip.how = "other depth";
                // Sets the host option for the whole case, then redraws until the depth differs
                // from the case's depth.
                h.inputs_in_own_depth = true;
                do {
                    depth = draw_depth(d);
                } while (depth == c.depth);
            }
        }
        // draw_image sets clip.finite from what it drew.
        clip.image = draw_image(d, depth, bounds, true, clip.finite);
        clip.image->pixel_aspect = aspect;
    }
    if (draw_not_finite_pixels()) {
        // From a draw of their own, so that the rest of the case is the one drawn without them.
        Random_Draw spoil(seed ^ 0xBAD0F1A7Eull);
        // Set even when no clip ends up spoilt, so every case drawn this way demands finite
        // output.
        c.not_finite_drawn = true;
        for (auto& [name, clip] : c.clips) {
            const bool has_pixels = clip.image && clip.image->width() > 0 && clip.image->height() > 0;
            // Spoils only float clips with pixels, each with a 70% chance.
            if (!has_pixels || clip.image->depth != Pixel_Depth::f32 || !spoil.chance(0.7)) continue;
            spoil_pixels(spoil, *clip.image);
            clip.finite = false;
        }
    }

    // The parameters, loaded as a saved project's.
    for (const Declared_Parameter& p : effect.parameters) {
        if (!has_value(p.type)) continue;
        // Called-out values are looked up by the parameter's name.
        auto found = profile.called_out.find(p.name);
        const std::vector<double> special =
            found == profile.called_out.end() ? std::vector<double>{} : found->second;
        std::vector<double> v;
        // Each component is drawn on its own.
        for (size_t i = 0; i < size_t(p.dimension); ++i)
            v.push_back(draw_number(d, p, i, special));
        c.values.emplace_back(p.name, v);
    }

    // The user's edits before each render.
    const bool edits = !profile.presses.empty() || !profile.points.empty();
    // With buttons or points to edit, a case has 1 to 3 renders. Without them, it has one render,
    // or two 20% of the time.
    const int renders = 1 + (edits ? d.between(0, 2) : (d.chance(0.2) ? 1 : 0));
    // Presses and points are merged into one list. The list is only drawn from when edits is true,
    // so it is then not empty.
    std::vector<std::string> editable = profile.presses;
    editable.insert(editable.end(), profile.points.begin(), profile.points.end());
    for (int k = 0; k < renders; ++k) {
        std::vector<User_Edit> before;
        for (int n = edits ? d.between(0, 2) : 0; n > 0; --n) {
            User_Edit e;
            e.name = d.pick(editable);
            // A press keeps an empty point, which describe prints as "press".
            if (std::find(profile.points.begin(), profile.points.end(), e.name) != profile.points.end()) {
                // Most moves on the frame, some beside it, a few far away.
                const double r = d.uniform();
                // 75% of moves land on the frame, 15% within one frame size beyond it, and 10%
                // anywhere in ±1e9. x is scaled by the pixel aspect; y is not.
                if (r < 0.75)
                    e.point = {(x0 + d.uniform() * std::max(w, 1)) * aspect,
                               y0 + d.uniform() * std::max(h_, 1)};
                else if (r < 0.9)
                    e.point = {(x0 + d.uniform(-1.0, 2.0) * std::max(w, 1)) * aspect,
                               y0 + d.uniform(-1.0, 2.0) * std::max(h_, 1)};
                else
                    e.point = {d.uniform(-1e9, 1e9), d.uniform(-1e9, 1e9)};
            }
            before.push_back(e);
        }
        // Adds an entry for every render, even one with no edits.
        c.edits.push_back(before);
    }
    return c;
}

Render_Case plain_case(const Declared_Effect& effect, const std::string& context, OfxRectI frame,
                       Pixel_Depth depth, std::uint64_t seed)
{
    Random_Draw d(seed);
    Render_Case c;
    c.seed = seed;
    c.context = context;
    // Fixed host settings keep the case the same apart from the Source image.
    c.host.fill_byte = 0xFF;
    c.host.memory_limit_bytes = 1ll << 30;
    c.depth = depth;
    for (const std::string& name : effect.inputs) {
        Case_Clip& clip = c.clips[name];
        // Every input except the Source is marked missing and gets no image.
        clip.how = name == "Source" ? "source" : "missing";
        // The Source is drawn without not-finite values, so clip.finite stays true.
        if (name == "Source") clip.image = draw_image(d, depth, frame, false, clip.finite);
    }
    for (const Declared_Parameter& p : effect.parameters)
        if (has_value(p.type)) c.values.emplace_back(p.name, p.default_value);
    // One render with no edits before it.
    c.edits.resize(1);
    return c;
}

void set_case_value(Render_Case& c, const std::string& name, std::vector<double> value)
{
    for (auto& [n, v] : c.values)
        if (n == name) {
            v = std::move(value);
            return;
        }
    ADD_FAILURE() << "no parameter " << name;
}

std::string Render_Case::describe() const
{
    std::ostringstream s;
    // An unset fill byte prints as 0.
    s << "seed " << seed << ": " << context << ", host " << (host.name ? *host.name : "(unnamed)") << ", "
      << host.cpu_count << " cpus" << (host.cpu_count_fails ? " (query fails)" : "")
      << (host.multithread_suite ? "" : ", no multi-thread suite") << ", depth " << host::depth_string(depth)
      << ", scale " << scale << ", row padding " << row_padding << ", output margin " << host.output_margin
      << (host.negative_row_bytes ? ", top-down" : "")
      << (host.prefill_region_of_definition ? "" : ", no pre-filled region")
      << (host.describe_twice ? ", described twice" : "") << (host.file_path_is_bundle ? ", bundle path" : "")
      << (host.private_input_copies ? ", private input copies" : "")
      << (host.inputs_in_own_depth ? ", inputs in their own depth" : "") << ", fill byte "
      << int(host.fill_byte.value_or(0)) << ", image memory " << host.memory_limit_bytes << " bytes\n";
    for (const auto& [name, clip] : clips) {
        s << "  clip " << name << ": " << clip.how;
        if (clip.image)
            s << " " << rect_text(clip.image->bounds) << " " << host::depth_string(clip.image->depth) << " "
              << clip.image->premultiplication << " aspect " << clip.image->pixel_aspect
              << (clip.finite ? "" : " with values that are not finite");
        s << "\n";
    }
    s << "  values:";
    for (const auto& [name, v] : values)
        s << " " << name << "=" << values_text(v);
    s << "\n";
    for (size_t k = 0; k < edits.size(); ++k) {
        s << "  render " << k << " after:";
        for (const User_Edit& e : edits[k])
            s << " "
              << (e.point.empty() ? "press " + e.name : "move " + e.name + " to " + values_text(e.point));
        s << "\n";
    }
    return s.str();
}

} // namespace kv::test
