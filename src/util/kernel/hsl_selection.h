#pragma once
// Highlight selection: a weight in [0, 1] per pixel from windows on its hue, saturation and
// lightness. Callers fill the settings from their parameters, prepare them once per row and ask
// for the weight per pixel.

#include "util/pixel/pixel.h"

namespace kv {

struct Hsl_Selection_Settings {
    bool show_only = false; // read only by the selection view: show the weight itself
    bool enabled = false;   // false: every weight is 0
    // Windows (start and end in either order); hue in turns, saturation and lightness 0 .. 1
    // (lightness open above for float images). Climax -1 puts the peak at the start, 0 in the
    // middle, 1 at the end; a soften of 0 or less gives a hard window.
    double hue_start = 0.0;
    double hue_end = 0.0;
    double hue_climax = 0.0;
    double hue_soften = 0.0;
    double saturation_start = 0.0;
    double saturation_end = 0.0;
    double saturation_climax = 0.0;
    double saturation_soften = 0.0;
    double lightness_start = 0.0;
    double lightness_end = 0.0;
    double lightness_climax = 0.0;
    double lightness_soften = 0.0;
    // Added to both ends of the windows.
    double hue_offset = 0.0;
    double saturation_offset = 0.0;
    double lightness_offset = 0.0;
};

// One window as the weight reads it.
struct Hsl_Selection_Window {
    double low = 0.0;
    double high = 0.0;
    double inverse_width = 1.0; // 1 / (high - low), 1 when they are equal
    double climax = 0.5;        // peak position inside the window, 0 .. 1
    double soften = 0.0;
};

struct Hsl_Selection_Prepared {
    bool enabled = false;
    Hsl_Selection_Window hue;
    Hsl_Selection_Window saturation;
    Hsl_Selection_Window lightness;
};

// Flag of prepare_hsl_selection: keep the lightness window as given instead of folding it into
// one cycle. Set by callers that weigh float pixels, whose lightness is open above.
inline constexpr unsigned hsl_selection_unfolded_lightness = 1u;

void prepare_hsl_selection(Hsl_Selection_Prepared& out, const Hsl_Selection_Settings& in, unsigned flags);

// The selection weight of one pixel's colour; alpha is not read (premultiply first if wanted).
double hsl_selection_weight(const Hsl_Selection_Prepared& prepared, const Pixel_Rgba_F32& pixel);
double hsl_selection_weight(const Hsl_Selection_Prepared& prepared, const Pixel_Rgba_U16& pixel);
double hsl_selection_weight(const Hsl_Selection_Prepared& prepared, const Pixel_Rgba_U8& pixel);

} // namespace kv
