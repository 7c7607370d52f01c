// Zonaris in the in-process host on random cases: every parameter anywhere in its declared range,
// frames from one pixel to a few hundred, offset, padded and top-down, every depth, the Depth, Iris
// and Highlight clips each missing, smaller, larger, offset, empty or in another depth, three render
// scales and four kinds of host, with the user's "auto range" presses and focal-point picks between
// renders. Each render and edit must succeed or fail in a declared way (out of memory only where the
// host's memory or the case's sizes explain it), write nothing outside the output, give finite values
// whatever the inputs hold (NaN and infinite pixels are drawn into every clip), give the same pixels to
// the bit when repeated into an output of another fill byte (at scale 1 with those pixels set to 0), leave
// every parameter in its range and give back every image and block of memory.

#include <gtest/gtest.h>

#include "ofx_api.h"
#include "support/effect_trials/effect_trial.h"

namespace kv::test {
namespace {

Effect_Profile zonaris_profile()
{
    Effect_Profile p;
    p.name = "zonaris";
    p.binary = KV_ZONARIS_PLUGIN;
    // The scatter reaches one radius; tiles are widened by up to two.
    p.reach = {"radius"};
    p.reach_factor = 2.0;
    // The longest work of a render thread between two abort polls, in its processor time: 0.07 s in
    // 600 Release cases from seed 1 and 0.68 s in 300 under the sanitizers, on 8 cores loaded 6 to 19
    // deep by other builds and tests; the lens tables built without their check per row took 8.3 s in
    // seed 106. (Seed 67 takes one block of 867 MB, which the host fills in 2.6 to 4.1 s: the host's
    // work, not timed.)
#if KV_ADDRESS_SANITIZER
    p.unpolled_bound_seconds = 3.0;
#else
    p.unpolled_bound_seconds = 0.5;
#endif
    p.presses = {"auto_range"};
    p.points = {"focal_point"};
    p.depth_clips = {"Depth"};
    // Level sizes from the radius and the focal plane; depth windows that close, invert or reach far
    // beyond 0 .. 1; the polygon's limits and the border's; lightness windows that close or invert.
    p.called_out = {
        {"radius", {0.0, 0.5, 1.0, 2.0, 50.0}},
        {"focal_distance", {0.0, 127.5, 255.0, 256.0, -1.0}},
        {"highlight_intensity", {0.0, 1.0}},
        {"depth_curve", {0.0, 1.0, 1e-6}},
        {"black_point", {0.0, 0.5, 1.0}},
        {"white_point", {0.0, 0.5, 1.0}},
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

TEST(Zonaris_Random_Render, every_case_succeeds_or_fails_cleanly)
{
    run_random_renders(zonaris_profile(), 150, 1);
}

} // namespace
} // namespace kv::test
