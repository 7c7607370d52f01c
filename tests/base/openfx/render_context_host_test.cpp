// The binding's render context in a real host round: the probe effect copies Source to Output
// through a scratch layer in the host's image memory, on the library's thread pool, with the host's
// abort query. The host checks after every action that images and image memory were given back.

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ofx_api.h"
#include "plugin.h"

namespace kv::host {
namespace {

const std::string probe_path = KV_RENDER_CONTEXT_PROBE_PLUGIN;

// Opens the probe plugin, describes it for the filter context and creates an instance from it, in
// that order, on a host built from the given options.
struct Probe {
    explicit Probe(Host_Options options = {}) : host(std::move(options))
    {
        std::string error;
        plugin = Plugin::open(host, probe_path, 0, error);
        EXPECT_TRUE(plugin) << error;
        EXPECT_EQ(plugin->load_and_describe(kOfxImageEffectContextFilter), kOfxStatOK);
        OfxStatus status = kOfxStatFailed;
        instance = plugin->create_instance(kOfxImageEffectContextFilter, status);
        EXPECT_EQ(status, kOfxStatOK);
    }

    // Renders at `depth` and checks the host's books: nothing left behind, whatever the outcome.
    OfxStatus render(Pixel_Depth depth, std::shared_ptr<Image_Buffer>& output,
                     std::optional<OfxRectI> window = {})
    {
        Render_Request request;
        request.depth = depth;
        // Padded output rows make a copy that assumed tightly packed rows land on the wrong bytes.
        request.row_padding = 20;
        request.window = window;
        const OfxStatus status = instance->render(request, output);
        // These checks run whatever the status, so failing renders must also give back every image
        // and memory block.
        EXPECT_TRUE(host.violations().empty()) << host.violations().front();
        EXPECT_EQ(host.live_memory_blocks(), 0u);
        EXPECT_EQ(host.live_images(), 0u);
        return status;
    }

    // Declared first, the host is constructed before the plugin and instance and destroyed after
    // them.
    Host host;
    std::unique_ptr<Plugin> plugin;
    std::unique_ptr<Instance> instance;
};

std::shared_ptr<Image_Buffer> pattern(Pixel_Depth depth, OfxRectI bounds)
{
    auto image = Image_Buffer::make(depth, bounds, 12);
    for (int y = bounds.y1; y < bounds.y2; ++y) {
        for (int x = bounds.x1; x < bounds.x2; ++x) {
            for (int c = 0; c < 4; ++c) {
                // Values are (x*31 + y*17 + c*7) % 101 / 100; e.g. x 1, y 0, c 0 gives 0.31, while
                // x -5, y 3, c 0 gives -104 % 101 = -3, so -0.03.
                image->set(x, y, c, static_cast<float>((x * 31 + y * 17 + c * 7) % 101) / 100.0f);
            }
        }
    }
    return image;
}

::testing::AssertionResult same_image(const Image_Buffer& a, const Image_Buffer& b)
{
    // Bounds must match exactly before pixels are compared, so a shifted copy fails here.
    if (a.bounds.x1 != b.bounds.x1 || a.bounds.y1 != b.bounds.y1 || a.bounds.x2 != b.bounds.x2 ||
        a.bounds.y2 != b.bounds.y2) {
        return ::testing::AssertionFailure() << "bounds differ";
    }
    for (int y = a.bounds.y1; y < a.bounds.y2; ++y) {
        for (int x = a.bounds.x1; x < a.bounds.x2; ++x) {
            for (int c = 0; c < 4; ++c) {
                // Exact equality: the copy must reproduce each channel, not approximate it.
                if (a.get(x, y, c) != b.get(x, y, c)) {
                    return ::testing::AssertionFailure() << "pixel " << x << ", " << y << " channel " << c;
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(Render_Context_Host, CopiesThroughHostScratchInEveryDepth)
{
    // Each depth gets a fresh Probe, so the abort-query count starts from zero.
    for (Pixel_Depth depth : {Pixel_Depth::u8, Pixel_Depth::u16, Pixel_Depth::f32}) {
        Probe probe;
        // The bounds are 95 by 58 pixels (61 - 3 rows), and those 58 rows drive the abort-query
        // count checked below.
        const auto source = pattern(depth, {-5, 3, 90, 61});
        probe.instance->connect("Source", source);
        std::shared_ptr<Image_Buffer> output;
        ASSERT_EQ(probe.render(depth, output), kOfxStatOK);
        ASSERT_TRUE(output);
        EXPECT_TRUE(same_image(*output, *source)) << depth_string(depth);
        // One abort query before each of the two kernels, one per row of each, one after each launch.
        EXPECT_EQ(probe.host.abort_queries(), 2 * (1 + 58 + 1));
    }
}

TEST(Render_Context_Host, MissingSourceGivesTransparentBlack)
{
    Probe probe;
    std::shared_ptr<Image_Buffer> output;
    // With no source to take bounds from, the window sets a 16 by 9 output, and every channel must
    // be zero.
    ASSERT_EQ(probe.render(Pixel_Depth::u8, output, OfxRectI{0, 0, 16, 9}), kOfxStatOK);
    ASSERT_TRUE(output);
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 16; ++x) {
            for (int c = 0; c < 4; ++c) {
                ASSERT_EQ(output->get(x, y, c), 0.0f);
            }
        }
    }
}

TEST(Render_Context_Host, HostWithoutACpuCountStillRenders)
{
    Host_Options options;
    options.cpu_count = 0;
    Probe probe(options);
    const auto source = pattern(Pixel_Depth::f32, {0, 0, 40, 30});
    probe.instance->connect("Source", source);
    std::shared_ptr<Image_Buffer> output;
    ASSERT_EQ(probe.render(Pixel_Depth::f32, output), kOfxStatOK);
    EXPECT_TRUE(same_image(*output, *source));
}

TEST(Render_Context_Host, AbortEndsTheRenderAndGivesEverythingBack)
{
    Host_Options options;
    // Ten queries are far fewer than a full 64-row copy makes, so the abort lands mid-render, and
    // Probe::render still checks that everything was given back.
    options.abort_after_queries = 10;
    Probe probe(options);
    probe.instance->connect("Source", pattern(Pixel_Depth::u16, {0, 0, 64, 64}));
    std::shared_ptr<Image_Buffer> output;
    EXPECT_EQ(probe.render(Pixel_Depth::u16, output), kOfxStatFailed);
}

TEST(Render_Context_Host, ShortOfImageMemoryFailsTheRenderAsSuch)
{
    Host_Options options;
    // A 64 by 64 float image at 16 bytes a pixel needs 65536 bytes, far above the 1000-byte limit,
    // so the status must be kOfxStatErrMemory rather than a plain failure.
    options.memory_limit_bytes = 1000;
    Probe probe(options);
    probe.instance->connect("Source", pattern(Pixel_Depth::f32, {0, 0, 64, 64}));
    std::shared_ptr<Image_Buffer> output;
    EXPECT_EQ(probe.render(Pixel_Depth::f32, output), kOfxStatErrMemory);
}

} // namespace
} // namespace kv::host
