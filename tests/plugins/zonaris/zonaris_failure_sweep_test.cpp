// Zonaris renders with a failure at every point the host can place one: each image-memory request
// refused in turn, the memory limit just below every peak, the abort answered from many queries on.
// The blur recovers from a shortage of tile memory by refining its grid: such a render must succeed
// with the image of the undisturbed one, up to the differences a finer grid makes.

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
    std::vector<const char*> clips; // connected: Depth a ramp of its own, the others copies of the source
    std::vector<std::pair<std::string, std::vector<double>>> values;
    double recovered; // largest difference a refined grid may make (white 1)
};

// Grids of other tiles differ where coverage is below 1 at tile borders (about 3e-3 for a polygon
// iris, 1e-2 for an image iris); integer depths add a step.
const Set_Up set_ups[] = {
    {"blur with highlights",
     Pixel_Depth::f32,
     {"Depth", "Highlight"},
     {{"radius", {14}}, {"focal_distance", {100}}, {"highlight_intensity", {1}}, {"lightness_start", {0.3}}},
     4e-3},
    {"blur through an iris image",
     Pixel_Depth::u16,
     {"Depth", "Iris"},
     {{"radius", {10}}, {"focal_distance", {60}}},
     1.2e-2},
    {"info density", Pixel_Depth::u8, {"Depth"}, {{"show", {5}}, {"radius", {8}}}, 1.0 / 255 + 1e-6},
    {"iris view with an iris image in grey", Pixel_Depth::u8, {"Iris"}, {{"show", {1}}}, 0.0},
    {"sharp zone", Pixel_Depth::f32, {"Depth"}, {{"show", {6}}, {"radius", {20}}}, 0.0},
};

Render_Case set_up_case(const Set_Up& s, const Declared_Effect& effect)
{
    Render_Case c = plain_case(effect, kOfxImageEffectContextFilter, {-3, 2, 58, 49}, s.depth, 13);
    c.host.cpu_count = 3;
    c.host.memory_limit_bytes = -1;
    for (const char* clip : s.clips) {
        c.clips[clip].how = "connected";
        c.clips[clip].image = c.clips["Source"].image;
        if (std::string(clip) == "Depth") {
            auto depth = host::Image_Buffer::make(s.depth, c.clips["Source"].image->bounds);
            for (int y = depth->bounds.y1; y < depth->bounds.y2; ++y)
                for (int x = depth->bounds.x1; x < depth->bounds.x2; ++x)
                    for (int ch = 0; ch < 4; ++ch)
                        depth->set(x, y, ch, ch == 3 ? 1.0f : float((x + 3) * 4 % 61) / 60.0f);
            c.clips[clip].image = depth;
        }
    }
    for (const auto& [name, v] : s.values)
        set_case_value(c, name, v);
    return c;
}

Effect_Profile profile()
{
    Effect_Profile p;
    p.name = "zonaris";
    p.binary = KV_ZONARIS_PLUGIN;
    return p;
}

Declared_Effect filter_effect()
{
    std::string error;
    Declared_Effect effect = declared_effect(KV_ZONARIS_PLUGIN, kOfxImageEffectContextFilter, error);
    EXPECT_TRUE(error.empty()) << error;
    return effect;
}

class Zonaris_Failure_Sweep : public ::testing::TestWithParam<size_t> {};

TEST_P(Zonaris_Failure_Sweep, every_memory_request_refused_and_limits_below_every_peak)
{
    const Set_Up& s = set_ups[GetParam()];
    const Sweep_Report report =
        sweep_memory_failures(profile(), set_up_case(s, filter_effect()), {}, s.recovered, 0.0);
    std::cout << "zonaris memory failures, " << s.name << ": " << describe(report) << "\n";
    EXPECT_TRUE(report.failures.empty()) << s.name << ": " << describe(report);
    EXPECT_EQ(report.points > 0, report.places > 0) << s.name;
}

TEST_P(Zonaris_Failure_Sweep, abort_from_many_queries_on)
{
    const Set_Up& s = set_ups[GetParam()];
    const Sweep_Report report = sweep_aborts(profile(), set_up_case(s, filter_effect()), {}, 0.0);
    std::cout << "zonaris aborts, " << s.name << ": " << describe(report) << "\n";
    EXPECT_TRUE(report.failures.empty()) << s.name << ": " << describe(report);
    EXPECT_GT(report.points, 0) << s.name;
}

INSTANTIATE_TEST_SUITE_P(Set_Ups, Zonaris_Failure_Sweep, ::testing::Range(size_t(0), std::size(set_ups)));

} // namespace
} // namespace kv::test
