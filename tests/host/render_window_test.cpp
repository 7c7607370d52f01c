// The host's render window: a render asked for a window gets an output image with exactly those bounds
// (a host that allocates only what it asks for), whatever the Source's origin and pixel aspect, and a
// plug-in that copies by position fills it with the Source's pixels at the same positions.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ofx_api.h"
#include "plugin.h"

namespace kv::host {
namespace {

TEST(Render_Window, OutputImageHasTheWindowsBoundsAndPixels)
{
    for (Pixel_Depth depth : {Pixel_Depth::u8, Pixel_Depth::u16, Pixel_Depth::f32}) {
        for (const int origin : {0, -11, 11}) {
            SCOPED_TRACE(std::string(depth_string(depth)) + " origin " + std::to_string(origin));
            Host host;
            std::string error;
            auto plugin = Plugin::open(host, KV_MINIMAL_COPY_PLUGIN, 0, error);
            ASSERT_TRUE(plugin) << error;
            ASSERT_EQ(plugin->load_and_describe(kOfxImageEffectContextFilter), kOfxStatOK);
            OfxStatus status = kOfxStatFailed;
            auto instance = plugin->create_instance(kOfxImageEffectContextFilter, status);
            ASSERT_TRUE(instance);

            const OfxRectI bounds{origin, origin, origin + 90, origin + 56};
            auto source = Image_Buffer::make(depth, bounds);
            for (int y = bounds.y1; y < bounds.y2; ++y)
                for (int x = bounds.x1; x < bounds.x2; ++x)
                    for (int c = 0; c < 4; ++c)
                        source->set(x, y, c, static_cast<float>((x * 7 + y * 13 + c * 29) & 63) / 63.0f);
            source->pixel_aspect = 0.9;
            instance->connect("Source", source);

            Render_Request request;
            request.depth = depth;
            const OfxRectI window{origin + 20, origin + 10, origin + 70, origin + 45};
            request.window = window;
            std::shared_ptr<Image_Buffer> output;
            ASSERT_EQ(instance->render(request, output), kOfxStatOK);
            ASSERT_TRUE(output);
            EXPECT_EQ(output->bounds.x1, window.x1);
            EXPECT_EQ(output->bounds.y1, window.y1);
            EXPECT_EQ(output->bounds.x2, window.x2);
            EXPECT_EQ(output->bounds.y2, window.y2);
            EXPECT_EQ(output->pixel_aspect, 0.9);
            for (int y = window.y1; y < window.y2; ++y)
                for (int x = window.x1; x < window.x2; ++x)
                    for (int c = 0; c < 4; ++c)
                        ASSERT_EQ(output->get(x, y, c), source->get(x, y, c)) << x << ", " << y;
            instance.reset();
            EXPECT_TRUE(host.violations().empty());
        }
    }
}

} // namespace
} // namespace kv::host
