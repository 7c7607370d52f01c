// Nebulite in the in-process host on random cases: every parameter anywhere in its declared range,
// frames from one pixel to a few hundred, offset, padded and top-down, every depth, each extra clip
// missing, smaller, larger, offset, empty or in another depth, three render scales and four kinds of
// host. Each render must succeed or fail in a declared way (out of memory only where the host's memory
// or the case's sizes explain it), write nothing outside its window, give finite values whatever the
// inputs hold (NaN and infinite pixels are drawn into every clip), give the same pixels when repeated
// into an output of another fill byte (at scale 1 with those pixels set to 0), and give back every
// image and block of memory.

#include <gtest/gtest.h>

#include "ofx_api.h"
#include "support/effect_trials/effect_trial.h"

namespace kv::test {
namespace {

Effect_Profile nebulite_profile()
{
    Effect_Profile p;
    p.name = "nebulite";
    p.binary = KV_NEBULITE_PLUGIN;
    // The blur reaches radius + soften; the iris aspect stretches it up to 1.75 times along an axis, a
    // pixel aspect below 1 a little more in pixels.
    p.reach = {"radius", "iris_soften"};
    p.reach_factor = 2.0;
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

} // namespace
} // namespace kv::test
