#include "plugins/zonaris/kernel_min_max_cpu.h"
#include "util/assert.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_render_context.h"

namespace kv {
namespace {

using Min_Max = Kernel_Min_Max<Layer<float>, Cpu_Pixel>;

// A width x height float layer over `values` (row-major, top row first), stored bottom-up.
Layer<float> bottom_up_view(std::vector<float>& values, std::int64_t width, std::int64_t height)
{
    Layer<float> layer;
    layer.data = values.data() + (height - 1) * width;
    layer.stride = -width * std::int64_t(sizeof(float));
    layer.set_dim(width, height);
    return layer;
}

// The rule written out on the layer's pixels in scan order (rows top to bottom, columns left to
// right): a value replaces the running minimum unless the minimum is below it, the running maximum
// unless it is below the maximum; what is left at the end counts only when it improves on the
// starting values.
std::pair<float, float> reference(const Layer<float>& layer)
{
    float low = std::numeric_limits<float>::max();
    float high = std::numeric_limits<float>::lowest();
    for (std::int64_t y = 0; y < layer.height(); ++y) {
        for (std::int64_t x = 0; x < layer.width(); ++x) {
            const float v = layer.at(x, y);
            if (!(low < v)) low = v;
            if (!(v < high)) high = v;
        }
    }
    return {low < std::numeric_limits<float>::max() ? low : std::numeric_limits<float>::max(),
            std::numeric_limits<float>::lowest() < high ? high : std::numeric_limits<float>::lowest()};
}

Min_Max::Parameters_Out run(std::vector<float>& values, std::int64_t width, std::int64_t height)
{
    test::Test_Render_Context rc(3);
    Min_Max kernel;
    kernel.in.layer = bottom_up_view(values, width, height);
    kernel.run(rc);
    EXPECT_EQ(kernel.name(), "MinMax");
    EXPECT_EQ(kernel.workload(), width * height * std::int64_t(sizeof(float)));
    return kernel.out;
}

TEST(Kernel_Min_Max, FindsTheExtremesOfADirectScan)
{
    std::mt19937 rng(7);
    for (const auto& [lo, hi] : {std::pair{0.2f, 0.9f}, std::pair{-3.0f, -1.0f}, std::pair{-1e6f, 1e6f}}) {
        std::vector<float> values(37 * 11);
        for (float& v : values)
            v = std::uniform_real_distribution<float>(lo, hi)(rng);
        const auto out = run(values, 37, 11);
        const auto [low, high] = reference(bottom_up_view(values, 37, 11));
        EXPECT_EQ(out.min, low);
        EXPECT_EQ(out.max, high);
        EXPECT_GE(out.min, lo);
        EXPECT_LE(out.max, hi);
    }
    std::vector<float> two{0.0f, 3.0f};
    const auto out = run(two, 2, 1);
    EXPECT_EQ(out.min, 0.0f);
    EXPECT_EQ(out.max, 3.0f);
}

TEST(Kernel_Min_Max, NanRestartsTheScanAndANanAtTheEndIsNotMerged)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> values;
        float min, max;
    };
    std::vector<Case> cases{
        // Rows are stored bottom-up: the scan reads 5, NaN, 7, 6.
        {{7.0f, 6.0f, 5.0f, nan}, 6.0f, 7.0f}, // the NaN replaced both; the scan went on from 7
        {{3.0f, nan, 1.0f, 2.0f}, std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest()},
        {{nan, nan, nan, nan}, std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest()},
    };
    for (Case& c : cases) {
        const auto out = run(c.values, 2, 2);
        EXPECT_EQ(out.min, c.min);
        EXPECT_EQ(out.max, c.max);
        const auto [low, high] = reference(bottom_up_view(c.values, 2, 2));
        EXPECT_EQ(out.min, low);
        EXPECT_EQ(out.max, high);
    }
}

TEST(Kernel_Min_Max, EmptyLayerKeepsTheStartingValues)
{
    test::Test_Render_Context rc(2);
    Min_Max kernel;
    kernel.run(rc);
    EXPECT_EQ(kernel.out.min, std::numeric_limits<float>::max());
    EXPECT_EQ(kernel.out.max, std::numeric_limits<float>::lowest());
    std::vector<float> values{1.0f};
    kernel.in.layer = bottom_up_view(values, 1, 1);
    kernel.in.layer.set_dim(0, 1);
    kernel.run(rc);
    EXPECT_EQ(kernel.out.min, std::numeric_limits<float>::max());
}

TEST(Kernel_Min_Max, AbortIsCheckedAfterEveryRow)
{
    test::Test_Render_Context rc(1);
    std::vector<float> values(4 * 6, 1.0f);
    Min_Max kernel;
    kernel.in.layer = bottom_up_view(values, 4, 6);
    rc.abort_after_checks(3); // run's own check, then two rows
    EXPECT_THROW(kernel.run(rc), Exception_Abort);
}

} // namespace
} // namespace kv
