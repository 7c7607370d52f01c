// Rows padded by any number of bytes: with the Source, Depth, Iris and Highlight clips and the output
// handed over with rows padded by 1, 2 and 13 bytes, every view renders the same pixels as from
// unpadded rows, and "auto range" and the focal-distance pick read the same Depth values, at every depth
// (and under UBSan without a misaligned read or write).

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <tuple>

#include "ofx_api.h"
#include "support/effect_trials/padded_rows_check.h"
#include "support/effect_trials/placement_check.h"
#include "zonaris_host.h"

namespace kv::test {
namespace {

using host::Pixel_Depth;

constexpr int views[] = {0, 1, 2, 3, 4, 5, 6};

// Clips at bounds of their own (textured_image); a Depth ramp with a near block and half-transparent
// stripes.
void connect_scene(host::Instance& instance)
{
    instance.connect("Source", textured_image({3, -2, 40, 21}, 0));
    instance.connect("Depth", make_image(Pixel_Depth::f32, {-4, 1, 44, 19}, [](int x, int y, int c) {
                         if (c == 3) return y % 4 == 0 ? 0.5f : 1.0f;
                         const bool near = x >= 15 && x < 25 && y >= 5 && y < 12;
                         return near ? 0.9f : 0.1f + 0.015f * static_cast<float>(x + 4 + c);
                     }));
    instance.connect("Iris", textured_image({0, 0, 9, 7}, 2));
    instance.connect("Highlight", textured_image({8, -5, 35, 25}, 3));
}

class Zonaris_Padded_Rows : public ::testing::TestWithParam<std::tuple<int, Pixel_Depth>> {};

TEST_P(Zonaris_Padded_Rows, SameFrameAsFromUnpaddedRows)
{
    const auto [view, depth] = GetParam();
    Zonaris_Host z;
    auto instance = z.instance(kOfxImageEffectContextGeneral);
    ASSERT_TRUE(instance);
    set_value(*instance, "show", {double(view)});
    set_value(*instance, "radius", {4});
    set_value(*instance, "focal_distance", {120});
    set_value(*instance, "highlight_intensity", {2});
    set_value(*instance, "lightness_start", {0.5});
    connect_scene(*instance);
    expect_same_frame_from_padded_rows(z.host, *instance, depth);
    EXPECT_TRUE(z.host.violations().empty());
}

INSTANTIATE_TEST_SUITE_P(ViewsAndDepths, Zonaris_Padded_Rows, every_view_and_depth(views),
                         view_and_depth_test_name);

// The user's actions read the Depth image outside a render, in the depth the clips deliver.
TEST(Zonaris_Padded_Rows, ActionsReadTheSameDepth)
{
    for (const Pixel_Depth depth : {Pixel_Depth::u8, Pixel_Depth::u16, Pixel_Depth::f32}) {
        Zonaris_Host z;
        auto instance = z.instance(kOfxImageEffectContextGeneral);
        ASSERT_TRUE(instance);
        instance->set_depth(depth);
        connect_scene(*instance);
        spend_processor_time(0.31); // the pick gate counts from the library's load
        set_value(*instance, "focal_point", {20.5, 8.5});
        auto points = [&] {
            std::ostringstream s;
            s.precision(17);
            for (const char* name : {"black_point", "white_point", "focal_distance"})
                s << name << " " << instance->param(name).value.at(0) << "\n";
            return s.str();
        };
        // Picks first: any other parameter change holds picks back for a while.
        expect_same_action_from_padded_rows(
            z.host,
            [&] {
                set_value(*instance, "focal_distance", {-1}); // the pick must set it
                ASSERT_TRUE(user_edit(*instance, "focal_point"));
                EXPECT_NE(instance->param("focal_distance").value.at(0), -1.0);
            },
            points);
        expect_same_action_from_padded_rows(
            z.host,
            [&] {
                set_value(*instance, "black_point", {0});
                set_value(*instance, "white_point", {1});
                ASSERT_TRUE(user_edit(*instance, "auto_range"));
                EXPECT_NE(instance->param("black_point").value.at(0), 0.0);
            },
            points);
        EXPECT_TRUE(z.host.violations().empty());
    }
}

} // namespace
} // namespace kv::test
