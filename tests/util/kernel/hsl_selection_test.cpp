// Highlight-selection weight against an independent double-precision reference: a textbook
// RGB-to-HLS conversion and windows tested by their distance from the start modulo one turn.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <random>

#include "util/kernel/hsl_selection.h"

namespace kv {
namespace {

// Hue as a fraction of a turn in [0, 1), with lightness and saturation as reference_hls computes
// them.
struct Hls {
    double h, l, s;
};

// Hue, lightness and saturation by the classic hexcone formulas.
Hls reference_hls(double r, double g, double b)
{
    // Lightness is the midpoint of the largest and smallest channel.
    const double maxc = std::max(std::max(r, g), b);
    const double minc = std::min(std::min(r, g), b);
    const double l = (minc + maxc) / 2.0;
    // Equal channels have no hue or saturation, so every grey is hue 0 and saturation 0.
    if (minc == maxc) return {0.0, l, 0.0};
    // The divisor depends on which half lightness lies in. For (1, 0, 0.3): max 1, min 0, l = 0.5,
    // s = 1 / 1 = 1.
    const double s = l <= 0.5 ? (maxc - minc) / (maxc + minc) : (maxc - minc) / (2.0 - maxc - minc);
    // Each channel's distance below the maximum, scaled by the range, so each lies in [0, 1].
    const double rc = (maxc - r) / (maxc - minc);
    const double gc = (maxc - g) / (maxc - minc);
    const double bc = (maxc - b) / (maxc - minc);
    double h;
    // Ties go to red, then green. For (1, 0, 0.3): rc = 0, gc = 1, bc = 0.7, so h = -0.3.
    if (r == maxc) {
        h = bc - gc;
    } else if (g == maxc) {
        h = 2.0 + rc - bc;
    } else {
        h = 4.0 + gc - rc;
    }
    // fmod keeps the sign, so a negative hue is lifted by one turn: -0.3 / 6 = -0.05 becomes 0.95.
    h = std::fmod(h / 6.0, 1.0);
    if (h < 0.0) h += 1.0;
    return {h, l, s};
}

// Start and end may come in either order; climax runs from -1 to 1, soften is an exponent, and
// offset shifts both ends.
struct Window {
    double start, end, climax, soften, offset;
};

// Where a value sits in a window, 0 at its start and 1 at its end, or a negative number when it
// lies outside; `near_edge` is set when the value is too close to an end to call.
double position(double value, const Window& w, bool cyclic, bool& near_edge)
{
    // Ordering the ends first makes a window given backwards the same as one given forwards.
    const double lo = std::min(w.start, w.end) + w.offset;
    const double hi = std::max(w.start, w.end) + w.offset;
    double width = hi - lo;
    double from_start = value - lo;
    if (cyclic) {
        // Hue 0.05 in the window 0.9 .. 1.1: -0.85 becomes 0.15, inside the width 0.2, so the
        // position is 0.75.
        from_start = from_start - std::floor(from_start); // distance past the start, mod 1
        // Any span of a turn or more becomes 1.00001, wider than every distance in [0, 1);
        // windows_wrap_and_fold expects the same value from prepare_hsl_selection.
        if (width >= 1.0) width = 1.00001;                // a whole turn takes everything
    }
    // A value within 1e-7 of an end, or of a full turn, could fall on either side under float
    // rounding. near_edge is only ever set, so one flag covers all three axes.
    const double eps = 1e-7;
    if (std::fabs(from_start) < eps || std::fabs(from_start - width) < eps ||
        std::fabs(from_start - 1.0) < eps) {
        near_edge = true;
    }
    // A zero-width window that holds the value gives position 0, not a division by zero.
    if (from_start < 0.0 || from_start > width) return -1.0;
    return width > 0.0 ? from_start / width : 0.0;
}

// Without softening the ramp is flat at 1. Climax -1 .. 1 maps to a peak c in [0, 1]: the ramp
// rises as t / c, then falls linearly to 0 at t = 1, and a peak at the end never falls.
double ramp(double t, const Window& w)
{
    if (w.soften <= 0.0) return 1.0;
    const double c = (w.climax + 1.0) / 2.0;
    const double up_down = t < c ? t / c : (c >= 1.0 ? 1.0 : (1.0 - t) / (1.0 - c));
    return std::pow(up_down, w.soften);
}

struct Reference_Settings {
    bool enabled = true;
    Window hue, saturation, lightness;
};

// Copies each window field into the kernel's flat settings.
Hsl_Selection_Settings to_settings(const Reference_Settings& r)
{
    Hsl_Selection_Settings s;
    s.enabled = r.enabled;
    s.hue_start = r.hue.start;
    s.hue_end = r.hue.end;
    s.hue_climax = r.hue.climax;
    s.hue_soften = r.hue.soften;
    s.hue_offset = r.hue.offset;
    s.saturation_start = r.saturation.start;
    s.saturation_end = r.saturation.end;
    s.saturation_climax = r.saturation.climax;
    s.saturation_soften = r.saturation.soften;
    s.saturation_offset = r.saturation.offset;
    s.lightness_start = r.lightness.start;
    s.lightness_end = r.lightness.end;
    s.lightness_climax = r.lightness.climax;
    s.lightness_soften = r.lightness.soften;
    s.lightness_offset = r.lightness.offset;
    return s;
}

// Weight by the reference; `float_pixel` keeps lightness open above and unwrapped.
double reference_weight(const Reference_Settings& rs, double r, double g, double b, bool float_pixel,
                        bool& near_edge)
{
    // A disabled selection gives 0 before any conversion.
    if (!rs.enabled) return 0.0;
    Hls hls = reference_hls(r, g, b);
    // Float pixels may lie outside [0, 1]: hue and saturation are clamped, and lightness is only
    // kept from going below 0.
    if (float_pixel) {
        hls.h = std::clamp(hls.h, 0.0, 1.0);
        hls.s = std::clamp(hls.s, 0.0, 1.0);
        hls.l = std::max(hls.l, 0.0);
    }
    // All three positions are taken before any rejection, so near_edge records a close call on any
    // axis.
    const double th = position(hls.h, rs.hue, true, near_edge);
    const double ts = position(hls.s, rs.saturation, true, near_edge);
    // Float lightness is not cyclic; 8- and 16-bit lightness wraps like hue and saturation.
    const double tl = position(hls.l, rs.lightness, !float_pixel, near_edge);
    // Outside on any axis gives 0; otherwise the weight is the product of the three ramps.
    if (th < 0.0 || ts < 0.0 || tl < 0.0) return 0.0;
    return ramp(th, rs.hue) * ramp(ts, rs.saturation) * ramp(tl, rs.lightness);
}

// Start lies in [-0.5, 1.5) times span. One window in ten spans one to two turns, the rest up to
// 0.8. A fifth put the climax at an extreme, three in ten have no softening, and half are offset
// by up to 1.5.
Window random_window(std::mt19937_64& rng, double span)
{
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Window w;
    w.start = (u(rng) * 2.0 - 0.5) * span;
    const double width = u(rng) < 0.1 ? 1.0 + u(rng) : u(rng) * 0.8;
    w.end = u(rng) < 0.5 ? w.start + width : w.start - width; // either order
    w.climax = u(rng) < 0.2 ? (u(rng) < 0.5 ? -1.0 : 1.0) : u(rng) * 2.0 - 1.0;
    w.soften = u(rng) < 0.3 ? 0.0 : u(rng) * 3.0;
    w.offset = u(rng) < 0.5 ? 0.0 : (u(rng) * 2.0 - 1.0) * 1.5;
    return w;
}

// Alpha is set to the type's white; only r, g and b reach the weight.
template <class P>
P make_pixel(typename P::value_type r, typename P::value_type g, typename P::value_type b)
{
    P p{};
    p.r() = r;
    p.g() = g;
    p.b() = b;
    p.a() = P::white;
    return p;
}

TEST(Hsl_Selection, weight_matches_reference)
{
    // A fixed seed makes every failure reproducible by its printed round.
    std::mt19937_64 rng(4242);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    int compared = 0;
    for (int round = 0; round < 3000; ++round) {
        Reference_Settings rs;
        rs.hue = random_window(rng, 1.0);
        rs.saturation = random_window(rng, 1.0);
        const int kind = round % 3; // float, 16-bit, 8-bit
        // Float lightness runs past 1, so its windows get twice the span.
        rs.lightness = random_window(rng, kind == 0 ? 2.0 : 1.0);
        // Wide, easy windows half the time so that most pixels are inside somewhere.
        if (round % 2 == 0) {
            rs.saturation.start = 0.0, rs.saturation.end = 1.5, rs.saturation.offset = 0.0;
            rs.lightness.start = -0.1, rs.lightness.end = kind == 0 ? 3.0 : 1.5;
            rs.lightness.offset = 0.0;
        }
        Hsl_Selection_Prepared prepared;
        // Only the float kind asks for unfolded lightness, matching the float_pixel argument of
        // reference_weight.
        prepare_hsl_selection(prepared, to_settings(rs), kind == 0 ? hsl_selection_unfolded_lightness : 0u);
        for (int k = 0; k < 20; ++k) {
            double r, g, b, w;
            if (kind == 0) {
                // Channels in [-0.1, 2.1) reach negative and above-one values.
                const auto f = [&] { return float(u(rng) * 2.2 - 0.1); };
                const Pixel_Rgba_F32 p = make_pixel<Pixel_Rgba_F32>(f(), f(), f());
                r = p.r(), g = p.g(), b = p.b();
                w = hsl_selection_weight(prepared, p);
            } else if (kind == 1) {
                // Scaling by 65535.99 lets truncation reach the top code without overflowing.
                const auto c = [&] { return static_cast<unsigned short>(u(rng) * 65535.99); };
                const Pixel_Rgba_U16 p = make_pixel<Pixel_Rgba_U16>(c(), c(), c());
                // The reference gets each code divided in float, then widened to double.
                r = float(p.r()) / 65535.0f, g = float(p.g()) / 65535.0f, b = float(p.b()) / 65535.0f;
                w = hsl_selection_weight(prepared, p);
            } else {
                const auto c = [&] { return static_cast<unsigned char>(u(rng) * 255.99); };
                const Pixel_Rgba_U8 p = make_pixel<Pixel_Rgba_U8>(c(), c(), c());
                r = float(p.r()) / 255.0f, g = float(p.g()) / 255.0f, b = float(p.b()) / 255.0f;
                w = hsl_selection_weight(prepared, p);
            }
            // The range is checked even for pixels that are skipped below.
            ASSERT_GE(w, 0.0);
            ASSERT_LE(w, 1.0);
            bool near_edge = false;
            const double expected = reference_weight(rs, r, g, b, kind == 0, near_edge);
            if (near_edge) continue;
            ++compared;
            ASSERT_NEAR(w, expected, 1e-9)
                << "kind " << kind << " pixel " << r << " " << g << " " << b << " round " << round
                << "\n hue " << rs.hue.start << " " << rs.hue.end << " " << rs.hue.climax << " "
                << rs.hue.soften << " " << rs.hue.offset << "\n sat " << rs.saturation.start << " "
                << rs.saturation.end << " " << rs.saturation.climax << " " << rs.saturation.soften << " "
                << rs.saturation.offset << "\n lig " << rs.lightness.start << " " << rs.lightness.end << " "
                << rs.lightness.climax << " " << rs.lightness.soften << " " << rs.lightness.offset;
            // With no softening every ramp is 1, so the weight must be exactly 0 or 1.
            if (rs.hue.soften <= 0 && rs.saturation.soften <= 0 && rs.lightness.soften <= 0) {
                ASSERT_TRUE(w == 0.0 || w == 1.0);
            }
        }
    }
    // 3000 rounds of 20 pixels make 60000 samples; the bound stops near-edge skips from hollowing
    // out the test.
    EXPECT_GT(compared, 50000);
}

double weight_f(const Reference_Settings& rs, float r, float g, float b)
{
    Hsl_Selection_Prepared p;
    prepare_hsl_selection(p, to_settings(rs), hsl_selection_unfolded_lightness);
    return hsl_selection_weight(p, make_pixel<Pixel_Rgba_F32>(r, g, b));
}

// Integer pixels get no flags, so their lightness wraps.
double weight_u8(const Reference_Settings& rs, unsigned char r, unsigned char g, unsigned char b)
{
    Hsl_Selection_Prepared p;
    prepare_hsl_selection(p, to_settings(rs), 0u);
    return hsl_selection_weight(p, make_pixel<Pixel_Rgba_U8>(r, g, b));
}

TEST(Hsl_Selection, windows_wrap_and_fold)
{
    Reference_Settings all;
    all.hue = {0.0, 1.0, 0.0, 0.0, 0.0};
    all.saturation = {0.0, 1.0, 0.0, 0.0, 0.0};
    // The lightness end of 5 lets even bright float pixels pass.
    all.lightness = {0.0, 5.0, 0.0, 0.0, 0.0};

    // A red window across the turn, given either way, picks red from both sides.
    for (const Window hue : {Window{0.9, 1.1, 0, 0, 0}, Window{-0.1, 0.1, 0, 0, 0},
                             Window{0.1, -0.1, 0, 0, 0}, Window{0.4, 0.6, 0, 0, 0.5}}) {
        Reference_Settings rs = all;
        rs.hue = hue;
        EXPECT_EQ(weight_f(rs, 1.0f, 0.0f, 0.3f), 1.0); // hue about 0.95
        EXPECT_EQ(weight_f(rs, 1.0f, 0.3f, 0.0f), 1.0); // hue 0.05
        // Green has hue 1/3, which is 0.43 past 0.9 modulo a turn, beyond the width 0.2.
        EXPECT_EQ(weight_f(rs, 0.0f, 1.0f, 0.0f), 0.0); // green
        // 76 / 255 is about 0.298, close to the 0.3 of the first float case.
        EXPECT_EQ(weight_u8(rs, 255, 0, 76), 1.0);
    }
    // Grey has saturation 0: rejected by 0.2 .. 0.8, accepted by 0.5 .. 1.2 (0 counts as 1).
    Reference_Settings rs = all;
    // Saturation 0 is 0.8 past 0.2 modulo a turn, beyond the width 0.6.
    rs.saturation = {0.2, 0.8, 0, 0, 0};
    EXPECT_EQ(weight_f(rs, 0.5f, 0.5f, 0.5f), 0.0);
    // Here 0 is 0.5 past 0.5 modulo a turn, within the width 0.7.
    rs.saturation = {0.5, 1.2, 0, 0, 0};
    EXPECT_EQ(weight_f(rs, 0.5f, 0.5f, 0.5f), 1.0);
    EXPECT_EQ(weight_u8(rs, 128, 128, 128), 1.0);
    // Float lightness is open above and not folded.
    rs = all;
    rs.lightness = {0.8, 2.0, 0, 0, 0};
    EXPECT_EQ(weight_f(rs, 1.5f, 1.5f, 1.5f), 1.0);
    // 1.5 lies past 1.0 and is not wrapped back to 0.5.
    rs.lightness = {0.8, 1.0, 0, 0, 0};
    EXPECT_EQ(weight_f(rs, 1.5f, 1.5f, 1.5f), 0.0);
    // Disabled: nothing is selected.
    rs = all;
    rs.enabled = false;
    EXPECT_EQ(weight_f(rs, 1.0f, 1.0f, 1.0f), 0.0);
    EXPECT_EQ(weight_u8(rs, 255, 255, 255), 0.0);
    // A negative whole start folds to 1: the window -1 .. -0.5 is 1 .. 1.5.
    Hsl_Selection_Settings s = to_settings(all);
    // Both ends are a whole turn below the window they stand for.
    s.hue_start = -1.0;
    s.hue_end = -0.5;
    Hsl_Selection_Prepared p;
    prepare_hsl_selection(p, s, 0u);
    EXPECT_EQ(p.hue.low, 1.0);
    EXPECT_EQ(p.hue.high, 1.5);
    // The span -1 .. 0.5 is 1.5 turns, so the high end is low plus 1.00001.
    s.hue_end = 0.5; // a whole turn covers the cycle
    prepare_hsl_selection(p, s, 0u);
    EXPECT_EQ(p.hue.high, p.hue.low + 1.00001);
}

TEST(Hsl_Selection, ramp_shapes)
{
    Reference_Settings rs;
    rs.hue = {0.0, 1.0, 0.0, 0.0, 0.0};
    rs.saturation = {0.0, 1.0, 0.0, 0.0, 0.0};
    rs.lightness = {0.0, 1.0, 1.0, 1.0, 0.0}; // climax at the end: rising
    // Climax 1 puts the peak at the end: grey 0.25 has position 0.25, and t / 1 = 0.25.
    EXPECT_NEAR(weight_f(rs, 0.25f, 0.25f, 0.25f), 0.25, 1e-7);
    rs.lightness.climax = -1.0; // falling
    // Climax -1 puts the peak at the start: (1 - 0.25) / 1 = 0.75.
    EXPECT_NEAR(weight_f(rs, 0.25f, 0.25f, 0.25f), 0.75, 1e-7);
    rs.lightness.climax = 0.0;
    rs.lightness.soften = 2.0; // tent, squared
    // Climax 0 peaks at 0.5: 0.25 / 0.5 = 0.5, squared 0.25.
    EXPECT_NEAR(weight_f(rs, 0.25f, 0.25f, 0.25f), 0.25, 1e-7);
    // At the very end of the window the ramp is 0.
    rs.lightness = {0.1, double(0.7f), 0.0, 0.5, 0.0};
    EXPECT_EQ(weight_f(rs, 0.7f, 0.7f, 0.7f), 0.0);
}

TEST(Hsl_Selection, odd_float_pixels_stay_in_range)
{
    Reference_Settings rs;
    rs.hue = {0.0, 1.0, 0.3, 1.5, 0.0};
    rs.saturation = {0.0, 1.0, -0.5, 0.7, 0.0};
    // A lightness window up to 1e30 keeps huge values from being rejected on lightness alone.
    rs.lightness = {0.0, 1e30, 0.0, 0.0, 0.0};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // NaN, both infinities, negatives and huge values in every combination must still give a
    // weight in [0, 1].
    const float values[] = {nan, inf, -inf, -1.0f, 0.0f, 0.5f, 1e20f};
    for (float r : values) {
        for (float g : values) {
            for (float b : values) {
                const double w = weight_f(rs, r, g, b);
                ASSERT_TRUE(w >= 0.0 && w <= 1.0) << r << " " << g << " " << b << " -> " << w;
            }
        }
    }
}

} // namespace
} // namespace kv
