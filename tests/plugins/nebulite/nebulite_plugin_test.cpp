// The Nebulite plug-in through the in-process host: identity, log folder, the enabled states of its
// parameters, its regions of definition and interest, and instance lifetimes.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "nebulite_host.h"
#include "ofx_api.h"

namespace kv::test {
namespace {

using host::Pixel_Depth;

// A 0.5 grey in every channel over the given bounds, for tests where pixel values do not matter.
std::shared_ptr<host::Image_Buffer> grey(OfxRectI bounds)
{
    return make_image(Pixel_Depth::f32, bounds, [](int, int, int) { return 0.5f; });
}

// An action that succeeded, or left the host's default standing.
bool handled(OfxStatus s)
{
    // Used for region of definition and instance-changed, where either reply is acceptable;
    // regions of interest are required to return OK exactly.
    return s == kOfxStatOK || s == kOfxStatReplyDefault;
}

std::string file_text(const std::string& path)
{
    // A missing file reads as an empty string, because inserting an empty stream buffer writes
    // nothing. So the log only has to exist after the render.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Nebulite_Plugin, IdentityAsRegisteredAndDescribed)
{
    std::string error;
    // Loading the binary must find exactly one plug-in; error holds the reason when it does not.
    EXPECT_EQ(host::Plugin::count(KV_NEBULITE_PLUGIN, error), 1) << error;
    Nebulite_Host h;
    ASSERT_TRUE(h.plugin);
    EXPECT_STREQ(h.plugin->ofx().pluginIdentifier, "com.korvane.openfx.Nebulite");
    EXPECT_EQ(h.plugin->ofx().pluginVersionMajor, 1u);
    EXPECT_EQ(h.plugin->ofx().pluginVersionMinor, 5u);
    ASSERT_TRUE(h.describe(kOfxImageEffectContextFilter));
    const host::Property_Set& d = h.plugin->descriptor().props;
    EXPECT_EQ(d.get_string(kOfxPropLabel), "KV Nebulite");
    EXPECT_EQ(d.get_string(kOfxImageEffectPluginPropGrouping), "Korvane");
    // The version property carries three numbers, and its first two match the major and minor
    // numbers above.
    EXPECT_EQ(d.find(kOfxPropVersion)->ints, (std::vector<int>{1, 5, 2}));
    EXPECT_EQ(d.get_string(kOfxPropPluginDescription), "Simulates a camera's nebulite effect.\n");
    EXPECT_EQ(d.find(kOfxImageEffectPropSupportedContexts)->strings,
              (std::vector<std::string>{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}));
}

TEST(Nebulite_Plugin, WritesToItsLogFileInTheHomeFolder)
{
    Nebulite_Host h;
    auto instance = h.instance();
    ASSERT_TRUE(instance);
    instance->connect("Source", grey({0, 0, 8, 8}));
    // The log is read before and after the render because earlier runs may have written to it
    // already. Only the appended part is searched.
    const std::string before = file_text(nebulite_log_path());
    std::shared_ptr<host::Image_Buffer> output;
    ASSERT_EQ(instance->render(host::Render_Request{}, output), kOfxStatOK);
    const std::string after = file_text(nebulite_log_path());
    ASSERT_GT(after.size(), before.size());
    EXPECT_NE(after.find("root", before.size()), std::string::npos); // the render's timing table
}

// The enabled state of every value parameter, written from the effect's table of states.
std::map<std::string, bool> expected_states(int show, bool iris, bool background, bool extend, int horizontal,
                                            int vertical)
{
    // View 0 blurs, views 0 and 1 draw the iris shape, and the outside choices matter only when
    // blurring without extend.
    const bool blur = show == 0;
    const bool shape = show == 0 || show == 1;
    const bool outside = blur && !extend;
    std::map<std::string, bool> e;
    for (const char* name :
         {"radius", "preservative_highlight", "additive_highlight", "gamma_correction", "extend"})
        e[name] = blur;
    // Distortion needs both the blur view and a connected Background.
    e["background_distortion"] = e["distortion_antialias"] = blur && background;
    e["iris_soften"] = shape;
    // With an Iris image connected, colored_iris turns on and the six controls of the drawn shape
    // turn off.
    e["colored_iris"] = shape && iris;
    for (const char* name : {"iris_facets", "iris_angle", "iris_rounded", "iris_border_brightness",
                             "iris_border_thickness", "iris_aspect"})
        e[name] = shape && !iris;
    // The lightness controls are enabled on every view except 1.
    for (const char* name : {"lightness_start", "lightness_end", "lightness_soften"})
        e[name] = show != 1;
    e["outside_horizontal"] = e["outside_vertical"] = outside;
    // Choice index 3 is "color" in outside_options, so the colour is enabled only if one direction
    // uses it.
    e["outside_color"] = outside && (horizontal == 3 || vertical == 3);
    e["show"] = true;
    return e;
}

TEST(Nebulite_Plugin, EnabledStatesFollowViewClipsAndOutsideModes)
{
    Nebulite_Host h;
    auto instance = h.instance(kOfxImageEffectContextGeneral);
    ASSERT_TRUE(instance);
    instance->connect("Source", grey({0, 0, 4, 4}));
    const auto clip = grey({0, 0, 2, 2});
    // 4 × 2 × 8 × 4 = 256 combinations, all on one instance, so each state must follow from the
    // current settings and not from earlier ones.
    for (int show = 0; show < 4; ++show)
        for (int extend = 0; extend < 2; ++extend)
            for (int clips = 0; clips < 8; ++clips)
                for (int outside = 0; outside < 4; ++outside) {
                    // Bit 0 connects Iris, bit 1 Background and bit 2 Highlight. No expected state
                    // depends on Highlight.
                    const bool iris = clips & 1, background = clips & 2, highlight = clips & 4;
                    // outside 0 → (0, 1), 1 → (3, 2), 2 → (2, 3), 3 → (3, 3). This covers colour
                    // in neither direction, in each one alone and in both.
                    const int horizontal = outside & 1 ? 3 : outside % 3; // 3, or 0 .. 2 otherwise
                    const int vertical = outside & 2 ? 3 : 1 + (outside & 1);
                    set_value(*instance, "show", {double(show)});
                    set_value(*instance, "extend", {double(extend)});
                    set_value(*instance, "outside_horizontal", {double(horizontal)});
                    set_value(*instance, "outside_vertical", {double(vertical)});
                    instance->connect("Iris", iris ? clip : nullptr);
                    instance->connect("Background", background ? clip : nullptr);
                    instance->connect("Highlight", highlight ? clip : nullptr);
                    // Only one user edit of show is sent, after every value and clip has changed,
                    // so the plug-in must refresh every state from that one call.
                    ASSERT_TRUE(
                        handled(instance->instance_changed(kOfxTypeParameter, "show", kOfxChangeUserEdited)));
                    const auto expected =
                        expected_states(show, iris, background, extend, horizontal, vertical);
                    for (const auto& p : instance->effect().params.params) {
                        if (p->type == kOfxParamTypeGroup) continue;
                        // Every value parameter must appear in the expected map, so adding a
                        // parameter fails here until expected_states names it.
                        ASSERT_EQ(expected.count(p->name), 1u) << p->name;
                        EXPECT_EQ(p->props.get_int(kOfxParamPropEnabled), expected.at(p->name) ? 1 : 0)
                            << p->name << " show " << show << " extend " << extend << " clips " << clips
                            << " outside " << horizontal << "," << vertical;
                    }
                }
    EXPECT_TRUE(h.host.violations().empty());
}

struct Region_Case {
    const char* what;
    double radius;
    double soften;
    OfxPointD scale;
    double margin; // on every side
};

TEST(Nebulite_Plugin, RegionsWidenByTheBlurMargin)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The margin is the radius rounded up, plus a part that grows with soften: 10.2 gives 11, and
    // soften 50 with radius 100 gives 107. A zero or NaN scale gives no margin, and infinite
    // inputs are capped at 1000000. An infinite soften adds nothing when the radius is 0.
    const Region_Case cases[] = {
        {"radius 0", 0, 0, {1, 1}, 0},
        {"radius 10", 10, 0, {1, 1}, 10},
        {"radius 10 at scale 0.5", 10, 0, {0.5, 0.5}, 10}, // canonical: 5 pixels at that scale
        {"radius 10.2 rounds up", 10.2, 0, {1, 1}, 11},
        {"soften 50, radius 100", 100, 50, {1, 1}, 107},
        {"soften 0.5, radius 100", 100, 0.5, {1, 1}, 101},
        {"render scale 0", 10, 50, {0, 0}, 0},
        {"render scale NaN", 10, 50, {nan, nan}, 0},
        {"render scale infinite", 10, 50, {inf, inf}, 1000000},
        {"largest soften", 10, 1.7976931348623157e308, {1, 1}, 1000000},
        {"infinite soften", 10, inf, {1, 1}, 1000000},
        {"infinite soften, radius 0", 0, inf, {1, 1}, 0},
    };
    Nebulite_Host h;
    auto instance = h.instance();
    ASSERT_TRUE(instance);
    instance->connect("Source", grey({0, 0, 1920, 1080}));
    for (const Region_Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_value(*instance, "radius", {c.radius});
        set_value(*instance, "iris_soften", {c.soften});
        for (int show = 0; show < 4; ++show)
            for (int extend = 0; extend < 2; ++extend) {
                set_value(*instance, "show", {double(show)});
                set_value(*instance, "extend", {double(extend)});
                // The region of definition widens only on view 0 with extend; every other view
                // keeps the 1920 × 1080 source bounds. The Source region of interest widens in
                // every case.
                const double widen = show == 0 && extend ? c.margin : 0.0;
                OfxRectD rod{};
                ASSERT_TRUE(handled(instance->region_of_definition(0, c.scale, rod)));
                EXPECT_EQ(rod.x1, -widen);
                EXPECT_EQ(rod.y1, -widen);
                EXPECT_EQ(rod.x2, 1920 + widen);
                EXPECT_EQ(rod.y2, 1080 + widen);

                std::map<std::string, OfxRectD> rois;
                // Widening is symmetric: radius 10 turns the window {100, 200, 300, 400} into {90,
                // 190, 310, 410}.
                ASSERT_EQ(instance->regions_of_interest(0, c.scale, {100, 200, 300, 400}, rois), kOfxStatOK);
                const OfxRectD source = rois.at("Source");
                EXPECT_EQ(source.x1, 100 - c.margin);
                EXPECT_EQ(source.y1, 200 - c.margin);
                EXPECT_EQ(source.x2, 300 + c.margin);
                EXPECT_EQ(source.y2, 400 + c.margin);
            }
    }
    // An iris clip reaches as far as its own shape; its region of interest is the whole clip.
    instance->connect("Iris", grey({0, 0, 30, 20}));
    set_value(*instance, "radius", {10});
    set_value(*instance, "iris_soften", {0});
    std::map<std::string, OfxRectD> rois;
    ASSERT_EQ(instance->regions_of_interest(0, {1, 1}, {100, 200, 300, 400}, rois), kOfxStatOK);
    const OfxRectD iris = rois.at("Iris");
    EXPECT_EQ(iris.x1, 0);
    EXPECT_EQ(iris.y1, 0);
    EXPECT_EQ(iris.x2, 30);
    EXPECT_EQ(iris.y2, 20);
    // The 30 x 20 image drawn 21 pixels high is 31.5 pixels wide.
    EXPECT_LE(rois.at("Source").x1, 100 - 16);
    // The checks ask only for at least 16 and 10 pixels, about half of 31.5 and 21.
    EXPECT_LE(rois.at("Source").y1, 200 - 10);
    EXPECT_TRUE(h.host.violations().empty());
}

TEST(Nebulite_Plugin, NoSourceImageWidensByTheRadiusOnly)
{
    Nebulite_Host h;
    auto instance = h.instance(kOfxImageEffectContextGeneral);
    ASSERT_TRUE(instance);
    // The project size does not enter the result: the region stays ±10 around the origin instead
    // of covering 640 × 480.
    instance->set_project_size(640, 480);
    set_value(*instance, "radius", {10});
    set_value(*instance, "iris_soften", {50});
    set_value(*instance, "extend", {1});
    OfxRectD rod{};
    ASSERT_TRUE(handled(instance->region_of_definition(0, {1, 1}, rod)));
    // The unconnected Source has an empty region at the origin.
    EXPECT_EQ(rod.x1, -10);
    EXPECT_EQ(rod.y1, -10);
    EXPECT_EQ(rod.x2, 10);
    EXPECT_EQ(rod.y2, 10);
    std::map<std::string, OfxRectD> rois;
    ASSERT_EQ(instance->regions_of_interest(0, {1, 1}, {0, 0, 64, 64}, rois), kOfxStatOK);
    // 64 + 10 = 74. The soften of 50 adds nothing when no Source image is connected.
    EXPECT_EQ(rois.at("Source").x1, -10);
    EXPECT_EQ(rois.at("Source").y2, 74);
}

TEST(Nebulite_Plugin, HundredInstancesLeaveNothingBehind)
{
    Nebulite_Host h;
    ASSERT_TRUE(h.describe(kOfxImageEffectContextFilter));
    for (int i = 0; i < 100; ++i) {
        OfxStatus status = kOfxStatFailed;
        // Each instance is destroyed before the next is created, so any images or memory blocks it
        // leaks add up and show in the counts below.
        auto instance = h.plugin->create_instance(kOfxImageEffectContextFilter, status);
        ASSERT_EQ(status, kOfxStatOK);
        instance.reset();
    }
    EXPECT_TRUE(h.host.violations().empty());
    EXPECT_EQ(h.host.live_images(), 0u);
    EXPECT_EQ(h.host.live_memory_blocks(), 0u);
}

} // namespace
} // namespace kv::test
