// The highlight-selection view: weights taken at the same global position in the selection image,
// the premultiplication rules of each mode, and sources or selections that do not cover the output.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "support/test_layer.h"
#include "support/test_render_context.h"
#include "util/kernel/hsl_selection.h"
#include "util/kernel/kernel_hsl_selection_cpu.h"

namespace kv {
namespace {

// Lightness above a fifth, any hue and saturation; the weight ramps up with lightness.
Hsl_Selection_Settings bright_only()
{
    // Builds the settings every test here starts from; callers then change enabled, show_only or
    // lightness_soften on the copy they get back.
    Hsl_Selection_Settings s;
    s.enabled = true;
    s.hue_start = 0.0, s.hue_end = 1.0;
    s.saturation_start = 0.0, s.saturation_end = 1.0;
    // An upper lightness bound of 5.0 sits far above 1, so for colours in the unit range only the
    // lower bound of 0.2 decides which pixels enter the window.
    s.lightness_start = 0.2, s.lightness_end = 5.0;
    s.lightness_climax = 1.0, s.lightness_soften = 1.0; // ramp up through the window
    return s;
}

template <class P>
P pixel(double r, double g, double b, double a)
{
    P p{};
    // Scales a unit-range channel to the pixel's white and converts it; integer types truncate, so
    // 0.5 becomes half of white rounded down.
    const auto v = [](double x) { return static_cast<typename P::value_type>(x * P::white); };
    p.r() = v(r), p.g() = v(g), p.b() = v(b), p.a() = v(a);
    return p;
}

template <class P>
void run_selection(const Layer<P>& in, const Layer<P>& out, const Layer<P>& selection,
                   const Hsl_Selection_Settings& settings, std::int64_t workers = 3)
{
    // Each call builds a fresh context with the given worker count, so the default of 3 runs the
    // kernel with several workers while float_examples passes 1.
    test::Test_Render_Context rc(workers);
    Kernel_Hsl_Selection<Layer<P>, Cpu_Pixel> kernel;
    kernel.in.image.in = in;
    kernel.in.image.out = out;
    kernel.in.image.selection = selection;
    kernel.in.settings = settings;
    kernel.run(rc.context());
}

// Colour times alpha by the channel rules (float product; integer truncated with the factor a/full
// in single precision).
template <class P>
P times_alpha(const P& p)
{
    // Alpha is copied through unchanged; only the three colour channels are scaled.
    P o = p;
    if constexpr (std::is_floating_point_v<typename P::value_type>) {
        o.r() = p.r() * p.a(), o.g() = p.g() * p.a(), o.b() = p.b() * p.a();
    } else {
        // On the integer path the factor a/white is formed in float before the multiply: alpha
        // equal to white gives f = 1 and leaves the colour as it was, alpha 0 gives 0, and any
        // fraction is cut off by trunc rather than rounded.
        const float f = float(p.a()) / float(P::white);
        o.r() = static_cast<typename P::value_type>(std::trunc(float(p.r()) * f));
        o.g() = static_cast<typename P::value_type>(std::trunc(float(p.g()) * f));
        o.b() = static_cast<typename P::value_type>(std::trunc(float(p.b()) * f));
    }
    return o;
}

template <class P>
class Kernel_Hsl_Selection_Test : public ::testing::Test {};
using Pixel_Types = ::testing::Types<Pixel_Rgba_F32, Pixel_Rgba_U16, Pixel_Rgba_U8>;
// Each TYPED_TEST below runs once for the float, the 16-bit and the 8-bit pixel type.
TYPED_TEST_SUITE(Kernel_Hsl_Selection_Test, Pixel_Types);

// Every output pixel against the weight of the selection pixel at its global position; the
// selection is offset, smaller than the output and stored bottom-up.
TYPED_TEST(Kernel_Hsl_Selection_Test, weights_follow_global_positions)
{
    using P = TypeParam;
    // The input and the output both span global x -3..9 and y 4..12, while the 7 by 5 selection
    // spans x 1..7 and y 6..10, so most of the 117 output pixels lie outside it.
    test::Test_Image<P> in(13, 9, {.bottom_up = true, .x = -3, .y = 4});
    test::Test_Image<P> selection(7, 5, {.bottom_up = true, .x = 1, .y = 6});
    test::fill_random(in.layer(), 11);
    test::fill_random(selection.layer(), 12);
    // All four combinations of mode and selection premultiplication run against the same random
    // contents.
    for (const bool show_only : {true, false}) {
        for (const bool premultiplied : {true, false}) {
            test::Test_Image<P> out(13, 9, {.x = -3, .y = 4});
            // Only the premultiplied flag differs between passes; the pixels are copied from the
            // fixed random selection, so the expected weight changes through times_alpha alone.
            test::Image_Options so{.bottom_up = true, .x = 1, .y = 6, .premultiplied = premultiplied};
            test::Test_Image<P> sel(7, 5, so);
            test::for_each_pixel(sel.layer(),
                                 [&](P& p, std::int64_t i, std::int64_t j) { p = selection.at(i, j); });
            Hsl_Selection_Settings settings = bright_only();
            settings.show_only = show_only;
            run_selection(in.layer(), out.layer(), sel.layer(), settings);
            ASSERT_TRUE(out.canaries_intact());

            Hsl_Selection_Prepared prepared;
            // Prepares the reference weight function from the same settings, passing
            // hsl_selection_unfolded_lightness for float pixels only and 0 otherwise.
            prepare_hsl_selection(prepared, settings,
                                  std::is_same_v<P, Pixel_Rgba_F32> ? hsl_selection_unfolded_lightness : 0u);
            int weighted = 0;
            for (std::int64_t j = 0; j < 9; ++j) {
                for (std::int64_t i = 0; i < 13; ++i) {
                    // Maps output-local to selection-local coordinates: global x is i - 3 and
                    // selection x is global minus 1, so si = i - 4 and sj = j - 2; output (4, 2)
                    // is global (1, 6), which is the selection's pixel (0, 0).
                    const std::int64_t si = i - 3 - 1, sj = j + 4 - 6;
                    double w = 0.0;
                    // Output pixels with no selection pixel at their position keep weight 0.
                    if (si >= 0 && si < 7 && sj >= 0 && sj < 5) {
                        const P s = sel.at(si, sj);
                        // The weight is always computed from premultiplied colour: a straight
                        // selection pixel is multiplied by its alpha first.
                        w = hsl_selection_weight(prepared, premultiplied ? s : times_alpha(s));
                    }
                    weighted += w > 0.0;
                    const P& o = out.at(i, j);
                    // Both modes write an opaque output whatever the input's alpha.
                    EXPECT_EQ(o.a(), P::white);
                    if (show_only) {
                        // Show-only writes the weight as grey: float pixels hold float(w), integer
                        // pixels trunc(w times white).
                        const double expected = std::trunc(w * double(P::white));
                        EXPECT_EQ(double(o.r()),
                                  std::is_floating_point_v<typename P::value_type> ? float(w) : expected);
                        EXPECT_EQ(o.g(), o.r());
                        EXPECT_EQ(o.b(), o.r());
                    } else {
                        // Otherwise the output is the premultiplied input scaled by the weight, in
                        // single precision and truncated for integer types; only red and blue are
                        // checked.
                        const P c = times_alpha(in.at(i, j));
                        const float wf = float(w);
                        EXPECT_EQ(o.r(), static_cast<typename P::value_type>(
                                             std::is_floating_point_v<typename P::value_type>
                                                 ? c.r() * wf
                                                 : std::trunc(wf * float(c.r()))));
                        EXPECT_EQ(o.b(), static_cast<typename P::value_type>(
                                             std::is_floating_point_v<typename P::value_type>
                                                 ? c.b() * wf
                                                 : std::trunc(wf * float(c.b()))));
                    }
                }
            }
            EXPECT_GT(weighted, 3); // the windows pick some pixels
        }
    }
}

TYPED_TEST(Kernel_Hsl_Selection_Test, disabled_modes)
{
    using P = TypeParam;
    // Disabled with show_only set, every pixel must come out opaque white, whatever the input.
    test::Test_Image<P> in(5, 4);
    test::Test_Image<P> out(5, 4);
    test::fill_random(in.layer(), 3);
    Hsl_Selection_Settings settings = bright_only();
    settings.enabled = false;
    settings.show_only = true;
    // The input doubles as the selection here.
    run_selection(in.layer(), out.layer(), in.layer(), settings);
    test::for_each_pixel(out.layer(), [&](P& p, std::int64_t, std::int64_t) {
        EXPECT_TRUE(p.r() == P::white && p.g() == P::white && p.b() == P::white && p.a() == P::white);
    });
    // Not showing the weight: every channel, alpha too, times alpha.
    settings.show_only = false;
    run_selection(in.layer(), out.layer(), in.layer(), settings);
    test::for_each_pixel(out.layer(), [&](P& p, std::int64_t i, std::int64_t j) {
        const P s = in.at(i, j);
        const P c = times_alpha(s);
        EXPECT_EQ(p.r(), c.r());
        EXPECT_EQ(p.g(), c.g());
        if constexpr (std::is_floating_point_v<typename P::value_type>) {
            // Float alpha is squared, e.g. 0.5 becomes 0.25, unlike times_alpha, which keeps
            // alpha.
            EXPECT_EQ(p.a(), s.a() * s.a());
        } else {
            // Integer alpha goes through the same float factor and truncation as the colour, so an
            // alpha of half white ends near a quarter of white, rounded down.
            EXPECT_EQ(p.a(), static_cast<typename P::value_type>(
                                 std::trunc(float(s.a()) * (float(s.a()) / float(P::white)))));
        }
    });
}

// Sources that miss part of the output read as transparent black; a missing image reads nothing.
TYPED_TEST(Kernel_Hsl_Selection_Test, missing_or_small_source)
{
    using P = TypeParam;
    const P white = pixel<P>(1, 1, 1, 1);
    test::Test_Image<P> small(2, 2, {.x = 1, .y = 1});
    test::fill(small.layer(), white);
    // Same size and position as small but with no pixel data, so the kernel is handed a layer with
    // geometry and nothing to read.
    Layer<P> missing = small.layer();
    missing.data = nullptr;
    for (const bool enabled : {true, false}) {
        // Each source serves as both the input and the selection.
        for (const Layer<P>& source : {small.layer(), missing}) {
            // The 4 by 4 output sits at the origin, so the 2 by 2 source at (1, 1) covers only i
            // and j in 1..2.
            test::Test_Image<P> out(4, 4, {.bottom_up = true});
            Hsl_Selection_Settings settings = bright_only();
            settings.enabled = enabled;
            settings.lightness_soften = 0.0; // white weighs 1
            run_selection(source, out.layer(), source, settings);
            ASSERT_TRUE(out.canaries_intact());
            for (std::int64_t j = 0; j < 4; ++j) {
                for (std::int64_t i = 0; i < 4; ++i) {
                    const bool covered = source.data && i >= 1 && i <= 2 && j >= 1 && j <= 2;
                    const P& o = out.at(i, j);
                    // Red: covered pixels are white times weight 1 when enabled, or white times
                    // full alpha when disabled; uncovered ones read transparent black and give 0.
                    EXPECT_EQ(o.r(), covered ? P::white : 0) << i << "," << j;
                    // Alpha: enabled output is always opaque; disabled output is the source alpha
                    // times itself, white where covered and 0 elsewhere.
                    EXPECT_EQ(o.a(), enabled || covered ? P::white : 0) << i << "," << j;
                }
            }
        }
    }
}

TEST(Kernel_Hsl_Selection, float_examples)
{
    test::Test_Image<Pixel_Rgba_F32> in(1, 1);
    test::Test_Image<Pixel_Rgba_F32> out(1, 1);
    // A half-grey pixel at half alpha, used as its own selection.
    in.at(0, 0) = pixel<Pixel_Rgba_F32>(0.5, 0.5, 0.5, 0.5);
    Hsl_Selection_Settings settings;
    settings.enabled = false;
    // Disabled: every channel, alpha too, becomes 0.5 times 0.5 = 0.25.
    run_selection(in.layer(), out.layer(), in.layer(), settings, 1);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(out.at(0, 0).channel(c), 0.25f);
    // Every pixel passes these windows with weight 1.
    settings.enabled = true;
    // Hue and saturation windows end at 1.5 and lightness runs from -1 to 2, past the unit range
    // on both sides.
    settings.hue_end = settings.saturation_end = 1.5;
    settings.lightness_start = -1.0, settings.lightness_end = 2.0;
    run_selection(in.layer(), out.layer(), in.layer(), settings, 1);
    // Red is the premultiplied 0.25 times weight 1, and alpha is forced to 1.
    EXPECT_EQ(out.at(0, 0).r(), 0.25f);
    EXPECT_EQ(out.at(0, 0).a(), 1.0f);
    // A selection pixel with alpha 0 counts as black, however bright its straight colour.
    in.at(0, 0) = pixel<Pixel_Rgba_F32>(1, 1, 1, 0);
    // source shares its storage with in, so it shows the transparent white pixel just written.
    Layer<Pixel_Rgba_F32> source = in.layer();
    test::Test_Image<Pixel_Rgba_F32> bright(1, 1);
    bright.at(0, 0) = pixel<Pixel_Rgba_F32>(1, 1, 1, 1);
    settings = bright_only();
    settings.show_only = true;
    // Black lies below the 0.2 lightness bound, so the grey written is 0.
    run_selection(bright.layer(), out.layer(), source, settings, 1);
    EXPECT_EQ(out.at(0, 0).r(), 0.0f);
    // The same opaque white used as its own selection lies inside the window, so its weight is
    // above 0.
    run_selection(bright.layer(), out.layer(), bright.layer(), settings, 1);
    EXPECT_GT(out.at(0, 0).r(), 0.0f);
}

} // namespace
} // namespace kv
