// Nebulite in the in-process host on random cases: every parameter anywhere in its declared range,
// frames from one pixel to a few hundred, offset, padded and top-down, every depth, each extra clip
// missing, smaller, larger, offset, empty or in another depth, three render scales and four kinds of
// host. Each render must succeed or fail in a declared way (out of memory only where the host's memory
// or the case's sizes explain it), write nothing outside its window, give finite values whatever the
// inputs hold (NaN and infinite pixels are drawn into every clip), give the same pixels when repeated
// into an output of another fill byte (at scale 1 with those pixels set to 0), and give back every
// image and block of memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ofx_api.h"
#include "support/effect_trials/effect_trial.h"

namespace kv::test {
namespace {

double case_value(const Render_Case& c, const std::string& name)
{
    for (const auto& [n, v] : c.values)
        if (n == name && !v.empty()) return v[0];
    return 0.0;
}

// How far the blur reaches at render scale 1: the iris radius (an iris clip is drawn with its shorter side
// across the iris, so a long one reaches further along its longer side) plus the soften, which is
// relative to the frame: 4 x soften / (width + height) x radius pixels, far more than the radius on a
// frame of a few pixels.
double nebulite_reach(const Render_Case& c)
{
    const double radius = std::fabs(case_value(c, "radius"));
    double stretch = 1.0;
    const auto iris = c.clips.find("Iris");
    if (iris != c.clips.end() && iris->second.image && iris->second.image->width() >= 1 &&
        iris->second.image->height() >= 1) {
        const double w = iris->second.image->width(), h = iris->second.image->height();
        stretch = std::max(w, h) / std::min(w, h);
    }
    double soften = 0.0;
    const auto source = c.clips.find("Source");
    if (source != c.clips.end() && source->second.image) {
        const double frame = double(source->second.image->width()) + double(source->second.image->height());
        if (frame > 0) soften = 4.0 * std::fabs(case_value(c, "iris_soften")) / frame * radius;
    }
    return (radius + 1.0) * stretch + soften;
}

Effect_Profile nebulite_profile()
{
    Effect_Profile p;
    p.name = "nebulite";
    p.binary = KV_NEBULITE_PLUGIN;
    // The iris aspect stretches the reach up to 1.75 times along an axis, a pixel aspect below 1 a little
    // more in pixels.
    p.reach_of = nebulite_reach;
    p.reach_factor = 2.0;
    // The longest work of a render thread between two abort polls, in its processor time: 0.10 s in
    // 2,600 Release cases (seeds 1 to 600 and 8110001 to 8112000, most below 0.02 s) and 0.83 s in 900
    // under the sanitizers, on 8 cores loaded 6 to 19 deep by other builds and tests. The bounds leave
    // room for slower cores; a stage that runs on unchecked fails them by far.
#if KV_ADDRESS_SANITIZER
    p.unpolled_bound_seconds = 3.0;
#else
    p.unpolled_bound_seconds = 0.5;
#endif
    // A second render gives the same frame to the bit (repeat_tolerance 0), as the depth blur's does.
    // The radius ramps highlights and distortion in between 1 and 2; one-pixel irises; the polygon's
    // limits and the border's; lightness windows that close or invert.
    p.called_out = {
        {"radius", {0.0, 0.5, 1.0, 1.5, 2.0, 50.0}},
        {"preservative_highlight", {0.0, 1.0}},
        {"additive_highlight", {0.0, 1.0}},
        {"background_distortion", {0.0, 1.0, -1.0}},
        {"distortion_antialias", {0.0, 1.0}},
        {"iris_soften", {0.0, 1.0, 1e6}},
        {"iris_rounded", {0.0, 1.0}},
        {"iris_facets", {3.0, 4.0, 6.0, 64.0}},
        {"iris_angle", {0.0, 90.0, 360.0, -720.0}},
        {"iris_border_thickness", {0.0, 1.0}},
        {"iris_border_brightness", {-1.0, 0.0, 1.0}},
        {"iris_aspect", {-0.75, 0.0, 0.75}},
        {"lightness_start", {0.0, 0.8, 1.0}},
        {"lightness_end", {0.0, 0.8, 1.0}},
        {"lightness_soften", {0.0, 1.0}},
    };
    return p;
}

TEST(Nebulite_Random_Render, every_case_succeeds_or_fails_cleanly)
{
    run_random_renders(nebulite_profile(), 150, 1);
}

// Faults the random renders found, each kept as the smallest case that showed it.
TEST(Nebulite_Random_Render, cases_that_found_faults)
{
    struct Fault {
        const char* what;
        std::vector<std::pair<std::string, std::vector<double>>> values;
    };
    const double huge = 1.7976931348623157e308;
    const Fault faults[] = {
        {"iris view with a soften of 1e111: the soften blur primed every line over 2^31 positions (hours)",
         {{"show", {1}}, {"radius", {47}}, {"iris_soften", {1.2e111}}}},
        {"blur with an outside colour beyond float range: NaN over the frame",
         {{"radius", {30}},
          {"outside_horizontal", {3}},
          {"outside_vertical", {3}},
          {"outside_color", {-2.1e156, 0, 0, -huge}}}},
        {"refraction with an outside colour beyond float range: values not finite",
         {{"radius", {28}},
          {"outside_horizontal", {1}},
          {"outside_vertical", {3}},
          {"outside_color", {huge, 0, 0, 1}}}},
    };
    std::string error;
    const Declared_Effect effect = declared_effect(KV_NEBULITE_PLUGIN, kOfxImageEffectContextFilter, error);
    ASSERT_TRUE(error.empty()) << error;
    for (const Fault& f : faults) {
        Render_Case c =
            plain_case(effect, kOfxImageEffectContextFilter, {0, 0, 36, 34}, host::Pixel_Depth::f32, 7);
        if (std::string(f.what).rfind("refraction", 0) == 0) {
            c.clips["Background"].how = "as the source";
            c.clips["Background"].image = c.clips["Source"].image;
        }
        for (const auto& [name, v] : f.values)
            set_case_value(c, name, v);
        expect_case_succeeds(nebulite_profile(), effect, c, f.what);
    }
}

// A frame of 1 x 8 pixels at radius 923 with soften 42.7 (seed 7343649): the soften, relative to the
// frame, reaches 17,520 pixels, and the transform that holds the blur's reach (65,536 x 65,536 pixels) is
// refused as out of memory. The trial must count that as explained, and nothing else may go wrong.
TEST(Nebulite_Random_Render, a_soften_wider_than_memory_on_a_tiny_frame)
{
    std::string error;
    const Declared_Effect effect = declared_effect(KV_NEBULITE_PLUGIN, kOfxImageEffectContextFilter, error);
    ASSERT_TRUE(error.empty()) << error;
    Render_Case c = plain_case(effect, kOfxImageEffectContextFilter, {0, 0, 1, 8}, host::Pixel_Depth::u16, 9);
    c.clips["Background"].how = "as the source";
    c.clips["Background"].image = c.clips["Source"].image;
    set_case_value(c, "radius", {923.2});
    set_case_value(c, "iris_soften", {42.75});
    set_case_value(c, "iris_facets", {999});
    set_case_value(c, "background_distortion", {-9999});
    const Case_Report report = run_render_case(nebulite_profile(), effect, c);
    std::string text;
    for (const std::string& f : report.failures)
        text += "  " + f + "\n";
    EXPECT_TRUE(report.failures.empty()) << text << c.describe();
    EXPECT_EQ(report.outcomes, std::vector<std::string>{"out of memory"});

    // A soften that the frame's memory holds renders.
    set_case_value(c, "iris_soften", {0.01});
    expect_case_succeeds(nebulite_profile(), effect, c, "the same frame with a narrow soften");
}

} // namespace
} // namespace kv::test
