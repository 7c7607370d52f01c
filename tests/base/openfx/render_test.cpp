// Renders of the test effect through the host: the source copied bit-exactly into the output, the
// images described as the host hands them, the layer map, and the region actions.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "effect_host.h"
#include "ofx_api.h"

namespace kv::test {
namespace {

using host::Image_Buffer;
using host::Pixel_Depth;

struct Depth_Case {
    Pixel_Depth depth;
    int pixel_bytes;
    const char* pipeline;
};
const Depth_Case depths[] = {
    {Pixel_Depth::u8, 4, "8 bit rgba uc - cpu"},
    {Pixel_Depth::u16, 8, "16 bit rgba uc - cpu"},
    {Pixel_Depth::f32, 16, "32 bit rgba float - cpu"},
};

// Renders the test effect at the case's depth into an output whose rows end in `row_padding` bytes:
// the source's pixels come back bit for bit, the padding untouched, every image and block given back.
void expect_bit_exact_copy(Loaded_Effect& l, host::Instance& instance, const Image_Buffer& source,
                           const Depth_Case& c, int row_padding)
{
    host::Render_Request request;
    request.depth = c.depth;
    request.row_padding = row_padding;
    std::shared_ptr<Image_Buffer> output;
    ASSERT_EQ(instance.render(request, output), kOfxStatOK) << c.pipeline;
    ASSERT_TRUE(output);
    EXPECT_TRUE(same_pixels(source, *output)) << c.pipeline;
    EXPECT_TRUE(padding_untouched(*output)) << c.pipeline;
    EXPECT_TRUE(l.host.violations().empty());
    EXPECT_EQ(l.host.live_images(), 0u);
    EXPECT_EQ(l.host.live_memory_blocks(), 0u);
}

TEST(Render, CopiesTheSourceBitExactlyInEveryDepth)
{
    for (const Depth_Case& c : depths) {
        Loaded_Effect l;
        auto instance = l.instance();
        ASSERT_TRUE(instance);
        instance->set_project_size(200, 100);
        const OfxRectI bounds{10, 20, 110, 70};
        auto source = pattern(c.depth, bounds, 12);
        instance->connect("Source", source);
        instance->connect("Background", pattern(c.depth, {0, 0, 30, 10}, 0));

        const Log_Reader log;
        expect_bit_exact_copy(l, *instance, *source, c, 20);

        EXPECT_TRUE(log.contains(std::string("translating render call to ") + c.pipeline + "\n"));
        // Bounds (10, 20)-(110, 70) in a project 100 high: 100 x 50 at x 10, y 30, stored bottom-up.
        const std::string size = std::to_string(c.pixel_bytes);
        // The host hands inputs out repacked; the output keeps its padded rows.
        const std::string stride = std::to_string(-(100 * c.pixel_bytes));
        EXPECT_EQ(log.reports("render source "),
                  std::vector<std::string>{"data 100x50@10,30 stride " + stride + " size " + size +
                                           " premultiplied 1"});
        EXPECT_EQ(log.reports("render output "),
                  std::vector<std::string>{"data 100x50@10,30 stride " +
                                           std::to_string(-(100 * c.pixel_bytes + 20)) + " size " + size +
                                           " premultiplied 1"});
        // Every layer clip has an entry; the one not connected has the default description.
        EXPECT_EQ(log.reports("render layer "),
                  (std::vector<std::string>{"Background data 30x10@0,90 stride " +
                                                std::to_string(-30 * c.pixel_bytes) + " size " + size +
                                                " premultiplied 1",
                                            "Highlight null 0x0@0,0 stride 0 size -1 premultiplied 0"}));
        // The timing table follows each render.
        EXPECT_TRUE(log.contains("root"));
    }
}

// Rows whose byte length is not a multiple of the channel size (13 bytes of padding after every row of
// every image): such an image reaches the effect as an aligned copy with rows 128-byte aligned, the
// output copied back into the host's rows bit exactly with its padding untouched; 8-bit images, whose
// pixels are aligned anyway, are used in place.
TEST(Render, RowsOfAnyByteLengthReachTheEffectAligned)
{
    for (const Depth_Case& c : depths) {
        Loaded_Effect l;
        l.host.options().input_row_padding = 13;
        auto instance = l.instance();
        ASSERT_TRUE(instance);
        instance->set_project_size(200, 100);
        auto source = pattern(c.depth, {10, 20, 110, 70}, 0);
        instance->connect("Source", source);
        const Log_Reader log;
        expect_bit_exact_copy(l, *instance, *source, c, 13);
        const std::int64_t row = 100 * c.pixel_bytes;
        const std::string stride =
            std::to_string(c.depth == Pixel_Depth::u8 ? -(row + 13) : (row + 127) / 128 * 128);
        const std::string described = "data 100x50@10,30 stride " + stride + " size " +
                                      std::to_string(c.pixel_bytes) + " premultiplied 1";
        EXPECT_EQ(log.reports("render source "), std::vector<std::string>{described}) << c.pipeline;
        EXPECT_EQ(log.reports("render output "), std::vector<std::string>{described}) << c.pipeline;
    }
}

TEST(Render, ScaledRenderDescribesTheScale)
{
    Loaded_Effect l;
    auto instance = l.instance();
    ASSERT_TRUE(instance);
    auto source = pattern(Pixel_Depth::f32, {0, 0, 16, 8});
    instance->connect("Source", source);
    host::Render_Request request;
    request.render_scale = {0.5, 0.5};
    std::shared_ptr<Image_Buffer> output;
    ASSERT_EQ(instance->render(request, output), kOfxStatOK);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->width(), 8);
    EXPECT_EQ(output->height(), 4);
    EXPECT_TRUE(l.host.violations().empty());
}

TEST(Render, RegionOfDefinition)
{
    Loaded_Effect l;
    auto instance = l.instance();
    ASSERT_TRUE(instance);
    instance->connect("Source", pattern(Pixel_Depth::u8, {10, 20, 110, 70}));
    OfxRectD rod{};
    // The effect answers the source's region, which is what the host proposes: its own stands.
    EXPECT_EQ(instance->region_of_definition(0, {1, 1}, rod), kOfxStatReplyDefault);
    EXPECT_EQ(rod.x1, 10);
    EXPECT_EQ(rod.y2, 70);

    instance->param("margin").value = {5};
    EXPECT_EQ(instance->region_of_definition(0, {1, 1}, rod), kOfxStatOK);
    EXPECT_EQ(rod.x1, 5);
    EXPECT_EQ(rod.y1, 15);
    EXPECT_EQ(rod.x2, 115);
    EXPECT_EQ(rod.y2, 75);
}

TEST(Render, RegionsOfInterestForSourceAndConnectedLayersOnly)
{
    Loaded_Effect l;
    auto instance = l.instance();
    ASSERT_TRUE(instance);
    instance->connect("Source", pattern(Pixel_Depth::u8, {0, 0, 100, 50}));
    instance->connect("Background", pattern(Pixel_Depth::u8, {-5, -6, 40, 30}));
    const OfxRectD requested{10.7, 20.2, 60.9, 40.5};
    std::map<std::string, OfxRectD> rois;
    ASSERT_EQ(instance->regions_of_interest(0, {1, 1}, requested, rois), kOfxStatOK);
    // Source: the request, as the host gave it (the effect keeps the pixels that cover it); a
    // connected layer: its own region.
    EXPECT_EQ(rois["Source"].x1, 10.7);
    EXPECT_EQ(rois["Source"].y1, 20.2);
    EXPECT_EQ(rois["Source"].x2, 60.9);
    EXPECT_EQ(rois["Source"].y2, 40.5);
    EXPECT_EQ(rois["Background"].x1, -5);
    EXPECT_EQ(rois["Background"].y2, 30);
    // Not connected: left at what the host proposed.
    EXPECT_EQ(rois["Highlight"].x1, 10.7);
    EXPECT_EQ(rois["Highlight"].y2, 40.5);
}

// The host starts every clip's range empty: only what the adapter names is needed. The source
// always, connected or not; a layer clip only when connected and declared with temporal access
// (Highlight), never otherwise (Background).
TEST(Render, FramesNeeded)
{
    Loaded_Effect l;
    auto instance = l.instance();
    ASSERT_TRUE(instance);
    using Ranges = std::map<std::string, std::vector<double>>;
    Ranges ranges;
    ASSERT_EQ(instance->frames_needed(7, ranges), kOfxStatOK);
    EXPECT_EQ(ranges, (Ranges{{"Source", {7, 7}}, {"Background", {}}, {"Highlight", {}}}));
    instance->connect("Highlight", pattern(Pixel_Depth::u8, {0, 0, 4, 4}));
    instance->connect("Background", pattern(Pixel_Depth::u8, {0, 0, 4, 4}));
    ASSERT_EQ(instance->frames_needed(7, ranges), kOfxStatOK);
    EXPECT_EQ(ranges, (Ranges{{"Source", {7, 7}}, {"Background", {}}, {"Highlight", {7, 7}}}));
}

} // namespace
} // namespace kv::test

