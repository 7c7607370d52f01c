// Images a host hands out that do not match what the effect was told: other depths, other
// components, rows too short, empty bounds. None may lead to a read or write outside a host buffer.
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
using host::Property_Set;

// Holds the outcome and log of one render, gathered after the tamper is reset.
struct Rendered {
    OfxStatus status = kOfxStatFailed;
    std::shared_ptr<Image_Buffer> output;
    std::string log;
    std::vector<std::string> layers;
    std::vector<std::string> source;
};

// Renders a float source (with a float Background) while `tamper` changes what the effect sees.
Rendered render_with(Loaded_Effect& l, const Image_Tamper& tamper)
{
    // The status starts as kOfxStatFailed, so a missing instance reads as a failed render.
    Rendered r;
    auto instance = l.instance();
    if (!instance) return r;
    instance->connect("Source", pattern(Pixel_Depth::f32, {0, 0, 12, 6}));
    instance->connect("Background", pattern(Pixel_Depth::f32, {0, 0, 12, 6}));
    // The tamper is program-wide, so it is set only after the clips are connected and reset right
    // after the render. It therefore touches only images handed out during this render and does
    // not carry over into the next case.
    set_image_tamper(tamper);
    // The reader is made just before the render, so its text holds only this render's lines.
    const Log_Reader log;
    host::Render_Request request;
    request.depth = Pixel_Depth::f32;
    r.status = instance->render(request, r.output);
    set_image_tamper(nullptr);
    r.log = log.text();
    r.layers = log.reports("render layer ");
    r.source = log.reports("render source ");
    // These checks run for failed renders too: every image must be given back and no host
    // violation recorded.
    EXPECT_EQ(l.host.live_images(), 0u);
    EXPECT_TRUE(l.host.violations().empty());
    return r;
}

// Only images handed out for the named clip are changed; the others pass through as they are.
Image_Tamper on_clip(const std::string& clip, std::function<void(Property_Set&)> change)
{
    return [clip, change](const std::string& name, Property_Set& image) {
        if (name == clip) change(image);
    };
}

void set_depth(Property_Set& image, const char* depth)
{
    image.set_string(kOfxImageEffectPropPixelDepth, depth);
}

TEST(ImageChecks, SourceOfAnotherFormatFailsTheRender)
{
    const std::vector<std::pair<const char*, Image_Tamper>> cases = {
        {"short depth", on_clip("Source", [](Property_Set& p) { set_depth(p, kOfxBitDepthShort); })},
        {"byte depth", on_clip("Source", [](Property_Set& p) { set_depth(p, kOfxBitDepthByte); })},
        {"rgb", on_clip("Source",
                        [](Property_Set& p) {
                            p.set_string(kOfxImageEffectPropComponents, kOfxImageComponentRGB);
                        })},
        {"alpha", on_clip("Source",
                          [](Property_Set& p) {
                              p.set_string(kOfxImageEffectPropComponents, kOfxImageComponentAlpha);
                          })},
    };
    for (const auto& [what, tamper] : cases) {
        Loaded_Effect l;
        const Rendered r = render_with(l, tamper);
        EXPECT_EQ(r.status, kOfxStatFailed) << what;
        EXPECT_NE(r.log.find("the source image's pixel format differs from the output's"), std::string::npos)
            << what;
    }
}

// These tampers ignore the clip name, so the output is changed too and no pipeline matches it.
TEST(ImageChecks, OutputThatNoPipelineTakesFailsTheRender)
{
    const std::vector<std::pair<const char*, Image_Tamper>> cases = {
        {"rgb everywhere",
         [](const std::string&, Property_Set& p) {
             p.set_string(kOfxImageEffectPropComponents, kOfxImageComponentRGB);
         }},
        // A depth the framework has no pipeline for, on every image.
        {"half everywhere", [](const std::string&, Property_Set& p) { set_depth(p, kOfxBitDepthHalf); }},
    };
    for (const auto& [what, tamper] : cases) {
        Loaded_Effect l;
        const Rendered r = render_with(l, tamper);
        EXPECT_EQ(r.status, kOfxStatFailed) << what;
        EXPECT_NE(r.log.find("found something that needs implementation"), std::string::npos) << what;
    }
}

TEST(ImageChecks, LayerOfAnotherFormatCountsAsNotConnected)
{
    const std::vector<std::pair<const char*, Image_Tamper>> cases = {
        {"short depth", on_clip("Background", [](Property_Set& p) { set_depth(p, kOfxBitDepthShort); })},
        {"rgb", on_clip("Background",
                        [](Property_Set& p) {
                            p.set_string(kOfxImageEffectPropComponents, kOfxImageComponentRGB);
                        })},
    };
    for (const auto& [what, tamper] : cases) {
        Loaded_Effect l;
        const Rendered r = render_with(l, tamper);
        // A Background mismatch does not fail the render: the layer is reported as null with size
        // -1.
        EXPECT_EQ(r.status, kOfxStatOK) << what;
        ASSERT_EQ(r.layers.size(), 2u) << what;
        EXPECT_EQ(r.layers[0], "Background null 0x0@0,0 stride 0 size -1 premultiplied 0") << what;
    }
}

TEST(ImageChecks, RowsShorterThanTheWidthFailTheRender)
{
    for (const char* clip : {"Source", "Output", "Background"}) {
        Loaded_Effect l;
        const Rendered r = render_with(
            l, on_clip(clip, [](Property_Set& p) { p.set_int(kOfxImagePropRowBytes, 12 * 16 - 1); }));
        EXPECT_EQ(r.status, kOfxStatFailed) << clip;
        EXPECT_NE(r.log.find("image rows of clip '" + std::string(clip) + "'"), std::string::npos) << clip;
    }
}

TEST(ImageChecks, EmptyOrInvertedBoundsGiveNoImage)
{
    // Bounds are x1, y1, x2, y2: {5,3,5,6} has zero width, {8,0,2,6} has x2 below x1, and
    // {0,6,12,0} has y2 below y1.
    const std::vector<std::vector<int>> cases = {{5, 3, 5, 6}, {8, 0, 2, 6}, {0, 6, 12, 0}};
    for (const auto& bounds : cases) {
        Loaded_Effect l;
        const Rendered r = render_with(
            l, on_clip("Source", [&](Property_Set& p) { p.set_ints(kOfxImagePropBounds, bounds); }));
        EXPECT_EQ(r.status, kOfxStatOK);
        ASSERT_EQ(r.source.size(), 1u);
        EXPECT_EQ(r.source[0].rfind("null 0x0@", 0), 0u) << r.source[0];
        ASSERT_TRUE(r.output);
        // Nothing to copy: the whole output is the transparent outside colour.
        bool all_zero = true;
        // Reads every channel of every output pixel through get() and requires each to be 0.
        for (int y = r.output->bounds.y1; y < r.output->bounds.y2; ++y)
            for (int x = r.output->bounds.x1; x < r.output->bounds.x2; ++x)
                for (int c = 0; c < 4; ++c)
                    all_zero = all_zero && r.output->get(x, y, c) == 0.0f;
        EXPECT_TRUE(all_zero);
    }
}

} // namespace
} // namespace kv::test
