#pragma once
// Placement through the in-process host: whatever bounds the host gives the output image (the region of
// definition, one rounded a pixel outward as at a non-square pixel aspect, or only a render window),
// an effect shows at each image position what a render whose output shares the source's bounds shows
// there. Each effect supplies its scene (clips at bounds of their own) and its settings.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include "host.h"
#include "image_buffer.h"
#include "plugin.h"

namespace kv::test {

struct Placement_Scene {
    int width = 80;
    int height = 48;
    // Connects the Source (at `origin`, width x height) and every extra clip the effect reads, each
    // image at the pixel aspect the test chooses.
    std::function<void(host::Instance&, OfxPointI origin)> connect;
    // The effect's pixels do not depend on the output's bounds at all: compare them to the bit.
    bool exact = false;
};

// For source origins -10, -11 and +11 and the three output layouts: every output pixel within the
// source's bounds equals the reference render's pixel at the same position, within one code value in
// 8/16-bit and 1e-5 in float (a larger or smaller output sums in another order), or exactly when the
// scene says so. Failures are test failures that name the origin and the layout.
void expect_placement_independent_of_output_bounds(host::Instance& instance, host::Pixel_Depth depth,
                                                   const Placement_Scene& scene);

// A Highlight clip unlike the source, at bounds of its own around a width x height source at `origin`.
std::shared_ptr<host::Image_Buffer> placement_highlight(OfxPointI origin, int width, int height);

// "show<view>_<depth>" for the views-by-depths test names.
std::string view_and_depth_name(const std::tuple<int, host::Pixel_Depth>& param);

// Every view of `views` at every depth, as the parameters of a views-by-depths test.
template <std::size_t N>
auto every_view_and_depth(const int (&views)[N])
{
    return ::testing::Combine(
        ::testing::ValuesIn(views),
        ::testing::Values(host::Pixel_Depth::u8, host::Pixel_Depth::u16, host::Pixel_Depth::f32));
}

// The name of a views-by-depths test case: view_and_depth_name of its parameters.
inline std::string view_and_depth_test_name(
    const ::testing::TestParamInfo<std::tuple<int, host::Pixel_Depth>>& info)
{
    return view_and_depth_name(info.param);
}

} // namespace kv::test
