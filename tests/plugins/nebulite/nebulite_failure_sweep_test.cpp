// Nebulite renders with a failure at every point the host can place one: each image-memory request
// refused in turn, the memory limit just below every peak, the abort answered from many queries on.
// Each set-up takes a different road through the pipeline (blur with refraction and highlights, an
// image iris, the iris view's grey round trip, a selection view).

#include <gtest/gtest.h>

#include <iostream>
#include <iterator>

#include "ofx_api.h"
#include "support/effect_trials/effect_trial.h"
#include "support/effect_trials/failure_sweep.h"

namespace kv::test {
namespace {

using host::Pixel_Depth;

struct Set_Up {
    const char* name;
    Pixel_Depth depth;
    std::vector<const char*> clips; // connected as copies of the source
    std::vector<std::pair<std::string, std::vector<double>>> values;
};

const Set_Up set_ups[] = {
    {"blur with refraction and highlights",
     Pixel_Depth::f32,
     {"Background", "Highlight"},
     {{"radius", {12}},
      {"additive_highlight", {1}},
      {"preservative_highlight", {0.5}},
      {"lightness_start", {0.3}}}},
    {"blur through an iris image, softened",
     Pixel_Depth::u16,
     {"Iris"},
     {{"radius", {9}}, {"iris_soften", {3}}}},
    {"iris view with an iris image in grey",
     Pixel_Depth::u8,
     {"Iris"},
     {{"show", {1}}, {"iris_soften", {2}}}},
    {"highlight selection view", Pixel_Depth::f32, {}, {{"show", {2}}}},
};

Render_Case setup_case(const Set_Up& s, const Declared_Effect& effect)
{
    Render_Case c = plain_case(effect, kOfxImageEffectContextFilter, {-3, 2, 58, 49}, s.depth, 11);
    c.host.cpu_count = 3;
    c.host.memory_limit_bytes = -1;
    for (const char* clip : s.clips) {
        c.clips[clip].how = "as the source";
        c.clips[clip].image = c.clips["Source"].image;
    }
    for (const auto& [name, v] : s.values)
        set_case_value(c, name, v);
    return c;
}

// Renders on several workers may differ in the last bits: the iris kernel's sum is gathered by the row
// jobs in whatever order they finish. One step of an integer depth, or 1e-4 in float, covers that.
double same_image(Pixel_Depth depth)
{
    return depth == Pixel_Depth::u8 ? 1.0 / 255 + 1e-6 : 1e-4;
}

Effect_Profile profile()
{
    Effect_Profile p;
    p.name = "nebulite";
    p.binary = KV_NEBULITE_PLUGIN;
    return p;
}

Declared_Effect filter_effect()
{
    std::string error;
    Declared_Effect effect = declared_effect(KV_NEBULITE_PLUGIN, kOfxImageEffectContextFilter, error);
    EXPECT_TRUE(error.empty()) << error;
    return effect;
}

class Nebulite_Failure_Sweep : public ::testing::TestWithParam<size_t> {};

TEST_P(Nebulite_Failure_Sweep, every_memory_request_refused_and_limits_below_every_peak)
{
    const Set_Up& s = set_ups[GetParam()];
    const Sweep_Report report = sweep_memory_failures(profile(), setup_case(s, filter_effect()), {},
                                                      same_image(s.depth), same_image(s.depth));
    std::cout << "nebulite memory failures, " << s.name << ": " << describe(report) << "\n";
    EXPECT_TRUE(report.failures.empty()) << s.name << ": " << describe(report);
    EXPECT_EQ(report.points > 0, report.places > 0) << s.name;
}

TEST_P(Nebulite_Failure_Sweep, abort_from_many_queries_on)
{
    const Set_Up& s = set_ups[GetParam()];
    const Sweep_Report report =
        sweep_aborts(profile(), setup_case(s, filter_effect()), {}, same_image(s.depth));
    std::cout << "nebulite aborts, " << s.name << ": " << describe(report) << "\n";
    EXPECT_TRUE(report.failures.empty()) << s.name << ": " << describe(report);
    EXPECT_GT(report.points, 0) << s.name;
}

INSTANTIATE_TEST_SUITE_P(Set_Ups, Nebulite_Failure_Sweep, ::testing::Range(size_t(0), std::size(set_ups)));

} // namespace
} // namespace kv::test
