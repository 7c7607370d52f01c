/*
 * Weighs a colour by three windows on its hue, saturation and lightness. prepare_hsl_selection
 * sorts and offsets each window, folds it into one cycle where asked and precomputes its ramp
 * terms. weight_of converts the colour, tests each component and multiplies the three ramp
 * factors. A component below a folded window is moved one turn later for both the test and the
 * ramp, so windows that wrap past 1 work.
 */
#include "util/kernel/hsl_selection.h"

#include <cmath>

namespace kv {

namespace {

Hsl_Selection_Window prepare_window(double start, double end, double climax, double soften, double offset,
                                    bool fold)
{
    Hsl_Selection_Window w;
    w.low = (start < end ? start : end) + offset;
    w.high = (start < end ? end : start) + offset;
    if (fold) {
        // Move the window by whole turns so that it starts in [0, 1); a negative whole start
        // lands on 1. A window of a whole turn or more covers the cycle.
        const double f = w.low < 0.0 ? std::trunc(w.low - 1.0) : std::trunc(w.low);
        w.low -= f;
        w.high -= f;
        if (w.high >= w.low + 1.0) {
            // Just over a turn, so that every value in [0, 1], moved a turn or not, passes.
            w.high = w.low + 1.00001;
        }
    }
    w.inverse_width = w.high != w.low ? 1.0 / (w.high - w.low) : 1.0;
    w.climax = (climax + 1.0) * 0.5;
    w.soften = soften;
    return w;
}

// Window test on a cyclic component: a value below the window is taken one turn later.
bool passes_cyclic(double& value, const Hsl_Selection_Window& w)
{
    // value changes in place so that ramp_factor measures from the moved position; a window of 0.9
    // .. 1.1 takes hue 0.05 as 1.05 and passes it.
    if (value < w.low) {
        value += 1.0;
        return value < w.high;
    }
    return value <= w.high;
}

// Ramp from the window's start through its climax to its end, raised to the soften exponent.
double ramp_factor(double value, const Hsl_Selection_Window& w)
{
    // Written as a negation so that a NaN soften also gives a hard window.
    if (!(w.soften > 0.0)) {
        return 1.0;
    }
    const double t = (value - w.low) * w.inverse_width;
    double ramp;
    if (t < w.climax) {
        ramp = t / w.climax;
    } else if (w.climax == 1.0) {
        ramp = 1.0;
    } else {
        // Example: climax 0.5 and t 0.75 give 1 - 0.25 / 0.5 = 0.5, and soften 2 makes it 0.25.
        // Climax 0 always lands here, a purely falling ramp.
        ramp = 1.0 - (t - w.climax) / (1.0 - w.climax);
    }
    return std::pow(ramp, w.soften);
}

double weight_of(const Hsl_Selection_Prepared& p, double r, double g, double b, bool float_pixel)
{
    if (!p.enabled) {
        return 0.0;
    }
    double max = r;
    if (g > max) max = g;
    if (b > max) max = b;
    double min = r;
    if (g < min) min = g;
    if (b < min) min = b;

    double hue = 0.0;
    double saturation = 0.0;
    double lightness = (max + min) * 0.5;
    if (max != min) {
        const double d = max - min;
        // Example: r 1, g 0.5, b 0 give lightness 0.5 and saturation 1 / (1 + 0) = 1; below, h =
        // 0.5 and the hue is 1/12.
        saturation = d / (lightness > 0.5 ? (2.0 - max) - min : max + min);
        double h;
        if (max == r) {
            h = (g - b) / d;
        } else if (max == g) {
            h = (b - r) / d + 2.0;
        } else {
            h = (r - g) / d + 4.0;
        }
        if (h < 0.0) {
            h += 6.0;
        }
        hue = h * (1.0 / 6.0);
    }

    if (float_pixel) {
        // Float colour may leave 0 .. 1; hue and saturation are kept in range, lightness only
        // from below.
        if (hue < 0.0)
            hue = 0.0;
        else if (hue > 1.0)
            hue = 1.0;
        if (saturation < 0.0)
            saturation = 0.0;
        else if (saturation > 1.0)
            saturation = 1.0;
        if (lightness < 0.0) lightness = 0.0;
    }

    if (!passes_cyclic(hue, p.hue) || !passes_cyclic(saturation, p.saturation)) {
        return 0.0;
    }
    if (float_pixel) {
        // No turn is added here: the float lightness window is a plain interval.
        if (!(p.lightness.low <= lightness && lightness <= p.lightness.high)) {
            return 0.0;
        }
    } else if (!passes_cyclic(lightness, p.lightness)) {
        return 0.0;
    }

    double weight = 1.0;
    weight *= ramp_factor(hue, p.hue);
    weight *= ramp_factor(saturation, p.saturation);
    weight *= ramp_factor(lightness, p.lightness);
    return weight;
}

} // namespace

void prepare_hsl_selection(Hsl_Selection_Prepared& out, const Hsl_Selection_Settings& in, unsigned flags)
{
    const bool fold_lightness = (flags & hsl_selection_unfolded_lightness) == 0;
    out.enabled = in.enabled;
    out.hue = prepare_window(in.hue_start, in.hue_end, in.hue_climax, in.hue_soften, in.hue_offset, true);
    out.saturation = prepare_window(in.saturation_start, in.saturation_end, in.saturation_climax,
                                    in.saturation_soften, in.saturation_offset, true);
    out.lightness = prepare_window(in.lightness_start, in.lightness_end, in.lightness_climax,
                                   in.lightness_soften, in.lightness_offset, fold_lightness);
}

double hsl_selection_weight(const Hsl_Selection_Prepared& prepared, const Pixel_Rgba_F32& pixel)
{
    return weight_of(prepared, pixel.r(), pixel.g(), pixel.b(), true);
}

double hsl_selection_weight(const Hsl_Selection_Prepared& prepared, const Pixel_Rgba_U16& pixel)
{
    // The division is done in float, so the unit value carries single-precision rounding before it
    // is widened.
    const auto unit = [](unsigned short c) { return double(float(c) / 65535.0f); };
    return weight_of(prepared, unit(pixel.r()), unit(pixel.g()), unit(pixel.b()), false);
}

double hsl_selection_weight(const Hsl_Selection_Prepared& prepared, const Pixel_Rgba_U8& pixel)
{
    const auto unit = [](unsigned char c) { return double(float(c) / 255.0f); };
    return weight_of(prepared, unit(pixel.r()), unit(pixel.g()), unit(pixel.b()), false);
}

} // namespace kv
