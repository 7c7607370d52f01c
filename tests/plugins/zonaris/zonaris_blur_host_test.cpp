// The depth blur through the in-process host: its tile memory is host image memory, so a host short
// of memory makes the blur refine its tile grid, and fail as out of memory when it cannot.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "ofx_api.h"
#include "plugins/zonaris/tiles/kernel_zonaris_cpu.h"
#include "support/test_render_context.h"
#include "zonaris_host.h"

namespace kv::test {
namespace {

using host::Image_Buffer;
using host::Pixel_Depth;

constexpr OfxRectI frame{0, 0, 240, 120};
constexpr double radius = 10.0; // with the default focal distance 255 and no depth: 11 pixels

// Host memory the 256 polygon tables of the default iris take at this radius.
std::int64_t lens_table_bytes()
{
    Test_Render_Context rc(1);
    Kernel_Zonaris<Layer<Pixel_Rgba_F32>, Cpu_Pixel> kernel;
    kernel.in.radius = radius;
    kernel.in.focal_distance = 255.0; // the parameters' defaults
    kernel.in.shape.facets = 3;
    kernel.in.shape.rounded = 1.0;
    kernel.in.shape.border_thickness = 0.3;
    kernel.prepare_lens_table(rc);
    return rc.memory_stats().live_bytes;
}

// Renders a textured frame in 8 bits; `blocks_left` tells how many memory blocks the host still holds.
std::shared_ptr<Image_Buffer> render_blur(long long memory_limit, OfxStatus expected, long& blocks_left)
{
    host::Host_Options options;
    options.memory_limit_bytes = memory_limit;
    Zonaris_Host z(options);
    auto instance = z.instance();
    if (!instance) return nullptr;
    instance->connect("Source", make_image(Pixel_Depth::f32, frame, [](int x, int y, int c) {
                          return c == 3 ? 1.0f : static_cast<float>((x * 7 + y * 13 + c * 5) % 17) / 16.0f;
                      }));
    set_value(*instance, "radius", {radius});
    host::Render_Request request;
    request.depth = Pixel_Depth::u8;
    std::shared_ptr<Image_Buffer> output;
    EXPECT_EQ(instance->render(request, output), expected);
    blocks_left = static_cast<long>(z.host.live_memory_blocks());
    EXPECT_TRUE(z.host.violations().empty());
    return output;
}

TEST(Zonaris_Blur_Host, ShortMemoryRefinesTheTilesAndTheFrameComesOutTheSame)
{
    const std::int64_t lens = lens_table_bytes();
    const std::int64_t one_worker_frame = (frame.x2 + 22) * (frame.y2 + 22) * 97;
    long blocks = -1;

    Zonaris_Log_Reader plain_log;
    const auto plain = render_blur(-1, kOfxStatOK, blocks);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain_log.count("memory init failed. Trying with more tiles\n"), 0);

    Zonaris_Log_Reader log;
    const auto refined = render_blur(lens + one_worker_frame * 2 / 3, kOfxStatOK, blocks);
    ASSERT_TRUE(refined);
    EXPECT_EQ(blocks, 0);
    const int failures = log.count("memory init failed. Trying with more tiles\n");
    EXPECT_GE(failures, 1);
    EXPECT_EQ(log.count("cols: "), failures); // every failure refined the grid
    for (int y = frame.y1; y < frame.y2; ++y)
        for (int x = frame.x1; x < frame.x2; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(refined->get(x, y, c), plain->get(x, y, c), 1.0 / 255.0) << x << ", " << y;
}

TEST(Zonaris_Blur_Host, NoMemoryForAnyGridFailsAsOutOfMemory)
{
    const std::int64_t lens = lens_table_bytes();
    Zonaris_Log_Reader log;
    long blocks = -1;
    render_blur(lens + 1000, kOfxStatErrMemory, blocks);
    EXPECT_EQ(blocks, 0); // every block given back
    const int failures = log.count("memory init failed. Trying with more tiles\n");
    EXPECT_GE(failures, 3);
    // The last failure found no side left to split.
    EXPECT_EQ(log.count("cols: "), failures - 1);
}

} // namespace
} // namespace kv::test
