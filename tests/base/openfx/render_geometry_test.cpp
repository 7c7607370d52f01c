// Where images and regions lie as the effect sees them, at render scales below 1, with unequal
// scales and with non-square pixels: the layer descriptions, the source description, the region
// records, and the rendered image.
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

struct Geometry_Case {
    OfxPointD scale;
    double pixel_aspect;
    // Expected at that scale, in pixels, y counted down from the project's top.
    std::string source, background;
    // Region records: the clips' pixels at that scale, y counted up as the host counts it.
    std::string source_region, background_region;
};

// A 200 x 100 project; Source at (8, 20)-(108, 72) and Background at (4, 40)-(36, 96), bottom-up. At
// full resolution the Source's top-left pixel lies at (8, 28) and the Background's at (4, 4) from the
// project's top-left; at scale s both lie at s times that, so a full-resolution point times the
// render scale lands on the same pixel of the layer.
const Geometry_Case geometry_cases[] = {
    {{1, 1}, 1, "100x52@8,28", "32x56@4,4", "8,20 108,72", "4,40 36,96"},
    {{0.5, 0.5}, 1, "50x26@4,14", "16x28@2,2", "4,10 54,36", "2,20 18,48"},
    {{0.25, 0.25}, 1, "25x13@2,7", "8x14@1,1", "2,5 27,18", "1,10 9,24"},
    {{1, 0.5}, 1, "100x26@8,14", "32x28@4,2", "8,10 108,36", "4,20 36,48"},
    {{0.5, 1}, 1, "50x52@4,28", "16x56@2,4", "4,20 54,72", "2,40 18,96"},
    {{1, 0.5}, 2, "100x26@8,14", "32x28@4,2", "8,10 108,36", "4,20 36,48"},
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

// Non-square pixels make a source's region fractional: 711 pixels from -1 at aspect 0.9 span -0.9 ..
// 639.9 canonical units; at aspect 0.2 one canonical unit is five pixels; and the products are not
// exact in binary (44 x 1.4568 / 1.4568 is not 44). The effect is given the source's pixels at the
// render scale, and what it keeps goes back as the host gave it: the output has exactly the source's
// pixels, and a margin of whole pixels adds exactly that many on each side, at every aspect and scale.
TEST(Render_Geometry, RegionsKeepTheSourcesPixelsAtEveryPixelAspectAndScale)
{
    struct Case {
        double pixel_aspect;
        OfxRectI source, background;
    };
    const Case cases[] = {
        {1.0926, {-3, 2, 59, 33}, {0, 0, 31, 20}}, {1.4568, {0, 0, 44, 9}, {-7, 1, 720, 5}},
        {0.9, {-1, 0, 711, 8}, {3, -2, 47, 6}},    {2, {5, -4, 50, 13}, {0, 0, 9, 9}},
        {0.2, {0, 0, 173, 7}, {-6, 0, 43, 3}},
    };
    auto canonical = [](const OfxRectI& b, double aspect) {
        return OfxRectD{b.x1 * aspect, double(b.y1), b.x2 * aspect, double(b.y2)};
    };
    auto same = [](const OfxRectD& a, const OfxRectD& b) {
        return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
    };
    for (const Case& c : cases)
        for (const double s : {1.0, 0.5})
            for (const bool prefill : {true, false})
                for (const int margin : {0, 3}) {
                    SCOPED_TRACE(testing::Message() << "aspect " << c.pixel_aspect << " scale " << s
                                                    << " prefill " << prefill << " margin " << margin);
                    host::Host_Options options;
                    options.prefill_region_of_definition = prefill;
                    Loaded_Effect l(options);
                    auto instance = l.instance();
                    ASSERT_TRUE(instance);
                    auto source = pattern(Pixel_Depth::f32, c.source);
                    auto background = pattern(Pixel_Depth::f32, c.background);
                    source->pixel_aspect = c.pixel_aspect;
                    background->pixel_aspect = c.pixel_aspect;
                    instance->connect("Source", source);
                    instance->connect("Background", background);
                    instance->param("margin").value = {double(margin)};
                    // The source as the host scales it: the pixels the effect is given.
                    const auto scaled = host::rescale(*source, s, s);
                    const OfxRectI p = scaled->bounds;

                    Log_Reader log;
                    OfxRectD rod{};
                    const OfxStatus status = instance->region_of_definition(0, {s, s}, rod);
                    const std::string g =
                        "scale " + number(s) + "," + number(s) + " aspect " + number(c.pixel_aspect);
                    EXPECT_EQ(log.reports("region Source "),
                              std::vector<std::string>{std::to_string(p.x1) + "," + std::to_string(p.y1) +
                                                       " " + std::to_string(p.x2) + "," +
                                                       std::to_string(p.y2) + " " + g});
                    if (margin == 0) {
                        // The source's own region, exactly: the host's, or the same given back.
                        EXPECT_EQ(status, prefill ? kOfxStatReplyDefault : kOfxStatOK);
                        EXPECT_TRUE(same(rod, canonical(c.source, c.pixel_aspect)));
                    }

                    std::shared_ptr<Image_Buffer> output;
                    host::Render_Request request;
                    request.render_scale = {s, s};
                    ASSERT_EQ(instance->render(request, output), kOfxStatOK);
                    ASSERT_TRUE(output);
                    const OfxRectI o = output->bounds;
                    EXPECT_EQ(o.x1, p.x1 - margin);
                    EXPECT_EQ(o.y1, p.y1 - margin);
                    EXPECT_EQ(o.x2, p.x2 + margin);
                    EXPECT_EQ(o.y2, p.y2 + margin);
                    EXPECT_TRUE(holds_in_place(*output, *scaled));

                    // A region fed back as a region of interest does not grow: the source's is the
                    // request, a layer's its own region, each exactly.
                    std::map<std::string, OfxRectD> rois;
                    ASSERT_EQ(instance->regions_of_interest(0, {s, s}, rod, rois), kOfxStatOK);
                    EXPECT_TRUE(same(rois.at("Source"), rod));
                    EXPECT_TRUE(same(rois.at("Background"), canonical(c.background, c.pixel_aspect)));
                    EXPECT_TRUE(l.host.violations().empty());
                }
}

} // namespace
} // namespace kv::test
