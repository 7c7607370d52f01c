// Zonaris renders with a failure at every point the host can place one: each image-memory request
// refused in turn, the memory limit just below every peak, the abort answered from many queries on.
// The blur recovers from a shortage of tile memory by refining its grid: such a render must succeed
// with the image of the undisturbed one, up to the differences a finer grid makes.

#include <gtest/gtest.h>

#include <iterator>

#include "support/effect_trials/case_set_up.h"
#include "support/effect_trials/effect_in_host.h"

namespace kv::test {

namespace {

using host::Pixel_Depth;

const OfxRectI frame{-3, 2, 58, 49};

struct Sweep_Set_Up {
    Case_Set_Up s;    // a Depth ramp of its own is connected as well
    double recovered; // largest difference a refined grid may make (white 1)
};

// Grids of other tiles differ where coverage is below 1 at tile borders (about 3e-3 for a polygon
// iris, 1e-2 for an image iris); integer depths add a step.
const Sweep_Set_Up set_ups[] = {
    {{"blur with highlights",
      frame,
      Pixel_Depth::f32,
      {"Highlight"},
      {{"radius", {14}},
       {"focal_distance", {100}},
       {"highlight_intensity", {1}},
       {"lightness_start", {0.3}}}},
     4e-3},
    {{"blur through an iris image",
      frame,
      Pixel_Depth::u16,
      {"Iris"},
      {{"radius", {10}}, {"focal_distance", {60}}}},
     1.2e-2},
    {{"info density", frame, Pixel_Depth::u8, {}, {{"show", {5}}, {"radius", {8}}}}, 1.0 / 255 + 1e-6},
    {{"iris view with an iris image in grey", frame, Pixel_Depth::u8, {"Iris"}, {{"show", {1}}}}, 0.0},
    {{"sharp zone", frame, Pixel_Depth::f32, {}, {{"show", {6}}, {"radius", {20}}}}, 0.0},
};

Effect_Profile profile()
{
    Effect_Profile p;
    p.name = "zonaris";
    p.binary = KV_ZONARIS_PLUGIN;
    return p;
}

Render_Case sweep_case(const Case_Set_Up& s)
{
    Render_Case c = sweep_set_up_case(profile(), s, 13);
    connect_clip(c, "Depth", "connected", make_image(s.depth, s.frame, [](int x, int, int ch) {
                     return ch == 3 ? 1.0f : float((x + 3) * 4 % 61) / 60.0f;
                 }));
    return c;
}

class Zonaris_Failure_Sweep : public ::testing::TestWithParam<size_t> {};

TEST_P(Zonaris_Failure_Sweep, every_memory_request_refused_and_limits_below_every_peak)
{
    const Sweep_Set_Up& s = set_ups[GetParam()];
    expect_memory_failures_handled(profile(), sweep_case(s.s), s.s.name, s.recovered, 0.0);
}

TEST_P(Zonaris_Failure_Sweep, abort_from_many_queries_on)
{
    const Sweep_Set_Up& s = set_ups[GetParam()];
    expect_aborts_handled(profile(), sweep_case(s.s), s.s.name, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Set_Ups, Zonaris_Failure_Sweep, ::testing::Range(size_t(0), std::size(set_ups)));

} // namespace
} // namespace kv::test
