// Zonaris as a host sees it: one plug-in with its identity, the "getting plugin description" log line,
// its clips, and its 34 parameters against a table written out here, in both contexts.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cfloat>
#include <optional>
#include <string>
#include <vector>

#include "ofx_api.h"
#include "zonaris_host.h"

namespace kv::test {
namespace {

using host::Effect;
using host::Property_Set;

// The two OFX contexts Zonaris supports. Every test below that takes a context runs the same
// checks once in each.
const char* const filter = kOfxImageEffectContextFilter;
const char* const general = kOfxImageEffectContextGeneral;

// The plug-in count is read from the binary itself. The identity is read from the OFX plug-in
// struct before loading, and the label and properties from the descriptor after load and describe.
TEST(Zonaris_Describe, one_plugin_with_its_identity)
{
    std::string error;
    // On failure, `count` fills `error`, and the message is streamed so it shows next to the wrong
    // count.
    EXPECT_EQ(host::Plugin::count(KV_ZONARIS_PLUGIN, error), 1) << error;
    Zonaris_Log_Reader log;
    Zonaris_Host z;
    ASSERT_TRUE(z.plugin);
    EXPECT_STREQ(z.plugin->ofx().pluginIdentifier, "com.korvane.openFX.Zonaris");
    EXPECT_EQ(z.plugin->ofx().pluginVersionMajor, 1u);
    EXPECT_EQ(z.plugin->ofx().pluginVersionMinor, 5u);
    // Loading comes before describing, as OFX requires; the descriptor properties below exist only
    // after `describe` succeeds.
    ASSERT_EQ(z.plugin->load(), kOfxStatOK);
    ASSERT_EQ(z.plugin->describe(), kOfxStatOK);
    const Property_Set& d = z.plugin->descriptor().props;
    EXPECT_EQ(d.get_string(kOfxPropLabel), "KV Zonaris");
    EXPECT_EQ(d.get_string(kOfxImageEffectPluginPropGrouping), "Korvane");
    // The version property carries three integers. The first two must agree with the major and
    // minor fields checked above.
    EXPECT_EQ(d.find(kOfxPropVersion)->ints, (std::vector<int>{1, 5, 2}));
    EXPECT_EQ(d.get_string(kOfxPropPluginDescription), "Simulates a camera's focus change (Zonaris).\n");
    EXPECT_EQ(d.find(kOfxImageEffectPropSupportedContexts)->strings,
              (std::vector<std::string>{filter, general}));
    EXPECT_EQ(d.find(kOfxImageEffectPropSupportedPixelDepths)->strings,
              (std::vector<std::string>{kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat}));
    // Only "at least once": describing may log the line more than once.
    EXPECT_GE(log.count("getting plugin description\n"), 1);
}

// The binary offers the two entry points and nothing of the framework or the effect.
TEST(Zonaris_Describe, exports_only_the_entry_points)
{
    // RTLD_NOW resolves every symbol at open, so an unresolved dependency fails here. RTLD_LOCAL
    // keeps the library's symbols out of the global namespace during the test.
    void* library = dlopen(KV_ZONARIS_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_NE(dlsym(library, "OfxGetPlugin"), nullptr);
    EXPECT_NE(dlsym(library, "OfxGetNumberOfPlugins"), nullptr);
    // Each of these exact symbol spellings must not resolve. If one did, the binary would be
    // exporting internals beyond the two OFX entry points.
    for (const char* hidden :
         {"_ZN2kv18plugin_descriptionEv", "kv_openfx_registration_anchor",
          "_ZN2kv14set_log_folderERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"})
        EXPECT_EQ(dlsym(library, hidden), nullptr) << hidden;
    dlclose(library);
}

TEST(Zonaris_Describe, clips)
{
    Zonaris_Host z;
    // The plug-in is described in the filter context and then in the general context, so both
    // context descriptors exist before the loop reads them.
    ASSERT_TRUE(z.describe(filter));
    ASSERT_EQ(z.plugin->describe_in_context(general), kOfxStatOK);
    for (const char* context : {filter, general}) {
        const Effect* e = z.plugin->context_descriptor(context);
        ASSERT_NE(e, nullptr);
        std::vector<std::string> names;
        for (const auto& c : e->clips)
            names.push_back(c->name);
        // Clip order is part of the expectation: the loop below relies on Source and Output coming
        // first.
        EXPECT_EQ(names, (std::vector<std::string>{"Source", "Output", "Depth", "Iris", "Highlight"}))
            << context;
        // Starts at index 2 to check only the optional layer clips (Depth, Iris, Highlight).
        // Source and Output are required and are not checked here.
        for (size_t i = 2; i < e->clips.size(); ++i) {
            const Property_Set& p = e->clips[i]->props;
            EXPECT_EQ(p.get_int(kOfxImageClipPropOptional), 1) << e->clips[i]->name;
            EXPECT_EQ(p.get_int(kOfxImageEffectPropTemporalClipAccess), 0) << e->clips[i]->name;
            EXPECT_EQ(p.get_int(kOfxImageClipPropIsMask), 0) << e->clips[i]->name;
            EXPECT_EQ(p.get_string(kOfxPropLabel), e->clips[i]->name);
            EXPECT_EQ(p.find(kOfxImageEffectPropSupportedComponents)->strings,
                      std::vector<std::string>{kOfxImageComponentRGBA});
        }
    }
}

// A min/max pair, used both for a parameter's hard limits and for its slider (display) limits.
struct Range {
    double min, max;
};

// One host parameter as declared; layer parameters are clips and group ends declare nothing.
struct Expected {
    // The name also serves as the `parent` value of the parameters inside a group.
    std::string name;
    std::string type;
    std::string label;
    std::string parent;
    std::vector<double> default_value; // none for groups and the button
    // An empty optional means the test does not check that limit at all, not that the parameter
    // has none.
    std::optional<Range> range;
    std::optional<Range> display;
    std::vector<std::string> options;
};

// Parameters are compared by position, so this table must list them in exactly the order the
// plug-in declares them. A new parameter means a new row at the matching index.
std::vector<Expected> expected_parameters()
{
    // Short names for the OFX type strings, so each table row fits on one line.
    const std::string d = kOfxParamTypeDouble, i = kOfxParamTypeInteger, b = kOfxParamTypeBoolean,
                      c = kOfxParamTypeChoice, g = kOfxParamTypeGroup, p = kOfxParamTypeDouble2D,
                      button = kOfxParamTypePushButton, rgba = kOfxParamTypeRGBA;
    // Group parameter names; they are also the parent of each member row below.
    const std::string depth = "->_Depth_Buffer...", iris = "->_Iris...",
                      highlight = "->_Highlight_Selection...", outside = "->_Outside_Image...";
    // Both outside-edge choices offer the same four options in this order.
    const std::vector<std::string> outside_options = {"border color", "mirrored image", "repeated image",
                                                      "color"};
    // A parent of "" means the parameter sits at the top level. A range of ±DBL_MAX stands for the
    // limits of a parameter left unbounded.
    return {
        {"show",
         c,
         "show",
         "",
         {0},
         {},
         {},
         {"normal blur", "iris", "depth-buffer", "highlight, selection", "highlight, selection only",
          "info density", "sharp zone"}},
        {"radius", d, "radius", "", {0}, Range{0, 999}, Range{0, 100}, {}},
        {"focal_distance", d, "focal distance", "", {255}, Range{-1000, 1000}, Range{-100, 355}, {}},
        {"focal_point", p, "pick focal distance", "", {0.5, 0.5}, {}, {}, {}},
        {"highlight_intensity", d, "highlight intensity", "", {0}, Range{0, 9999}, Range{0, 5}, {}},
        {"gamma_correction", b, "gamma correction", "", {1}, {}, {}, {}},
        {depth, g, "-> Depth Buffer...", "", {}, {}, {}, {}},
        {"depth_invert", b, "depth invert", depth, {0}, {}, {}, {}},
        {"depth_curve", d, "depth curve", depth, {1}, Range{0, 9999999}, Range{0, 3}, {}},
        {"black_point", d, "black point", depth, {0}, Range{-1000000, 1000000}, Range{0, 1}, {}},
        {"white_point", d, "white point", depth, {1}, Range{-1000000, 1000000}, Range{0, 1}, {}},
        {"auto_range", button, "auto range", depth, {}, {}, {}, {}},
        {iris, g, "-> Iris...", "", {}, {}, {}, {}},
        {"iris_rounded", d, "rounded", iris, {1}, Range{0, 1}, Range{0, 1}, {}},
        {"iris_facets", i, "facets", iris, {3}, Range{3, 999}, Range{3, 10}, {}},
        {"iris_angle", d, "angle", iris, {0}, Range{-DBL_MAX, DBL_MAX}, Range{0, 360}, {}},
        {"iris_border_thickness", d, "border thickness", iris, {0.3}, Range{0, 1}, Range{0, 1}, {}},
        {"iris_border_brightness", d, "border brightness", iris, {0}, Range{-1, 1}, Range{-1, 1}, {}},
        {"iris_aspect", d, "x/y aspect", iris, {0}, Range{-0.75, 0.75}, Range{-0.75, 0.75}, {}},
        {highlight, g, "-> Highlight Selection...", "", {}, {}, {}, {}},
        {"lightness_start",
         d,
         "lightness start",
         highlight,
         {0.8},
         Range{-DBL_MAX, DBL_MAX},
         Range{0, 1},
         {}},
        {"lightness_end", d, "lightness end", highlight, {1}, Range{-DBL_MAX, DBL_MAX}, Range{0, 1}, {}},
        {"lightness_soften", d, "lightness soften", highlight, {0}, Range{0, DBL_MAX}, Range{0, 3}, {}},
        {outside, g, "-> Outside Image...", "", {}, {}, {}, {}},
        {"outside_horizontal", c, "outside horizontal", outside, {0}, {}, {}, outside_options},
        {"outside_vertical", c, "outside vertical", outside, {0}, {}, {}, outside_options},
        {"outside_color", rgba, "outside color", outside, {0, 0, 0, 1}, {}, {}, {}},
    };
}

// Integer, boolean and choice properties store ints, and double properties store doubles.
// Converting either to doubles lets one comparison serve every type; for example, an integer
// default of 3 becomes {3.0}. A missing property yields an empty vector, which fails against any
// non-empty expectation.
std::vector<double> numbers(const host::Property* p)
{
    if (p == nullptr) return {};
    if (!p->doubles.empty()) return p->doubles;
    return std::vector<double>(p->ints.begin(), p->ints.end());
}

TEST(Zonaris_Describe, parameters_in_both_contexts)
{
    Zonaris_Host z;
    ASSERT_TRUE(z.describe(filter));
    ASSERT_EQ(z.plugin->describe_in_context(general), kOfxStatOK);
    const std::vector<Expected> expected = expected_parameters();
    for (const char* context : {filter, general}) {
        const Effect& e = *z.plugin->context_descriptor(context);
        // Checking the count first keeps the indexed loop from running past either list.
        ASSERT_EQ(e.params.params.size(), expected.size()) << context;
        for (size_t k = 0; k < expected.size(); ++k) {
            const Expected& x = expected[k];
            const host::Param_Object& param = *e.params.params[k];
            const Property_Set& props = param.props;
            const std::string where = std::string(context) + " " + x.name;
            EXPECT_EQ(param.name, x.name) << where;
            EXPECT_EQ(param.type, x.type) << where;
            EXPECT_EQ(props.get_string(kOfxPropLabel), x.label) << where;
            EXPECT_EQ(props.get_string(kOfxParamPropParent), x.parent) << where;
            // Every declared parameter must start enabled and visible.
            EXPECT_EQ(props.get_int(kOfxParamPropEnabled), 1) << where;
            EXPECT_EQ(props.get_int(kOfxParamPropSecret), 0) << where;
            if (x.type == kOfxParamTypeGroup) {
                EXPECT_EQ(props.get_int(kOfxParamPropGroupOpen), 0) << where; // declared closed
            }
            // Groups and the push button have no default, so an empty expected default skips the
            // check.
            if (!x.default_value.empty()) {
                EXPECT_EQ(numbers(props.find(kOfxParamPropDefault)), x.default_value) << where;
            }
            if (x.range) {
                EXPECT_EQ(numbers(props.find(kOfxParamPropMin)), std::vector<double>{x.range->min}) << where;
                EXPECT_EQ(numbers(props.find(kOfxParamPropMax)), std::vector<double>{x.range->max}) << where;
            }
            if (x.display) {
                EXPECT_EQ(numbers(props.find(kOfxParamPropDisplayMin)), std::vector<double>{x.display->min})
                    << where;
                EXPECT_EQ(numbers(props.find(kOfxParamPropDisplayMax)), std::vector<double>{x.display->max})
                    << where;
            }
            if (!x.options.empty()) {
                EXPECT_EQ(props.find(kOfxParamPropChoiceOption)->strings, x.options) << where;
            }
        }
        // These two properties belong to one parameter each, so they are checked outside the
        // table. The focal point's default {0.5, 0.5} is in normalised coordinates, where 0.5 is
        // halfway across and up the frame.
        const Property_Set& angle = e.params.find("iris_angle")->props;
        EXPECT_EQ(angle.get_string(kOfxParamPropDoubleType), kOfxParamDoubleTypeAngle);
        EXPECT_EQ(e.params.find("focal_point")->props.get_string(kOfxParamPropDefaultCoordinateSystem),
                  kOfxParamCoordinatesNormalised);
    }
}

// An instance fetches every declared parameter and clip from the host.
TEST(Zonaris_Describe, instances_are_created_in_both_contexts)
{
    // A fresh host per context, so the instance from one context does not share state with the
    // other.
    for (const char* context : {filter, general}) {
        Zonaris_Host z;
        EXPECT_NE(z.instance(context), nullptr) << context;
    }
}

} // namespace
} // namespace kv::test
