// The framework in a host with the habits other hosts have and ours shows only when asked: Describe
// run twice on one descriptor, the bundle folder as the plug-in's file path, images stored top-down
// (negative row bytes), an output image larger than the render window, no pre-filled region of
// definition, non-square and unpremultiplied inputs, private input copies, extra inputs in a depth of
// their own.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "effect_host.h"
#include "ofx_api.h"

namespace kv::test {
namespace {

using host::Image_Buffer;
using host::Pixel_Depth;

const char* const filter = kOfxImageEffectContextFilter;
const char* const general = kOfxImageEffectContextGeneral;

// The descriptor's properties after an instance was made, in a host with `options`.
std::map<std::string, host::Property> described(host::Host_Options options)
{
    Loaded_Effect l(std::move(options));
    auto instance = l.instance();
    EXPECT_TRUE(instance);
    return l.plugin->descriptor().props.all();
}

TEST(Host_Habits, DescribingTwiceGivesTheDescriptorOfDescribingOnce)
{
    host::Host_Options twice;
    twice.describe_twice = true;
    const auto once = described({});
    const auto again = described(twice);
    EXPECT_EQ(again.at(kOfxImageEffectPropSupportedContexts).strings,
              (std::vector<std::string>{filter, general}));
    EXPECT_EQ(again.at(kOfxImageEffectPropSupportedPixelDepths).strings,
              (std::vector<std::string>{kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat}));
    ASSERT_EQ(once.size(), again.size());
    for (const auto& [name, property] : once) {
        const host::Property& other = again.at(name);
        EXPECT_TRUE(property.ints == other.ints && property.doubles == other.doubles &&
                    property.strings == other.strings && property.pointers == other.pointers)
            << name;
    }
}

TEST(Host_Habits, BundleFolderAsTheFilePath)
{
    host::Host_Options options;
    options.file_path_is_bundle = true;
    Loaded_Effect l(options);
    auto instance = l.instance(general);
    ASSERT_TRUE(instance);
    const std::string path = l.plugin->descriptor().props.get_string(kOfxPluginPropFilePath);
    EXPECT_EQ(path, std::string(KV_TEST_EFFECT_PLUGIN).substr(0, path.size()));
    EXPECT_EQ(path.substr(path.size() - std::string("kv_test_effect.ofx.bundle").size()),
              "kv_test_effect.ofx.bundle");
    auto source = pattern(Pixel_Depth::u16, {0, 0, 12, 5});
    instance->connect("Source", source);
    std::shared_ptr<Image_Buffer> output;
    host::Render_Request request;
    request.depth = Pixel_Depth::u16;
    ASSERT_EQ(instance->render(request, output), kOfxStatOK);
    EXPECT_TRUE(same_pixels(*source, *output));
}

// Images whose rows run from the top down in memory: the host hands out the bottom row's address and
// negative row bytes; the effect reads and writes them in place, with a positive stride.
TEST(Host_Habits, ImagesStoredTopDown)
{
    struct Case {
        const char* what;
        bool all_top_down;    // every image the host hands out, the output too
        bool source_top_down; // only the connected source (the output keeps positive row bytes)
    };
    const Case cases[] = {{"every image", true, false}, {"source only", false, true}};
    const std::pair<Pixel_Depth, int> depths[] = {
        {Pixel_Depth::u8, 4}, {Pixel_Depth::u16, 8}, {Pixel_Depth::f32, 16}};
    for (const Case& c : cases) {
        for (const auto& [depth, pixel_bytes] : depths) {
            SCOPED_TRACE(::testing::Message() << c.what << ", " << pixel_bytes << " bytes a pixel");
            host::Host_Options options;
            options.negative_row_bytes = c.all_top_down;
            Loaded_Effect l(options);
            auto instance = l.instance();
            ASSERT_TRUE(instance);
            instance->set_project_size(200, 100);
            auto source = pattern(depth, {10, 20, 110, 70});
            if (c.source_top_down) source = host::stored(*source, true);
            instance->connect("Source", source);
            instance->connect("Background", pattern(depth, {0, 0, 30, 10}));
            const Log_Reader log;
            host::Render_Request request;
            request.depth = depth;
            request.row_padding = 20;
            std::shared_ptr<Image_Buffer> output;
            ASSERT_EQ(instance->render(request, output), kOfxStatOK);
            ASSERT_TRUE(output);
            EXPECT_EQ(output->top_down, c.all_top_down);
            EXPECT_TRUE(same_pixels(*source, *output));
            EXPECT_TRUE(padding_untouched(*output));
            const std::string size = " size " + std::to_string(pixel_bytes) + " premultiplied 1";
            const int row = 100 * pixel_bytes;
            EXPECT_EQ(log.reports("render source "),
                      std::vector<std::string>{"data 100x50@10,30 stride " + std::to_string(row) + size});
            const int output_row = row + 20;
            EXPECT_EQ(
                log.reports("render output "),
                std::vector<std::string>{"data 100x50@10,30 stride " +
                                         std::to_string(c.all_top_down ? output_row : -output_row) + size});
            const int layer_row = 30 * pixel_bytes;
            EXPECT_EQ(
                log.reports("render layer Background "),
                std::vector<std::string>{"data 30x10@0,90 stride " +
                                         std::to_string(c.all_top_down ? layer_row : -layer_row) + size});
            EXPECT_TRUE(l.host.violations().empty());
        }
    }
}

// The effect renders its whole output image, also where it reaches beyond the render window: the
// source where it lies, transparent elsewhere, nothing written outside the image.
TEST(Host_Habits, OutputLargerThanTheRenderWindow)
{
    host::Host_Options options;
    options.output_margin = 3;
    Loaded_Effect l(options);
    auto instance = l.instance();
    ASSERT_TRUE(instance);
    instance->set_project_size(200, 100);
    auto source = pattern(Pixel_Depth::f32, {10, 20, 110, 70});
    instance->connect("Source", source);
    const Log_Reader log;
    host::Render_Request request;
    request.row_padding = 8;
    std::shared_ptr<Image_Buffer> output;
    ASSERT_EQ(instance->render(request, output), kOfxStatOK);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->bounds.x1, 7);
    EXPECT_EQ(output->bounds.y2, 73);
    ASSERT_EQ(log.reports("render output ").size(), 1u);
    EXPECT_EQ(log.reports("render output ")[0].rfind("data 106x56@7,27 ", 0), 0u)
        << log.reports("render output ")[0];
    EXPECT_TRUE(holds_in_place(*output, *source));
    EXPECT_TRUE(padding_untouched(*output));
    EXPECT_TRUE(l.host.violations().empty());
}

// Everything at once, in both contexts and every depth, at full and at unequal render scales: the
// effect loads, describes, makes instances and renders every source pixel, and gives every image back.
TEST(Host_Habits, AllHabitsAtOnceInEveryContextAndDepth)
{
    host::Host_Options options;
    options.prefill_region_of_definition = false;
    options.negative_row_bytes = true;
    options.output_margin = 2;
    options.describe_twice = true;
    options.file_path_is_bundle = true;
    options.private_input_copies = true;
    for (const char* context : {filter, general}) {
        for (const Pixel_Depth depth : {Pixel_Depth::u8, Pixel_Depth::u16, Pixel_Depth::f32}) {
            for (const OfxPointD scale : {OfxPointD{1, 1}, OfxPointD{1, 0.5}}) {
                SCOPED_TRACE(::testing::Message() << context << " " << host::depth_string(depth) << " scale "
                                                  << scale.x << "," << scale.y);
                Loaded_Effect l(options);
                auto instance = l.instance(context);
                ASSERT_TRUE(instance);
                auto source = pattern(depth, {-1, 0, 41, 12});
                source->pixel_aspect = 0.9;
                source->premultiplication = kOfxImageUnPreMultiplied;
                auto background = pattern(depth, {0, 0, 9, 9});
                background->pixel_aspect = 0.9;
                instance->connect("Source", source);
                instance->connect("Background", background);
                const Log_Reader log;
                host::Render_Request request;
                request.depth = depth;
                request.render_scale = scale;
                std::shared_ptr<Image_Buffer> output;
                ASSERT_EQ(instance->render(request, output), kOfxStatOK);
                ASSERT_TRUE(output);
                const auto expected = host::rescale(*source, scale.x, scale.y);
                EXPECT_TRUE(holds_in_place(*output, *expected));
                ASSERT_EQ(log.reports("render source ").size(), 1u);
                EXPECT_EQ(log.reports("render source ")[0].back(), '0'); // not premultiplied
                EXPECT_TRUE(l.host.violations().empty());
                EXPECT_EQ(l.host.live_images(), 0u);
                EXPECT_EQ(l.host.live_memory_blocks(), 0u);
            }
        }
    }
}

TEST(Host_Habits, ExtraInputInADepthOfItsOwnCountsAsNotConnected)
{
    // The effect reads extra inputs with the output's pixel type: an 8-bit Background at a float render
    // would be read as the wrong type, so it is left out, and the render goes on without it.
    for (bool own_depth : {false, true}) {
        host::Host_Options options;
        options.inputs_in_own_depth = own_depth;
        Loaded_Effect l(options);
        auto instance = l.instance();
        ASSERT_TRUE(instance);
        instance->connect("Source", pattern(Pixel_Depth::f32, {0, 0, 6, 4}));
        instance->connect("Background", pattern(Pixel_Depth::u8, {0, 0, 6, 4}));
        const Log_Reader log;
        host::Render_Request request;
        std::shared_ptr<Image_Buffer> output;
        ASSERT_EQ(instance->render(request, output), kOfxStatOK);
        ASSERT_EQ(log.reports("render layer Background ").size(), 1u);
        EXPECT_EQ(log.reports("render layer Background ")[0].rfind(own_depth ? "null 0x0" : "data 6x4@", 0),
                  0u)
            << log.reports("render layer Background ")[0];
        EXPECT_TRUE(l.host.violations().empty());
        EXPECT_EQ(l.host.live_images(), 0u);
    }
}

} // namespace
} // namespace kv::test