namespace kv::test {
namespace {

// What the effect sees through its plug-in context when the user changes the Source clip.
std::vector<std::string> context_seen(const std::optional<std::string>& host_name)
{
    host::Host_Options options;
    options.name = host_name;
    Loaded_Effect l(options);
    auto instance = l.instance();
    if (!instance) return {};
    instance->set_project_size(200, 100);
    instance->connect("Source", pattern(Pixel_Depth::f32, {10, 20, 110, 70}));
    instance->connect("Background", pattern(Pixel_Depth::f32, {0, 0, 30, 10}));
    const Log_Reader log;
    instance->instance_changed(kOfxTypeClip, "Source", kOfxChangeUserEdited);
    EXPECT_EQ(l.host.live_images(), 0u);
    std::vector<std::string> seen = log.reports("source description ");
    for (const std::string& s : log.reports("background layer "))
        seen.push_back(s);
    return seen;
}

TEST(PluginContext, SourceGeometryWithoutDataAndLayersThatKeepTheirImage)
{
    EXPECT_EQ(context_seen("org.korvane.test-host"),
              (std::vector<std::string>{"null 100x50@10,30 stride -1600 size 16 premultiplied 1",
                                        "data 30x10@0,90 stride -480 size 16 premultiplied 1"}));
    // Fusion hosts get no layers from the context.
    EXPECT_EQ(context_seen("com.blackmagicdesign.Fusion"),
              (std::vector<std::string>{"null 100x50@10,30 stride -1600 size 16 premultiplied 1", "empty"}));
}

// A layer from get_layer keeps the host's image while its pointer is held: pixels read through it
// during the action are the host's, though the host spoils every input copy it gets back; the image
// is given back when the action ends.
TEST(PluginContext, LayerPixelsAreTheHostsWhileThePointerIsHeld)
{
    host::Host_Options options;
    options.private_input_copies = true;
    Loaded_Effect l(options);
    auto instance = l.instance();
    ASSERT_TRUE(instance);
    instance->connect("Source", pattern(Pixel_Depth::f32, {0, 0, 8, 8}));
    const auto background = pattern(Pixel_Depth::f32, {-3, 2, 27, 12});
    instance->connect("Background", background);
    std::uint64_t expected = 0;
    for (int y = background->bounds.y1; y < background->bounds.y2; ++y) {
        const unsigned char* row = background->pixel(background->bounds.x1, y);
        for (int i = 0; i < background->width() * background->pixel_bytes(); ++i)
            expected += row[i];
    }
    const Log_Reader log;
    const OfxStatus status = instance->instance_changed(kOfxTypeClip, "Source", kOfxChangeUserEdited);
    ASSERT_TRUE(status == kOfxStatOK || status == kOfxStatReplyDefault);
    EXPECT_EQ(log.reports("background pixels "), std::vector<std::string>{std::to_string(expected)});
    EXPECT_TRUE(l.host.violations().empty());
    EXPECT_EQ(l.host.live_images(), 0u);
}

TEST(PluginContext, PremultiplicationStates)
{
    const std::pair<const char*, const char*> cases[] = {
        {kOfxImageOpaque, "1"}, {kOfxImagePreMultiplied, "1"}, {kOfxImageUnPreMultiplied, "0"}};
    for (const auto& [state, expected] : cases) {
        Loaded_Effect l;
        auto instance = l.instance();
        ASSERT_TRUE(instance);
        auto source = pattern(Pixel_Depth::u8, {0, 0, 4, 4});
        source->premultiplication = state;
        instance->connect("Source", source);
        const Log_Reader log;
        std::shared_ptr<Image_Buffer> output;
        ASSERT_EQ(instance->render({}, output), kOfxStatOK);
        ASSERT_EQ(log.reports("render source ").size(), 1u);
        const std::string line = log.reports("render source ")[0];
        EXPECT_EQ(line.substr(line.size() - 1), expected) << state;
    }
}

} // namespace
} // namespace kv::test
