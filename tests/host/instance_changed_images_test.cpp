// Images fetched inside an instance-changed action, as an effect with a picker or a measuring button
// fetches them: every connected clip gives its image at the instance's depth and the action's render
// scale, an unconnected one gives none, and the images are given back when the action ends.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "ofx_api.h"
#include "plugin.h"

namespace kv::host {
namespace {

struct Probe {
    Probe() : host(Host_Options{})
    {
        std::string error;
        plugin = Plugin::open(host, KV_ACTION_PROBE_PLUGIN, 0, error);
        if (!plugin) ADD_FAILURE() << error;
        EXPECT_EQ(plugin->load_and_describe(kOfxImageEffectContextGeneral), kOfxStatOK);
        instance =
            std::make_unique<Instance>(*plugin, *plugin->context_descriptor(kOfxImageEffectContextGeneral));
    }
    double value(const std::string& name) { return instance->param(name).value.at(0); }

    Host host;
    std::unique_ptr<Plugin> plugin;
    std::unique_ptr<Instance> instance;
};

// A horizontal ramp: red of column x is x / (width - 1).
std::shared_ptr<Image_Buffer> ramp(Pixel_Depth depth, int width, int height)
{
    auto image = Image_Buffer::make(depth, {0, 0, width, height});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            image->set(x, y, 0, static_cast<float>(x) / static_cast<float>(width - 1));
            image->set(x, y, 3, 1.0f);
        }
    return image;
}

bool handled(OfxStatus s)
{
    return s == kOfxStatOK || s == kOfxStatReplyDefault;
}

TEST(Instance_Changed_Images, ClipsGiveTheirImagesAtTheInstanceDepthAndTheActionScale)
{
    struct Case {
        Pixel_Depth depth;
        double scale;
        int bits;
    };
    for (const Case c :
         {Case{Pixel_Depth::f32, 1.0, 32}, Case{Pixel_Depth::u8, 0.5, 8}, Case{Pixel_Depth::u16, 0.25, 16}}) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits at scale " + std::to_string(c.scale));
        Probe p;
        // 256 columns, so that column 100 at full resolution is red 100/255 (exact in 8 bits).
        p.instance->connect("Depth", ramp(Pixel_Depth::f32, 256, 8));
        p.instance->set_depth(c.depth);
        p.instance->set_project_size(16, 8); // the output's size with no Source
        ASSERT_EQ(p.instance->create(), kOfxStatOK);
        p.instance->param("pick").value = {100, 2};
        ASSERT_TRUE(handled(p.instance->instance_changed(kOfxTypeParameter, "pick", kOfxChangeUserEdited, 0,
                                                         {c.scale, c.scale})));
        EXPECT_EQ(p.value("image_bits"), c.bits);
        EXPECT_EQ(p.value("image_width"), 256 * c.scale);
        // At a reduced scale the pixel under the point averages its neighbours of the ramp.
        const double covered = 1.0 / c.scale;
        const double expected = (std::floor(100 * c.scale) * covered + (covered - 1) / 2) / 255.0;
        EXPECT_NEAR(p.value("picked"), expected, c.bits == 8 ? 0.6 / 255 : 1e-4);
        ASSERT_TRUE(
            handled(p.instance->instance_changed(kOfxTypeParameter, "measure", kOfxChangeUserEdited)));
        EXPECT_NEAR(p.value("level"), 1.0, 1e-6);
        EXPECT_EQ(p.host.live_images(), 0u);
        EXPECT_TRUE(p.host.violations().empty());
        // The render that follows is unaffected by the images the actions made.
        Render_Request request;
        request.depth = c.depth;
        request.render_scale = {c.scale, c.scale};
        std::shared_ptr<Image_Buffer> output;
        ASSERT_EQ(p.instance->render(request, output), kOfxStatOK);
        EXPECT_NEAR(output->get(0, 0, 0), p.value("picked"), 1.0 / 255);
    }
}

TEST(Instance_Changed_Images, AnUnconnectedClipGivesNoImageAndTheActionStillSucceeds)
{
    Probe p;
    ASSERT_EQ(p.instance->create(), kOfxStatOK);
    p.instance->param("pick").value = {3, 4};
    ASSERT_TRUE(handled(p.instance->instance_changed(kOfxTypeParameter, "pick", kOfxChangeUserEdited)));
    EXPECT_EQ(p.value("picked"), -1.0);
    EXPECT_EQ(p.value("edits"), 1.0);
    // Changes of any other reason are not user edits.
    ASSERT_TRUE(handled(p.instance->instance_changed(kOfxTypeParameter, "pick", kOfxChangePluginEdited)));
    EXPECT_EQ(p.value("edits"), 1.0);
    EXPECT_TRUE(p.host.violations().empty());
}

// A clip connected to an image whose pixels are not read yet gives no image in a change action, at any
// render scale: the action goes on as for an unconnected clip, and no image stays out.
TEST(Instance_Changed_Images, AClipWithoutPixelsGivesNoImage)
{
    for (const double scale : {1.0, 0.5}) {
        SCOPED_TRACE(scale);
        Probe p;
        p.instance->connect("Depth", Image_Buffer::without_pixels(Pixel_Depth::f32, {0, 0, 256, 8}));
        p.instance->set_project_size(16, 8);
        ASSERT_EQ(p.instance->create(), kOfxStatOK);
        p.instance->param("pick").value = {100, 2};
        ASSERT_TRUE(handled(p.instance->instance_changed(kOfxTypeParameter, "pick", kOfxChangeUserEdited, 0,
                                                         {scale, scale})));
        EXPECT_EQ(p.value("picked"), -1.0);
        EXPECT_EQ(p.value("edits"), 1.0);
        EXPECT_EQ(p.host.live_images(), 0u);
        EXPECT_TRUE(p.host.violations().empty());
    }
}

} // namespace
} // namespace kv::host
