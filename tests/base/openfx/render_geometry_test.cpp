// Where images and regions lie as the effect sees them, at render scales below 1, with unequal
// scales and with non-square pixels: the layer descriptions, the source description, the region
// records, and the rendered image.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "effect_host.h"
#include "ofx_api.h"

namespace kv::test {
namespace {

using host::Image_Buffer;
using host::Pixel_Depth;

struct Geometry_Case {
    OfxPointD scale;
    double pixel_aspect;
    // Expected at that scale, in pixels, y counted down from the project's top.
    std::string source, background;
    // Region records: canonical coordinates (x in pixels times the pixel aspect), not scaled.
    std::string source_region, background_region;
};

// A 200 x 100 project; Source at (8, 20)-(108, 72) and Background at (4, 40)-(36, 96), bottom-up. At
// full resolution the Source's top-left pixel lies at (8, 28) and the Background's at (4, 4) from the
// project's top-left; at scale s both lie at s times that, so a full-resolution point times the
// render scale lands on the same pixel of the layer.
const Geometry_Case geometry_cases[] = {
    {{1, 1}, 1, "100x52@8,28", "32x56@4,4", "8,20 108,72", "4,40 36,96"},
    {{0.5, 0.5}, 1, "50x26@4,14", "16x28@2,2", "8,20 108,72", "4,40 36,96"},
    {{0.25, 0.25}, 1, "25x13@2,7", "8x14@1,1", "8,20 108,72", "4,40 36,96"},
    {{1, 0.5}, 1, "100x26@8,14", "32x28@4,2", "8,20 108,72", "4,40 36,96"},
    {{0.5, 1}, 1, "50x52@4,28", "16x56@2,4", "8,20 108,72", "4,40 36,96"},
    {{1, 0.5}, 2, "100x26@8,14", "32x28@4,2", "16,20 216,72", "8,40 72,96"},
};

std::string number(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

std::string geometry(const Geometry_Case& c)
{
    return "scale " + number(c.scale.x) + "," + number(c.scale.y) + " aspect " + number(c.pixel_aspect);
}

// The reports cut to their first `length` characters.
std::vector<std::string> heads(const std::vector<std::string>& reports, size_t length)
{
    std::vector<std::string> out;
    for (const std::string& r : reports)
        out.push_back(r.substr(0, length));
    return out;
}

TEST(Render_Geometry, ScalesAndPixelAspectReachEveryDescriptionRegionAndTheImage)
{
    for (const Geometry_Case& c : geometry_cases) {
        SCOPED_TRACE(geometry(c));
        Loaded_Effect l;
        auto instance = l.instance();
        ASSERT_TRUE(instance);
        instance->set_project_size(200, 100);
        auto source = pattern(Pixel_Depth::f32, {8, 20, 108, 72});
        auto background = pattern(Pixel_Depth::f32, {4, 40, 36, 96});
        source->pixel_aspect = c.pixel_aspect;
        background->pixel_aspect = c.pixel_aspect;
        instance->connect("Source", source);
        instance->connect("Background", background);

        Log_Reader log;
        host::Render_Request request;
        request.render_scale = c.scale;
        std::shared_ptr<Image_Buffer> output;
        ASSERT_EQ(instance->render(request, output), kOfxStatOK);
        ASSERT_TRUE(output);
        // The effect copies: the output is the host's scaled source, where the source lies.
        EXPECT_TRUE(same_pixels(*host::rescale(*source, c.scale.x, c.scale.y), *output));

        const std::string source_head = "data " + c.source + " ";
        EXPECT_EQ(heads(log.reports("render source "), source_head.size()),
                  std::vector<std::string>{source_head});
        EXPECT_EQ(heads(log.reports("render output "), source_head.size()),
                  std::vector<std::string>{source_head});
        const std::string background_head = "data " + c.background + " ";
        EXPECT_EQ(heads(log.reports("render layer Background "), background_head.size()),
                  std::vector<std::string>{background_head});
        const std::string g = geometry(c);
        EXPECT_EQ(log.reports("render geometry "),
                  (std::vector<std::string>{"source " + g, "output " + g, "Background " + g,
                                            "Highlight scale 1,1 aspect 1"}));
        // The host asked for the region of definition at the render's scale.
        EXPECT_EQ(log.reports("region "),
                  (std::vector<std::string>{"Background " + c.background_region + " " + g,
                                            "Source " + c.source_region + " " + g}));

        // A user's change at that scale: the source's geometry without its data, a layer with its own.
        log = Log_Reader();
        instance->instance_changed(kOfxTypeClip, "Source", kOfxChangeUserEdited, 0, c.scale);
        const std::string described = "null " + c.source + " ";
        EXPECT_EQ(heads(log.reports("source description "), described.size()),
                  std::vector<std::string>{described});
        EXPECT_EQ(log.reports("source geometry "), std::vector<std::string>{g});
        const std::string layer = "data " + c.background + " ";
        EXPECT_EQ(heads(log.reports("background layer "), layer.size()), std::vector<std::string>{layer});
        EXPECT_EQ(log.reports("background geometry "), std::vector<std::string>{g});
        EXPECT_TRUE(l.host.violations().empty());
        EXPECT_EQ(l.host.live_images(), 0u);
    }
}

// A full-frame source sits at the project's top at every scale; measured against the unscaled
// project height it would sit half the project lower at scale 0.5.
TEST(Render_Geometry, FullFrameSourceSitsAtTheTopAtEveryScale)
{
    for (const double s : {1.0, 0.5, 0.25}) {
        Loaded_Effect l;
        auto instance = l.instance();
        ASSERT_TRUE(instance);
        instance->set_project_size(16, 1080);
        instance->connect("Source", pattern(Pixel_Depth::u8, {0, 0, 16, 1080}));
        const Log_Reader log;
        host::Render_Request request;
        request.render_scale = {s, s};
        request.depth = Pixel_Depth::u8;
        std::shared_ptr<Image_Buffer> output;
        ASSERT_EQ(instance->render(request, output), kOfxStatOK);
        const std::string head =
            "data " + std::to_string(int(16 * s)) + "x" + std::to_string(int(1080 * s)) + "@0,0 ";
        EXPECT_EQ(heads(log.reports("render source "), head.size()), std::vector<std::string>{head}) << s;
    }
}

// Non-square pixels make a source's region fractional: 712 pixels from -1 at aspect 0.9 span
// -0.9 .. 639.9. The effect keeps the source's region; whole-pixel records must cover it, or the host,
// taking the effect's answer, crops the image by a column on each side.
TEST(Render_Geometry, RegionsRoundOutwardSoThatNoPixelIsLost)
{
    struct Case {
        double pixel_aspect;
        OfxRectI bounds;
        OfxRectD proposed;  // the host's region, canonical
        std::string record; // what the effect is given and answers
    };
    const Case cases[] = {
        {0.9, {-1, 0, 711, 64}, {-0.9, 0, 639.9, 64}, "-1,0 640,64"},
        {1.0667, {-3, -2, 600, 30}, {-3.2001, -2, 640.02, 30}, "-4,-2 641,30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixel_aspect);
        for (const bool prefill : {true, false}) {
            host::Host_Options options;
            options.prefill_region_of_definition = prefill;
            Loaded_Effect l(options);
            auto instance = l.instance();
            ASSERT_TRUE(instance);
            auto source = pattern(Pixel_Depth::f32, c.bounds);
            source->pixel_aspect = c.pixel_aspect;
            instance->connect("Source", source);

            Log_Reader log;
            OfxRectD rod{};
            const OfxStatus status = instance->region_of_definition(0, {1, 1}, rod);
            EXPECT_EQ(log.reports("region Source "),
                      std::vector<std::string>{c.record + " scale 1,1 aspect " + number(c.pixel_aspect)});
            if (prefill) {
                // The answer covers the host's own region: that one stands, exactly.
                EXPECT_EQ(status, kOfxStatReplyDefault);
                EXPECT_NEAR(rod.x1, c.proposed.x1, 1e-9);
                EXPECT_NEAR(rod.x2, c.proposed.x2, 1e-9);
            } else {
                EXPECT_EQ(status, kOfxStatOK);
                EXPECT_EQ(number(rod.x1) + "," + number(rod.y1) + " " + number(rod.x2) + "," + number(rod.y2),
                          c.record);
            }

            // Every source pixel reaches the output; what lies beyond it is transparent.
            std::shared_ptr<Image_Buffer> output;
            ASSERT_EQ(instance->render({}, output), kOfxStatOK);
            ASSERT_TRUE(output);
            EXPECT_TRUE(holds_in_place(*output, *source)) << "prefill " << prefill;
            EXPECT_TRUE(l.host.violations().empty());
        }
    }
}

} // namespace
} // namespace kv::test
