// Four Zonaris instances rendering different frames at the same time from four host threads, each
// against its render alone: the depth blur with highlights, the blur through an iris image, the info
// density view and the sharp zone, in three depths, sharing the library's thread pool. Also run under
// ThreadSanitizer.

#include <gtest/gtest.h>

#include "ofx_api.h"
#include "support/effect_trials/renders_at_once.h"

namespace kv::test {
namespace {

using host::Pixel_Depth;

TEST(Zonaris_Render_Concurrency, four_instances_on_four_threads)
{
    Effect_Profile profile;
    profile.name = "zonaris";
    profile.binary = KV_ZONARIS_PLUGIN;
    std::string error;
    const Declared_Effect effect = declared_effect(profile.binary, kOfxImageEffectContextFilter, error);
    ASSERT_TRUE(error.empty()) << error;

    struct Frame {
        OfxRectI bounds;
        Pixel_Depth depth;
        bool iris;
        std::vector<std::pair<std::string, std::vector<double>>> values;
    };
    const Frame frames[] = {
        {{0, 0, 72, 40}, Pixel_Depth::f32, false, {{"radius", {12}}, {"highlight_intensity", {1}}}},
        {{-5, 3, 50, 61}, Pixel_Depth::u16, true, {{"radius", {8}}, {"focal_distance", {40}}}},
        {{0, 0, 33, 47}, Pixel_Depth::u8, false, {{"show", {5}}, {"radius", {10}}}},
        {{2, -2, 41, 29}, Pixel_Depth::f32, false, {{"show", {6}}, {"radius", {20}}}},
    };
    std::vector<Render_Case> cases;
    for (const Frame& f : frames) {
        Render_Case c = plain_case(effect, kOfxImageEffectContextFilter, f.bounds, f.depth, cases.size() + 1);
        c.host.cpu_count = 4;
        // Depth: a ramp across the frame.
        auto depth = host::Image_Buffer::make(f.depth, f.bounds);
        for (int y = f.bounds.y1; y < f.bounds.y2; ++y)
            for (int x = f.bounds.x1; x < f.bounds.x2; ++x)
                for (int ch = 0; ch < 4; ++ch)
                    depth->set(x, y, ch,
                               ch == 3 ? 1.0f : float(x - f.bounds.x1) / float(f.bounds.x2 - f.bounds.x1));
        c.clips["Depth"].how = "a ramp";
        c.clips["Depth"].image = depth;
        if (f.iris) {
            c.clips["Iris"].how = "as the source";
            c.clips["Iris"].image = c.clips["Source"].image;
        }
        for (const auto& [name, v] : f.values)
            set_case_value(c, name, v);
        cases.push_back(c);
    }
    // Each tile is rendered alone by whichever worker takes it: the images are the same to the bit.
    const std::vector<std::string> failures = renders_at_once(profile, cases, 4, 0.0);
    for (const std::string& f : failures)
        ADD_FAILURE() << f;
}

} // namespace
} // namespace kv::test
