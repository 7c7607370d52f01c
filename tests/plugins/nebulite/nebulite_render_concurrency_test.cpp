// Four Nebulite instances rendering different frames at the same time from four host threads, each
// against its render alone: the blur with refraction, the blur through an iris image, the iris view
// and a selection view, in three depths, sharing the library's thread pool. Also run under
// ThreadSanitizer.

#include <gtest/gtest.h>

#include "support/effect_trials/case_set_up.h"

namespace kv::test {
namespace {

using host::Pixel_Depth;

TEST(Nebulite_Render_Concurrency, four_instances_on_four_threads)
{
    Effect_Profile profile;
    profile.name = "nebulite";
    profile.binary = KV_NEBULITE_PLUGIN;
    const Declared_Effect effect = filter_effect(profile);

    const Case_Set_Up set_ups[] = {
        {"blur with refraction",
         {0, 0, 72, 40},
         Pixel_Depth::f32,
         {"Background"},
         {{"radius", {9}}, {"additive_highlight", {1}}}},
        {"blur through an iris image",
         {-5, 3, 50, 61},
         Pixel_Depth::u16,
         {"Iris"},
         {{"radius", {6}}, {"iris_soften", {2}}}},
        {"iris view", {0, 0, 33, 47}, Pixel_Depth::u8, {}, {{"show", {1}}, {"iris_facets", {6}}}},
        {"selection view",
         {2, -2, 41, 29},
         Pixel_Depth::f32,
         {},
         {{"show", {2}}, {"lightness_start", {0.4}}}},
    };
    std::vector<Render_Case> cases;
    for (const Case_Set_Up& s : set_ups) {
        cases.push_back(set_up_case(effect, s, cases.size() + 1));
        cases.back().host.cpu_count = 4;
    }
    // The iris kernel's sum is gathered by the row jobs in whatever order they finish: renders on
    // several workers may differ in the last bits of a float, or by a step after rounding to 8 bits.
    expect_renders_at_once(profile, cases, 4, 1.0 / 255 + 1e-6);
}

} // namespace
} // namespace kv::test
