// Nebulite renders with a failure at every point the host can place one: each image-memory request
// refused in turn, the memory limit just below every peak, the abort answered from many queries on.
// Each set-up takes a different road through the pipeline (blur with refraction and highlights, an
// image iris, the iris view's grey round trip, a selection view).

#include <gtest/gtest.h>

#include <iterator>

#include "support/effect_trials/case_set_up.h"

namespace kv::test {
namespace {

using host::Pixel_Depth;

const OfxRectI frame{-3, 2, 58, 49};

const Case_Set_Up set_ups[] = {
    {"blur with refraction and highlights",
     frame,
     Pixel_Depth::f32,
     {"Background", "Highlight"},
     {{"radius", {12}},
      {"additive_highlight", {1}},
      {"preservative_highlight", {0.5}},
      {"lightness_start", {0.3}}}},
    {"blur through an iris image, softened",
     frame,
     Pixel_Depth::u16,
     {"Iris"},
     {{"radius", {9}}, {"iris_soften", {3}}}},
    {"iris view with an iris image in grey",
     frame,
     Pixel_Depth::u8,
     {"Iris"},
     {{"show", {1}}, {"iris_soften", {2}}}},
    {"highlight selection view", frame, Pixel_Depth::f32, {}, {{"show", {2}}}},
};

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

class Nebulite_Failure_Sweep : public ::testing::TestWithParam<size_t> {};

TEST_P(Nebulite_Failure_Sweep, every_memory_request_refused_and_limits_below_every_peak)
{
    const Case_Set_Up& s = set_ups[GetParam()];
    expect_memory_failures_handled(profile(), sweep_set_up_case(profile(), s, 11), s.name,
                                   same_image(s.depth), same_image(s.depth));
}

TEST_P(Nebulite_Failure_Sweep, abort_from_many_queries_on)
{
    const Case_Set_Up& s = set_ups[GetParam()];
    expect_aborts_handled(profile(), sweep_set_up_case(profile(), s, 11), s.name, same_image(s.depth));
}

INSTANTIATE_TEST_SUITE_P(Set_Ups, Nebulite_Failure_Sweep, ::testing::Range(size_t(0), std::size(set_ups)));

} // namespace
} // namespace kv::test
