// The same inputs give the same frame to the bit, on every run and with any CPU count. A render farm
// renders one shot on machines with different core counts, and strong highlight gains or a large
// refraction distortion turn any last-bit difference of the blur into a visible one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "nebulite_frames.h"

namespace kv::test {
namespace {

using host::Image_Buffer;
using host::Pixel_Depth;

std::shared_ptr<Image_Buffer> scene(Pixel_Depth depth)
{
    return make_image(depth, {0, 0, 96, 64}, [](int x, int y, int c) {
        if (c == 3) return 1.0f;
        if ((x == 20 && y == 17) || (x == 70 && y == 40)) return 1.0f; // two highlights
        return 0.05f + 0.4f * float((x * 7 + y * 3 + c * 5) % 11) / 11.0f;
    });
}

std::shared_ptr<Image_Buffer> background(Pixel_Depth depth)
{
    return make_image(depth, {0, 0, 96, 64}, [](int x, int y, int c) {
        return c == 3 ? 1.0f : 0.5f + 0.5f * std::sin(0.3f * float(x + 2 * c) + 0.2f * float(y));
    });
}

std::vector<float> frame(int cpu_count, Pixel_Depth depth)
{
    host::Host_Options options;
    options.cpu_count = cpu_count;
    Nebulite_Host h(options);
    auto instance = h.instance();
    if (!instance) return {};
    instance->connect("Source", scene(depth));
    instance->connect("Background", background(depth));
    set_value(*instance, "radius", {12});
    set_value(*instance, "iris_facets", {7});
    set_value(*instance, "preservative_highlight", {500});
    set_value(*instance, "additive_highlight", {9999});
    set_value(*instance, "lightness_start", {0.9});
    set_value(*instance, "background_distortion", {-2500});
    const auto out = render_frame(*instance, depth);
    if (!out) return {};
    std::vector<float> values;
    for (int y = out->bounds.y1; y < out->bounds.y2; ++y)
        for (int x = out->bounds.x1; x < out->bounds.x2; ++x)
            for (int c = 0; c < 4; ++c)
                values.push_back(out->get(x, y, c));
    return values;
}

TEST(Nebulite_Repeatability, SameFrameOnEveryRunAndCpuCount)
{
    for (Pixel_Depth depth : {Pixel_Depth::f32, Pixel_Depth::u16}) {
        SCOPED_TRACE(depth == Pixel_Depth::f32 ? "float" : "16-bit");
        const std::vector<float> first = frame(1, depth);
        ASSERT_FALSE(first.empty());
        for (int cpus : {1, 3, 8, 8, 16}) {
            SCOPED_TRACE("CPUs " + std::to_string(cpus));
            const std::vector<float> again = frame(cpus, depth);
            ASSERT_EQ(again.size(), first.size());
            std::size_t differing = 0;
            for (std::size_t i = 0; i < first.size(); ++i)
                differing += std::memcmp(&first[i], &again[i], sizeof(float)) != 0;
            EXPECT_EQ(differing, 0u);
        }
    }
}

} // namespace
} // namespace kv::test
