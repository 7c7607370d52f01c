// Four Nebulite instances rendering different frames at the same time from four host threads, each
// against its render alone: the blur with refraction, the blur through an iris image, the iris view
// and a selection view, in three depths, sharing the library's thread pool. Also run under
// ThreadSanitizer.

#include <gtest/gtest.h>

#include "ofx_api.h"
#include "support/effect_trials/renders_at_once.h"

namespace kv::test {
namespace {

using host::Pixel_Depth;

TEST(Nebulite_Render_Concurrency, four_instances_on_four_threads)
{
    Effect_Profile profile;
    profile.name = "nebulite";
    profile.binary = KV_NEBULITE_PLUGIN;
    std::string error;
    const Declared_Effect effect = declared_effect(profile.binary, kOfxImageEffectContextFilter, error);
    ASSERT_TRUE(error.empty()) << error;

    struct Frame {
        OfxRectI bounds;
        Pixel_Depth depth;
        const char* clip; // connected as a copy of the source, or null
        std::vector<std::pair<std::string, std::vector<double>>> values;
    };
    const Frame frames[] = {
        {{0, 0, 72, 40}, Pixel_Depth::f32, "Background", {{"radius", {9}}, {"additive_highlight", {1}}}},
        {{-5, 3, 50, 61}, Pixel_Depth::u16, "Iris", {{"radius", {6}}, {"iris_soften", {2}}}},
        {{0, 0, 33, 47}, Pixel_Depth::u8, nullptr, {{"show", {1}}, {"iris_facets", {6}}}},
        {{2, -2, 41, 29}, Pixel_Depth::f32, nullptr, {{"show", {2}}, {"lightness_start", {0.4}}}},
    };
    std::vector<Render_Case> cases;
    for (const Frame& f : frames) {
        Render_Case c = plain_case(effect, kOfxImageEffectContextFilter, f.bounds, f.depth, cases.size() + 1);
        c.host.cpu_count = 4;
        if (f.clip) {
            c.clips[f.clip].how = "as the source";
            c.clips[f.clip].image = c.clips["Source"].image;
        }
        for (const auto& [name, v] : f.values)
            set_case_value(c, name, v);
        cases.push_back(c);
    }
    // The iris kernel's sum is gathered by the row jobs in whatever order they finish: renders on
    // several workers may differ in the last bits of a float, or by a step after rounding to 8 bits.
    const std::vector<std::string> failures = renders_at_once(profile, cases, 4, 1.0 / 255 + 1e-6);
    for (const std::string& f : failures)
        ADD_FAILURE() << f;
}

} // namespace
} // namespace kv::test
