// Registration, describe and describe-in-context of the test effect, seen from the host.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <string>
#include <vector>

#include "effect_host.h"
#include "ofx_api.h"

namespace kv::test {
namespace {

using host::Effect;
using host::Param_Object;
using host::Property_Set;

// Context names used both to describe the effect and as the expected supported-context list,
// filter first.
const char* const filter = kOfxImageEffectContextFilter;
const char* const general = kOfxImageEffectContextGeneral;

// Throws for an unknown name, so a missing parameter fails the running test with its name instead
// of a null dereference; gtest reports the exception as a test failure.
const Param_Object& param(const Effect& e, const std::string& name)
{
    const Param_Object* p = e.params.find(name);
    if (p == nullptr) throw std::runtime_error("no parameter " + name);
    return *p;
}

// Joins name and type, so one vector comparison checks names, kinds and declaration order
// together.
std::vector<std::string> param_names(const Effect& e)
{
    std::vector<std::string> names;
    for (const auto& p : e.params.params)
        names.push_back(p->name + ":" + p->type);
    return names;
}

TEST(Describe, RegistersOnePluginAsVersionOneFive)
{
    std::string error;
    // The plugin binary must hold exactly one plugin; the error text is shown only on failure.
    EXPECT_EQ(host::Plugin::count(KV_TEST_EFFECT_PLUGIN, error), 1) << error;
    Loaded_Effect l;
    ASSERT_TRUE(l.plugin);
    // Loaded_Effect opens plugin index 0; identifier and version 1.5 come from the registration
    // record, before any load or describe action.
    EXPECT_STREQ(l.plugin->ofx().pluginIdentifier, "com.korvane.test.TestEffect");
    EXPECT_EQ(l.plugin->ofx().pluginVersionMajor, 1u);
    EXPECT_EQ(l.plugin->ofx().pluginVersionMinor, 5u);
}

TEST(Describe, EffectProperties)
{
    Loaded_Effect l;
    // The load and describe actions must both succeed before the descriptor's properties hold the
    // declared values.
    ASSERT_EQ(l.plugin->load(), kOfxStatOK);
    ASSERT_EQ(l.plugin->describe(), kOfxStatOK);
    const Property_Set& d = l.plugin->descriptor().props;
    // The plain, short and long labels all carry the same text.
    for (const char* label : {kOfxPropLabel, kOfxPropShortLabel, kOfxPropLongLabel})
        EXPECT_EQ(d.get_string(label), "KV Test Effect") << label;
    EXPECT_EQ(d.get_string(kOfxImageEffectPluginPropGrouping), "Korvane Tests");
    // The version property has three parts, 1.5.2, while the registration record gives only major
    // 1 and minor 5.
    EXPECT_EQ(d.find(kOfxPropVersion)->ints, (std::vector<int>{1, 5, 2}));
    EXPECT_EQ(d.get_string(kOfxPropPluginDescription), "Copies the source.\n");
    EXPECT_EQ(d.find(kOfxImageEffectPropSupportedContexts)->strings,
              (std::vector<std::string>{filter, general}));
    EXPECT_EQ(d.find(kOfxImageEffectPropSupportedPixelDepths)->strings,
              (std::vector<std::string>{kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat}));
    // Render thread safety is declared per instance.
    EXPECT_EQ(d.get_string(kOfxImageEffectPluginRenderThreadSafety), kOfxImageEffectRenderInstanceSafe);
    // Each flag property with its expected value; the name is streamed so a failure names the
    // flag.
    const std::pair<const char*, int> flags[] = {
        {kOfxImageEffectPluginPropSingleInstance, 1},
        {kOfxImageEffectPluginPropHostFrameThreading, 0},
        {kOfxImageEffectPropSupportsMultiResolution, 1},
        {kOfxImageEffectPropSupportsTiles, 0},
        {kOfxImageEffectPropTemporalClipAccess, 0},
        {kOfxImageEffectPluginPropFieldRenderTwiceAlways, 0},
        {kOfxImageEffectPropSupportsMultipleClipPARs, 0},
        {kOfxImageEffectPropSupportsMultipleClipDepths, 0},
    };
    for (const auto& [name, value] : flags)
        EXPECT_EQ(d.get_int(name), value) << name;
}

TEST(Describe, ClipsInBothContexts)
{
    Loaded_Effect l;
    // describe covers load and describe for the filter context; the general context is then
    // described on the same plugin.
    ASSERT_TRUE(l.describe(filter));
    ASSERT_EQ(l.plugin->describe_in_context(general), kOfxStatOK);
    for (const char* context : {filter, general}) {
        const Effect* e = l.plugin->context_descriptor(context);
        // ASSERT_NE stops the test before a null descriptor is used.
        ASSERT_NE(e, nullptr);
        std::vector<std::string> names;
        for (const auto& c : e->clips)
            names.push_back(c->name);
        // Both contexts must declare the same four clips in this order; the checks below index
        // Background and Highlight by position and rely on it.
        EXPECT_EQ(names, (std::vector<std::string>{"Source", "Output", "Background", "Highlight"}))
            << context;
        for (const auto& c : e->clips) {
            const Property_Set& p = c->props;
            // Every clip takes RGBA only, no tiles, and is not a mask.
            EXPECT_EQ(p.find(kOfxImageEffectPropSupportedComponents)->strings,
                      std::vector<std::string>{kOfxImageComponentRGBA})
                << c->name;
            EXPECT_EQ(p.get_int(kOfxImageEffectPropSupportsTiles), 0) << c->name;
            EXPECT_EQ(p.get_int(kOfxImageClipPropIsMask), 0) << c->name;
        }
        const Property_Set& background = e->clips[2]->props;
        // Background is optional without temporal access; Highlight is optional with temporal
        // access.
        EXPECT_EQ(background.get_int(kOfxImageClipPropOptional), 1);
        EXPECT_EQ(background.get_int(kOfxImageEffectPropTemporalClipAccess), 0);
        EXPECT_EQ(background.get_string(kOfxPropLabel), "Background");
        EXPECT_EQ(background.get_string(kOfxPropLongLabel), "Background");
        const Property_Set& highlight = e->clips[3]->props;
        EXPECT_EQ(highlight.get_int(kOfxImageClipPropOptional), 1);
        EXPECT_EQ(highlight.get_int(kOfxImageEffectPropTemporalClipAccess), 1);
        EXPECT_EQ(highlight.get_string(kOfxPropLabel), "Highlight"); // an empty label keeps the host's
    }
    // Both contexts declare the same parameters with the same properties.
    const Effect& f = *l.plugin->context_descriptor(filter);
    const Effect& g = *l.plugin->context_descriptor(general);
    // ASSERT so the index loop below pairs parameters of the same name and type.
    ASSERT_EQ(param_names(f), param_names(g));
    for (size_t i = 0; i < f.params.params.size(); ++i) {
        const auto& a = f.params.params[i]->props.all();
        const auto& b = g.params.params[i]->props.all();
        ASSERT_EQ(a.size(), b.size());
        // Every property of the filter parameter must exist in the general one with equal ints,
        // doubles and strings; at throws when it is missing, failing the test.
        for (const auto& [name, property] : a) {
            const host::Property& other = b.at(name);
            EXPECT_TRUE(property.ints == other.ints && property.doubles == other.doubles &&
                        property.strings == other.strings)
                << f.params.params[i]->name << " " << name;
        }
    }
}

TEST(Describe, ParametersOfEveryKind)
{
    Loaded_Effect l;
    ASSERT_TRUE(l.describe(filter));
    const Effect& e = *l.plugin->context_descriptor(filter);
    // In list order; group ends, layers and the custom parameter declare no host parameter.
    EXPECT_EQ(param_names(e),
              (std::vector<std::string>{
                  "settings:" kOfxParamTypeGroup, "amount:" kOfxParamTypeDouble,
                  "margin:" kOfxParamTypeInteger, "angle:" kOfxParamTypeDouble, "inner:" kOfxParamTypeGroup,
                  "flag:" kOfxParamTypeBoolean, "mode:" kOfxParamTypeChoice, "tint:" kOfxParamTypeRGBA,
                  "base_color:" kOfxParamTypeRGB, "centre:" kOfxParamTypeDouble2D,
                  "reset:" kOfxParamTypePushButton, "hidden_value:" kOfxParamTypeDouble}));

    // Nesting: "inner" sits in "settings"; what follows the inner end is back in "settings".
    const std::pair<const char*, const char*> parents[] = {
        {"settings", ""},        {"amount", "settings"}, {"margin", "settings"}, {"angle", "settings"},
        {"inner", "settings"},   {"flag", "inner"},      {"mode", "inner"},      {"tint", "inner"},
        {"base_color", "inner"}, {"centre", "settings"}, {"reset", ""},          {"hidden_value", ""},
    };
    // An empty parent marks a top-level parameter.
    for (const auto& [name, parent] : parents)
        EXPECT_EQ(param(e, name).props.get_string(kOfxParamPropParent), parent) << name;

    // Only hidden_value is secret and disabled; every other parameter is visible and enabled.
    for (const auto& p : e.params.params) {
        const bool hidden = p->name == "hidden_value";
        EXPECT_EQ(p->props.get_int(kOfxParamPropSecret), hidden ? 1 : 0) << p->name;
        EXPECT_EQ(p->props.get_int(kOfxParamPropEnabled), hidden ? 0 : 1) << p->name;
    }

    // The outer group starts open, the inner one closed.
    EXPECT_EQ(param(e, "settings").props.get_int(kOfxParamPropGroupOpen), 1);
    EXPECT_EQ(param(e, "inner").props.get_int(kOfxParamPropGroupOpen), 0);

    const Property_Set& amount = param(e, "amount").props;
    // amount accepts 0 to 10 but its slider shows only 0 to 1.
    EXPECT_EQ(amount.get_double(kOfxParamPropDefault), 0.25);
    EXPECT_EQ(amount.get_double(kOfxParamPropMin), 0.0);
    EXPECT_EQ(amount.get_double(kOfxParamPropMax), 10.0);
    EXPECT_EQ(amount.get_double(kOfxParamPropDisplayMin), 0.0);
    EXPECT_EQ(amount.get_double(kOfxParamPropDisplayMax), 1.0);
    EXPECT_EQ(amount.get_string(kOfxParamPropDoubleType), kOfxParamDoubleTypePlain);

    const Property_Set& margin = param(e, "margin").props;
    EXPECT_EQ(margin.get_int(kOfxParamPropDefault), 0);
    // margin accepts -100 to 100 while its display range is 0 to 50, narrower on both sides.
    EXPECT_EQ(margin.get_int(kOfxParamPropMin), -100);
    EXPECT_EQ(margin.get_int(kOfxParamPropMax), 100);
    EXPECT_EQ(margin.get_int(kOfxParamPropDisplayMin), 0);
    EXPECT_EQ(margin.get_int(kOfxParamPropDisplayMax), 50);

    const Property_Set& angle = param(e, "angle").props;
    EXPECT_EQ(angle.get_double(kOfxParamPropDefault), 45.0);
    // A minimum of -DBL_MAX leaves angle without a lower bound.
    EXPECT_EQ(angle.get_double(kOfxParamPropMin), -DBL_MAX);
    EXPECT_EQ(angle.get_double(kOfxParamPropDisplayMax), 360.0);
    EXPECT_EQ(angle.get_string(kOfxParamPropDoubleType), kOfxParamDoubleTypeAngle);

    // flag defaults to on.
    EXPECT_EQ(param(e, "flag").props.get_int(kOfxParamPropDefault), 1);

    const Property_Set& mode = param(e, "mode").props;
    EXPECT_EQ(mode.find(kOfxParamPropChoiceOption)->strings,
              (std::vector<std::string>{"copy", "clear", "third"}));
    // A choice default is an index into the options: 1 selects clear.
    EXPECT_EQ(mode.get_int(kOfxParamPropDefault), 1);

    // tint has four default components and base_color three, matching RGBA and RGB.
    EXPECT_EQ(param(e, "tint").props.find(kOfxParamPropDefault)->doubles,
              (std::vector<double>{0.125, 0.25, 0.375, 0.5}));
    EXPECT_EQ(param(e, "base_color").props.find(kOfxParamPropDefault)->doubles,
              (std::vector<double>{0.5, 0.625, 0.75}));

    const Property_Set& centre = param(e, "centre").props;
    EXPECT_EQ(centre.find(kOfxParamPropDefault)->doubles, (std::vector<double>{0.25, 0.75}));
    EXPECT_EQ(centre.get_string(kOfxParamPropDoubleType), kOfxParamDoubleTypeXYAbsolute);
    // The default 0.25, 0.75 is given in normalised coordinates.
    EXPECT_EQ(centre.get_string(kOfxParamPropDefaultCoordinateSystem), kOfxParamCoordinatesNormalised);
    // Under the default host options the host-specific tag is absent.
    EXPECT_FALSE(centre.has("com.blackmagicdesign.Fusion.Tag.INPID_PreviewControl"));

    // Labels as given, blanks and all; a button shows its text.
    EXPECT_EQ(param(e, "base_color").props.get_string(kOfxPropLabel), "base color");
    EXPECT_EQ(param(e, "amount").props.get_string(kOfxPropLabel), "amount");
    // A push button's label is its text, not its name.
    EXPECT_EQ(param(e, "reset").props.get_string(kOfxPropLabel), "press me");
}

TEST(Describe, PointCarriesTheCrosshairTagOnlyOnFusion)
{
    // Under either of these host names, centre must carry the tag that is absent under default
    // options.
    for (const char* name : {"com.blackmagicdesign.Fusion", "com.eyeonline.Fusion"}) {
        host::Host_Options options;
        options.name = name;
        // A fresh effect per name, so the descriptor is built under that host name.
        Loaded_Effect l(options);
        ASSERT_TRUE(l.describe(filter));
        const Property_Set& centre = param(*l.plugin->context_descriptor(filter), "centre").props;
        EXPECT_EQ(centre.get_string("com.blackmagicdesign.Fusion.Tag.INPID_PreviewControl"),
                  "CrosshairControl")
            << name;
    }
}

} // namespace
} // namespace kv::test
