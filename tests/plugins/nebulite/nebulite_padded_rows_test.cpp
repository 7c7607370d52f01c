// Rows padded by any number of bytes: with the Source, Background, Iris and Highlight clips and the
// output handed over with rows padded by 1, 2 and 13 bytes, every view renders the same pixels as from
// unpadded rows, at every depth (and under UBSan without a misaligned read or write).

#include <gtest/gtest.h>

#include <tuple>

#include "nebulite_host.h"
#include "ofx_api.h"
#include "support/effect_trials/padded_rows_check.h"
#include "support/effect_trials/placement_check.h"

namespace kv::test {
namespace {

using host::Pixel_Depth;

// Every view; 4 and 5 are the iris view with the Iris image shown in colour and in grey.
constexpr int views[] = {0, 2, 3, 4, 5};

class Nebulite_Padded_Rows : public ::testing::TestWithParam<std::tuple<int, Pixel_Depth>> {};

TEST_P(Nebulite_Padded_Rows, SameFrameAsFromUnpaddedRows)
{
    const auto [view, depth] = GetParam();
    Nebulite_Host h;
    auto instance = h.instance(kOfxImageEffectContextGeneral);
    ASSERT_TRUE(instance);
    set_value(*instance, "show", {double(view >= 4 ? 1 : view)});
    set_value(*instance, "colored_iris", {view == 4 ? 1.0 : 0.0});
    set_value(*instance, "radius", {4});
    set_value(*instance, "background_distortion", {20});
    set_value(*instance, "additive_highlight", {2});
    set_value(*instance, "preservative_highlight", {1});
    set_value(*instance, "lightness_start", {0.5});
    // Clips at bounds of their own.
    instance->connect("Source", textured_image({3, -2, 40, 21}, 0));
    instance->connect("Background", textured_image({-4, 1, 44, 19}, 1));
    instance->connect("Iris", textured_image({0, 0, 9, 7}, 2));
    instance->connect("Highlight", textured_image({8, -5, 35, 25}, 3));
    expect_same_frame_from_padded_rows(h.host, *instance, depth);
    EXPECT_TRUE(h.host.violations().empty());
}

INSTANTIATE_TEST_SUITE_P(ViewsAndDepths, Nebulite_Padded_Rows, every_view_and_depth(views),
                         view_and_depth_test_name);

} // namespace
} // namespace kv::test
