// Four Zonaris instances rendering different frames at the same time from four host threads, each
// against its render alone: the depth blur with highlights, the blur through an iris image, the info
// density view and the sharp zone, in three depths, sharing the library's thread pool. Also run under
// ThreadSanitizer.

#include <gtest/gtest.h>

#include "support/effect_trials/case_set_up.h"
#include "support/effect_trials/effect_in_host.h"

namespace kv::test {
namespace {

using host::Pixel_Depth;

TEST(Zonaris_Render_Concurrency, four_instances_on_four_threads)
{
    Effect_Profile profile;
    profile.name = "zonaris";
    profile.binary = KV_ZONARIS_PLUGIN;
    const Declared_Effect effect = filter_effect(profile);

    const Case_Set_Up set_ups[] = {
        {"depth blur with highlights",
         {0, 0, 72, 40},
         Pixel_Depth::f32,
         {},
         {{"radius", {12}}, {"highlight_intensity", {1}}}},
        {"blur through an iris image",
         {-5, 3, 50, 61},
         Pixel_Depth::u16,
         {"Iris"},
         {{"radius", {8}}, {"focal_distance", {40}}}},
        {"info density", {0, 0, 33, 47}, Pixel_Depth::u8, {}, {{"show", {5}}, {"radius", {10}}}},
        {"sharp zone", {2, -2, 41, 29}, Pixel_Depth::f32, {}, {{"show", {6}}, {"radius", {20}}}},
    };
    std::vector<Render_Case> cases;
    for (const Case_Set_Up& s : set_ups) {
        Render_Case c = set_up_case(effect, s, cases.size() + 1);
        c.host.cpu_count = 4;
        // Depth: a ramp across the frame.
        const OfxRectI f = s.frame;
        connect_clip(c, "Depth", "a ramp", make_image(s.depth, f, [f](int x, int, int ch) {
                         return ch == 3 ? 1.0f : float(x - f.x1) / float(f.x2 - f.x1);
                     }));
        cases.push_back(c);
    }
    // Each tile is rendered alone by whichever worker takes it: the images are the same to the bit.
    expect_renders_at_once(profile, cases, 4, 0.0);
}

} // namespace
} // namespace kv::test
