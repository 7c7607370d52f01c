// The Nebulite parameters as a host sees them after describe-in-context, compared with the table they
// are written from, in both contexts; and the parameter list the plug-in object holds.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "base/void_parameter.h"
#include "nebulite_host.h"
#include "ofx_api.h"
#include "plugins/nebulite/nebulite_parameter_set.h"

namespace kv::test {
namespace {

// The filter and general contexts; the loop below describes each one in turn on a single host, and
// each must yield the same clips and the same parameters.
const char* const contexts[] = {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral};

// One row per parameter the host receives, in the order the host must receive it. The default
// holds one value per component, so the RGBA row has four. An empty parent marks a top-level
// parameter; otherwise the parent must equal one of the group names below exactly.
struct Expected_Parameter {
    const char* name;
    const char* type;
    const char* label;
    std::vector<double> default_value;
    // When a row has no range or display range, the test skips those limits. Boolean, choice,
    // group and RGBA rows carry neither.
    std::optional<std::vector<double>> range;         // min, max
    std::optional<std::vector<double>> display_range; // display min, display max
    std::vector<std::string> options;
    const char* parent;
};

// The option strings are compared in order with the host's choice options, so each option's
// position is the value the parameter takes.
const std::vector<std::string> show_options = {"normal blur", "iris", "highlight, selection",
                                               "highlight, selection only"};
const std::vector<std::string> outside_options = {"border color", "mirrored image", "repeated image",
                                                  "color"};
// These group names serve both as rows of the table and as the parent column of the rows that
// follow them. The labels the host sees use spaces where these names use underscores.
const char* const iris = "->_Iris...";
const char* const highlight = "->_Highlight_Selection...";
const char* const outside = "->_Outside_Image...";

// Every parameter that the host receives (layers become clips, group ends close their groups).
const std::vector<Expected_Parameter> expected = {
    {"show", kOfxParamTypeChoice, "show", {0}, {}, {}, show_options, ""},
    {"radius", kOfxParamTypeDouble, "radius", {0}, {{0, 999}}, {{0, 100}}, {}, ""},
    {"preservative_highlight",
     kOfxParamTypeDouble,
     "preservative highlight",
     {0},
     {{0, 9999}},
     {{0, 5}},
     {},
     ""},
    {"additive_highlight", kOfxParamTypeDouble, "additive highlight", {0}, {{0, 9999}}, {{0, 5}}, {}, ""},
    {"gamma_correction", kOfxParamTypeBoolean, "gamma correction", {1}, {}, {}, {}, ""},
    {"background_distortion",
     kOfxParamTypeDouble,
     "background distortion",
     {10},
     {{-9999, 9999}},
     {{-100, 100}},
     {},
     ""},
    {"distortion_antialias", kOfxParamTypeInteger, "distortion antialias", {1}, {{0, 10}}, {{0, 3}}, {}, ""},
    {iris, kOfxParamTypeGroup, "-> Iris...", {}, {}, {}, {}, ""},
    {"iris_soften", kOfxParamTypeDouble, "soften", {0}, {{0, DBL_MAX}}, {{0, 50}}, {}, iris},
    {"iris_rounded", kOfxParamTypeDouble, "rounded", {1}, {{0, 1}}, {{0, 1}}, {}, iris},
    {"iris_facets", kOfxParamTypeInteger, "facets", {3}, {{3, 999}}, {{3, 10}}, {}, iris},
    {"iris_angle", kOfxParamTypeDouble, "angle", {0}, {{-DBL_MAX, DBL_MAX}}, {{0, 360}}, {}, iris},
    {"iris_border_thickness", kOfxParamTypeDouble, "border thickness", {0.3}, {{0, 1}}, {{0, 1}}, {}, iris},
    {"iris_border_brightness", kOfxParamTypeDouble, "border brightness", {0}, {{-1, 1}}, {{-1, 1}}, {}, iris},
    {"iris_aspect", kOfxParamTypeDouble, "x/y aspect", {0}, {{-0.75, 0.75}}, {{-0.75, 0.75}}, {}, iris},
    {"colored_iris", kOfxParamTypeBoolean, "colored iris", {0}, {}, {}, {}, iris},
    {highlight, kOfxParamTypeGroup, "-> Highlight Selection...", {}, {}, {}, {}, ""},
    {"lightness_start",
     kOfxParamTypeDouble,
     "lightness start",
     {0.8},
     {{-DBL_MAX, DBL_MAX}},
     {{0, 1}},
     {},
     highlight},
    {"lightness_end",
     kOfxParamTypeDouble,
     "lightness end",
     {1},
     {{-DBL_MAX, DBL_MAX}},
     {{0, 1}},
     {},
     highlight},
    {"lightness_soften",
     kOfxParamTypeDouble,
     "lightness soften",
     {0},
     {{0, DBL_MAX}},
     {{0, 3}},
     {},
     highlight},
    {outside, kOfxParamTypeGroup, "-> Outside Image...", {}, {}, {}, {}, ""},
    {"extend", kOfxParamTypeBoolean, "extend", {0}, {}, {}, {}, outside},
    {"outside_horizontal", kOfxParamTypeChoice, "outside horizontal", {0}, {}, {}, outside_options, outside},
    {"outside_vertical", kOfxParamTypeChoice, "outside vertical", {0}, {}, {}, outside_options, outside},
    {"outside_color", kOfxParamTypeRGBA, "outside color", {0, 0, 0, 1}, {}, {}, {}, outside},
};

// A property's values as doubles, whatever its type.
std::vector<double> numbers(const host::Property_Set& props, const char* name)
{
    // A missing property gives an empty vector, so a missing default shows up as a failed
    // comparison rather than a lookup error.
    const host::Property* p = props.find(name);
    if (p == nullptr) return {};
    // Integer values are widened to double so that an integer parameter's default of 1 compares
    // equal with the table's 1.0.
    if (p->type == host::Property_Type::int_) return std::vector<double>(p->ints.begin(), p->ints.end());
    return p->doubles;
}

TEST(Nebulite_Parameters, HostSeesTheTableInBothContexts)
{
    Nebulite_Host h;
    // A single Nebulite_Host describes both contexts, and each context keeps a descriptor of its
    // own, which is fetched below.
    for (const char* context : contexts) {
        ASSERT_TRUE(h.describe(context));
        const host::Effect* e = h.plugin->context_descriptor(context);
        ASSERT_NE(e, nullptr);

        std::vector<std::string> clips;
        for (const auto& c : e->clips)
            clips.push_back(c->name);
        // Source and Output come first, followed by the three layers in the order the parameter
        // list declares them: Background, Iris, Highlight.
        EXPECT_EQ(clips, (std::vector<std::string>{"Source", "Output", "Background", "Iris", "Highlight"}))
            << context;
        for (const auto& c : e->clips) {
            EXPECT_EQ(c->props.find(kOfxImageEffectPropSupportedComponents)->strings,
                      std::vector<std::string>{kOfxImageComponentRGBA});
            // Only the three extra clips must be optional, free of temporal access and not masks.
            // Source and Output get only the RGBA check above.
            if (c->name == "Source" || c->name == "Output") continue;
            EXPECT_EQ(c->props.get_int(kOfxImageClipPropOptional), 1) << c->name;
            EXPECT_EQ(c->props.get_int(kOfxImageEffectPropTemporalClipAccess), 0) << c->name;
            EXPECT_EQ(c->props.get_int(kOfxImageClipPropIsMask), 0) << c->name;
        }

        // Parameters are compared index by index, so the order matters as well as the content. The
        // table has 25 rows: the 31 entries of the plug-in's own list, minus the three layers and
        // the three group ends.
        ASSERT_EQ(e->params.params.size(), expected.size()) << context;
        for (size_t i = 0; i < expected.size(); ++i) {
            const Expected_Parameter& x = expected[i];
            const host::Param_Object& p = *e->params.params[i];
            SCOPED_TRACE(std::string(context) + " " + x.name);
            EXPECT_EQ(p.name, x.name);
            EXPECT_EQ(p.type, x.type);
            EXPECT_EQ(p.props.get_string(kOfxPropLabel), x.label);
            EXPECT_EQ(p.props.get_string(kOfxParamPropParent), x.parent);
            EXPECT_EQ(p.props.get_int(kOfxParamPropEnabled), 1);
            EXPECT_EQ(p.props.get_int(kOfxParamPropSecret), 0);
            // A group has no default or range, so only its closed state is checked before the row
            // moves on.
            if (std::string(x.type) == kOfxParamTypeGroup) {
                EXPECT_EQ(p.props.get_int(kOfxParamPropGroupOpen), 0); // declared closed
                continue;
            }
            EXPECT_EQ(numbers(p.props, kOfxParamPropDefault), x.default_value);
            if (x.range) {
                // Only the first value of the min and max is compared. Rows that reach ±DBL_MAX
                // check that an unbounded limit reaches the host unchanged.
                EXPECT_EQ(numbers(p.props, kOfxParamPropMin)[0], (*x.range)[0]);
                EXPECT_EQ(numbers(p.props, kOfxParamPropMax)[0], (*x.range)[1]);
            }
            if (x.display_range) {
                EXPECT_EQ(numbers(p.props, kOfxParamPropDisplayMin)[0], (*x.display_range)[0]);
                EXPECT_EQ(numbers(p.props, kOfxParamPropDisplayMax)[0], (*x.display_range)[1]);
            }
            if (std::string(x.type) == kOfxParamTypeChoice) {
                EXPECT_EQ(p.props.find(kOfxParamPropChoiceOption)->strings, x.options);
            }
        }
        // iris_angle is the one double declared as an angle, so it is checked once, outside the
        // row loop.
        EXPECT_EQ(e->params.find("iris_angle")->props.get_string(kOfxParamPropDoubleType),
                  kOfxParamDoubleTypeAngle);
    }
}

// Builds the parameter set directly, with the void factory and an OpenFX host context, without any
// host.
TEST(Nebulite_Parameters, ListHoldsAllThirtyOneInDeclarationOrder)
{
    Parameter_Factory_Void factory;
    Host_Context host_context;
    host_context.plugin_api = [] { return Plugin_Api::openfx; };
    const Nebulite_Parameter_Set set(factory, host_context);
    std::vector<std::string> names;
    std::vector<std::uint64_t> ids;
    // This list also holds the layers, named after their clips, and the group ends, which have
    // empty names. That is why it has 31 entries where the host receives 25.
    for (Parameter* p : set.parameters) {
        names.push_back(p->description().unique_name);
        ids.push_back(p->description().id);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"show",
                                               "radius",
                                               "preservative_highlight",
                                               "additive_highlight",
                                               "gamma_correction",
                                               "Background",
                                               "background_distortion",
                                               "distortion_antialias",
                                               "->_Iris...",
                                               "Iris",
                                               "iris_soften",
                                               "iris_rounded",
                                               "iris_facets",
                                               "iris_angle",
                                               "iris_border_thickness",
                                               "iris_border_brightness",
                                               "iris_aspect",
                                               "colored_iris",
                                               "",
                                               "->_Highlight_Selection...",
                                               "Highlight",
                                               "lightness_start",
                                               "lightness_end",
                                               "lightness_soften",
                                               "",
                                               "->_Outside_Image...",
                                               "extend",
                                               "outside_horizontal",
                                               "outside_vertical",
                                               "outside_color",
                                               ""}));
    // The ids are compared exactly and do not follow declaration order. For example, colored_iris,
    // the 18th entry, has id 11. Reordering or renumbering therefore fails this test even when the
    // names keep their order.
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 12, 15, 13, 14, 17, 16,
                                               18, 11, 19, 20, 22, 25, 26, 28, 45, 46, 52, 47, 48, 49, 51}));
    // outside_color is the only entry checked for a second id.
    EXPECT_EQ(set.outside_color->description().second_id, 50u);
    EXPECT_TRUE(set.iris_group_end->description().label.empty());
    EXPECT_FALSE(set.radius->description().collapsed);
    EXPECT_TRUE(set.soften->description().collapsed);
}

} // namespace
} // namespace kv::test
