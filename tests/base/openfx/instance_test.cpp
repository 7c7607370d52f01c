// Instances of the test effect: parameters fetched from the host, values read and written through
// it, the host family, and a host that lacks a declared parameter.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "effect_host.h"
#include "host_objects.h"
#include "ofx_api.h"

namespace kv::test {
namespace {

const char* const filter = kOfxImageEffectContextFilter;

// An instance-changed action that the effect handled.
bool handled(OfxStatus s)
{
    return s == kOfxStatOK || s == kOfxStatReplyDefault;
}

// Each host name is given to a fresh host through Host_Options, and the family the effect chose is
// read from the last "created host=" report. The cases show how names map to families. The Nuke
// and Fusion names match only exactly, so a suffix or a change of case falls to 5. Any name that
// starts with "DaVinciResolve", such as the Lite one, gives 4, while a lowercase, shortened or
// prefixed spelling gives 5. A host with no name gives 5.
TEST(Instance, HostFamilyFromTheHostName)
{
    struct Case {
        std::optional<std::string> name;
        int family; // fusion 2, nuke 3, resolve 4, other 5
    };
    const Case cases[] = {
        {"uk.co.thefoundry.nuke", 3},
        {"uk.co.thefoundry.nuke.x", 5},
        {"com.eyeonline.Fusion", 2},
        {"com.blackmagicdesign.Fusion", 2},
        {"com.blackmagicdesign.fusion", 5},
        {"DaVinciResolve", 4},
        {"DaVinciResolveLite", 4},
        {"davinciresolve", 5},
        {"DaVinciResolv", 5},
        {"The DaVinciResolve", 5},
        {"org.korvane.test-host", 5},
        {std::nullopt, 5},
    };
    for (const Case& c : cases) {
        host::Host_Options options;
        // std::nullopt leaves the host without any name, the last case.
        options.name = c.name;
        Loaded_Effect l(options);
        const Log_Reader log;
        auto instance = l.instance();
        ASSERT_TRUE(instance);
        // The last report is used, so the value belongs to the instance just created.
        const auto created = log.reports("created host=");
        ASSERT_FALSE(created.empty());
        EXPECT_EQ(created.back(), std::to_string(c.family)) << c.name.value_or("(none)");
    }
}

// For each case a fresh effect is described, then one declared parameter or clip is removed from
// the host's descriptor before an instance is made. Creation must then fail with kOfxStatFailed
// and log two messages. One is an assertion naming the pointer check that failed. The other gives
// the kind and name that could not be fetched. Only one entry is missing per case, because each
// iteration starts over with a new Loaded_Effect.
TEST(Instance, HostLackingADeclaredParameterFailsCreation)
{
    struct Case {
        const char* name;
        const char* kind;
        // True for entries that live in the context's clip list rather than its parameter set; the
        // clip case still reports its kind in the "parameter" message, as "Layer".
        bool clip;
    };
    const Case cases[] = {
        {"settings", "Group", false}, {"amount", "Float", false},    {"margin", "Int", false},
        {"angle", "Angle", false},    {"flag", "Checkbox", false},   {"mode", "Choice", false},
        {"tint", "RGBA", false},      {"base_color", "RGB", false},  {"centre", "Point2d", false},
        {"reset", "Button", false},   {"Background", "Layer", true},
    };
    for (const Case& c : cases) {
        Loaded_Effect l;
        ASSERT_TRUE(l.describe(filter));
        // Erasing from this descriptor is what makes the host unable to hand the entry back when
        // the instance fetches it by name.
        host::Effect& context = *l.plugin->context_descriptor(filter);
        if (c.clip) {
            std::erase_if(context.clips, [&](const auto& clip) { return clip->name == c.name; });
        } else {
            std::erase_if(context.params.params, [&](const auto& p) { return p->name == c.name; });
        }
        const Log_Reader log;
        OfxStatus status = kOfxStatOK;
        auto instance = l.create(filter, status);
        EXPECT_EQ(instance, nullptr) << c.name;
        EXPECT_EQ(status, kOfxStatFailed) << c.name;
        // The assertion text differs by which lookup came back null, the clip one or the parameter
        // one.
        const std::string condition = c.clip ? "ofx_clip != nullptr" : "ofx_param != nullptr";
        const std::string text = log.text();
        EXPECT_NE(text.find("-**### ASSERTION FAILED ###** (" + condition + ") in "), std::string::npos)
            << c.name;
        EXPECT_NE(
            text.find(std::string(". can't retrieve ") + c.kind + " parameter: '" + c.name + "' from host\n"),
            std::string::npos)
            << c.name;
        // The failed creation must not leave any misuse of the host API on record.
        EXPECT_TRUE(l.host.violations().empty());
    }
}

TEST(Instance, ValuesRoundTripThroughTheHost)
{
    Loaded_Effect l;
    auto instance = l.instance();
    ASSERT_TRUE(instance);
    // An 8 by 4 u8 pattern on Source gives the render an input to run on.
    instance->connect("Source", pattern(host::Pixel_Depth::u8, {0, 0, 8, 4}));

    Log_Reader log;
    std::shared_ptr<host::Image_Buffer> output;
    // The first render reports every value as the instance reads it through the host before
    // anything is written.
    ASSERT_EQ(instance->render({}, output), kOfxStatOK);
    const auto renders = log.reports("render amount=");
    ASSERT_EQ(renders.size(), 1u);
    EXPECT_EQ(renders[0],
              "0.25 margin=0 angle=45 flag=1 mode=1 tint=0.125,0.25,0.375,0.5 base=0.5,0.625,0.75 "
              "centre=0.25,3.25 background_connected=0");

    // The button's handler writes two values back; the state update then disables "margin".
    log = Log_Reader();
    // Either OK or a default reply counts, via handled.
    ASSERT_TRUE(handled(instance->instance_changed(kOfxTypeParameter, "reset", kOfxChangeUserEdited)));
    // Only the button's own name appears in the parameter_changed report, not the parameters its
    // handler writes.
    EXPECT_EQ(log.reports("parameter_changed "), std::vector<std::string>{"reset"});
    EXPECT_TRUE(log.contains("now really really turning off\n"));
    EXPECT_EQ(instance->param("amount").value, std::vector<double>{0.5});
    EXPECT_EQ(instance->param("flag").value, std::vector<double>{0.0});
    // A disabled state is read back from the host's property, 0, rather than from any copy inside
    // the effect.
    EXPECT_EQ(instance->param("margin").props.get_int(kOfxParamPropEnabled), 0);

    // Values set directly on the host side must appear in the next render. rfind with position 0
    // checks that the report starts with the expected prefix.
    instance->param("flag").value = {1.0};
    instance->param("mode").value = {2.0};
    instance->param("tint").value = {1.0, 0.5, 0.25, 0.0};
    log = Log_Reader();
    ASSERT_EQ(instance->render({}, output), kOfxStatOK);
    ASSERT_EQ(log.reports("render amount=").size(), 1u);
    EXPECT_EQ(
        log.reports("render amount=")[0].rfind("0.5 margin=0 angle=45 flag=1 mode=2 tint=1,0.5,0.25,0 ", 0),
        0u);

    // Colours the host holds beyond any use reach the effect as plus or minus a million (as floats they
    // would be infinite, and an outside colour so would spread infinities and NaN over the frame).
    instance->param("tint").value = {1.7976931348623157e308, -3e38, 2e6, -0.5};
    instance->param("base_color").value = {-1e300, 999999.0, 1e7};
    log = Log_Reader();
    ASSERT_EQ(instance->render({}, output), kOfxStatOK);
    ASSERT_EQ(log.reports("render amount=").size(), 1u);
    // Worked through the clamp: 1.797e308 and 2e6 become 1e+06, while -3e38 and -1e300 become
    // -1e+06. Values within range pass unchanged: 999999 stays as it is, and so does -0.5. 1e7 is
    // above a million, so it clamps to 1e+06.
    EXPECT_NE(
        log.reports("render amount=")[0].find(" tint=1e+06,-1e+06,1e+06,-0.5 base=-1e+06,999999,1e+06 "),
        std::string::npos)
        << log.reports("render amount=")[0];
}

// Only user edits reach the effect's parameter_changed handler, whether the change is to a
// parameter or to the Background clip. Plugin edits and time changes do not.
// update_parameter_states runs once for every reason.
TEST(Instance, ChangeReasons)
{
    Loaded_Effect l;
    auto instance = l.instance();
    ASSERT_TRUE(instance);
    struct Case {
        const char* type;
        const char* name;
        const char* reason;
        bool user;
    };
    const Case cases[] = {
        {kOfxTypeParameter, "amount", kOfxChangeUserEdited, true},
        {kOfxTypeParameter, "amount", kOfxChangePluginEdited, false},
        {kOfxTypeParameter, "amount", kOfxChangeTime, false},
        {kOfxTypeClip, "Background", kOfxChangeUserEdited, true},
    };
    for (const Case& c : cases) {
        const Log_Reader log;
        // The change is sent at time 3.0.
        ASSERT_TRUE(handled(instance->instance_changed(c.type, c.name, c.reason, 3.0)));
        EXPECT_EQ(log.reports("parameter_changed ").size(), c.user ? 1u : 0u) << c.name << " " << c.reason;
        if (c.user) {
            // Only read when the size check above expects one report, so index 0 exists.
            EXPECT_EQ(log.reports("parameter_changed ")[0], c.name);
        }
        EXPECT_EQ(log.reports("update_parameter_states").size(), 1u) << c.reason;
    }
}

TEST(Instance, AnimatedValuesAreReadAtTheActionTime)
{
    Loaded_Effect l;
    auto instance = l.instance();
    ASSERT_TRUE(instance);
    instance->connect("Source", pattern(host::Pixel_Depth::u8, {0, 0, 8, 4}));
    // Keys are (time, value) pairs that the host evaluates at the time of each render.
    instance->param("amount").keys = {{0.0, {1.0}}, {10.0, {2.0}}};
    instance->param("margin").keys = {{0.0, {1.0}}, {4.0, {7.0}}};
    // At time 5, amount lies halfway between 1 and 2, giving 1.5. margin is past its last key at
    // 4, so it holds 7. At time 0 both take their first key values. The later time is rendered
    // first, so a value left over from that render would fail the time 0 case.
    for (const auto& [time, expected] : {std::pair{5.0, "1.5 margin=7"}, std::pair{0.0, "1 margin=1"}}) {
        const Log_Reader log;
        std::shared_ptr<host::Image_Buffer> output;
        host::Render_Request request;
        request.time = time;
        request.window = OfxRectI{0, 0, 8, 4};
        ASSERT_EQ(instance->render(request, output), kOfxStatOK);
        ASSERT_EQ(log.reports("render amount=").size(), 1u);
        EXPECT_EQ(log.reports("render amount=")[0].rfind(expected, 0), 0u)
            << log.reports("render amount=")[0];
    }
}

// The point's value in pixels of the source region, y counted downwards from its top.
std::string point_seen(const std::optional<std::string>& host_name, OfxRectI source,
                       std::vector<double> value)
{
    host::Host_Options options;
    options.name = host_name;
    Loaded_Effect l(options);
    auto instance = l.instance();
    // Failures return marker strings, so the test compares plain text in every case.
    if (!instance) return "no instance";
    // The source buffer's region is what the conversion measures against.
    instance->connect("Source", host::Image_Buffer::make(host::Pixel_Depth::u8, source));
    instance->param("centre").value = std::move(value);
    const Log_Reader log;
    if (!handled(instance->instance_changed(kOfxTypeParameter, "centre", kOfxChangeUserEdited)))
        return "failed";
    const auto seen = log.reports("centre ");
    // The last "centre " report is the one made by this edit. "nothing" means the effect reported
    // none.
    return seen.empty() ? "nothing" : seen.back();
}

TEST(Instance, PointConversions)
{
    EXPECT_EQ(point_seen("org.korvane.test-host", {0, 0, 1920, 1080}, {500, 300}), "500,780");
    EXPECT_EQ(point_seen("org.korvane.test-host", {-40, 20, 1880, 1100}, {500, 300}), "500,800");
    EXPECT_EQ(point_seen("com.blackmagicdesign.Fusion", {0, 0, 1920, 1080}, {0.25, 0.5}), "480,540");
    EXPECT_EQ(point_seen("com.blackmagicdesign.Fusion", {100, 50, 1100, 550}, {0.5, 0.5}), "500,250");
    EXPECT_EQ(point_seen("DaVinciResolve 18", {0, 0, 1920, 1080}, {0.25, 0.5}), "480,540");
}

TEST(Instance, FusionWritesEnableADisabledParameterForTheWriteOnly)
{
    // Run once with the host accepting the write and once with it refusing.
    for (const bool fails : {false, true}) {
        host::Host_Options options;
        options.name = "com.blackmagicdesign.Fusion";
        Loaded_Effect l(options);
        auto instance = l.instance();
        ASSERT_TRUE(instance);
        instance->param("amount").props.set_int(kOfxParamPropEnabled, 0);
        std::vector<int> enabled_during_write;
        // The hook sees each parameter write as it reaches the host, and its return value is the
        // status the host answers with.
        set_param_write_hook([&](host::Param_Object& p) {
            if (p.name != "amount") return kOfxStatOK;
            enabled_during_write.push_back(p.props.get_int(kOfxParamPropEnabled));
            return fails ? kOfxStatErrValue : kOfxStatOK;
        });
        const OfxStatus status = instance->instance_changed(kOfxTypeParameter, "reset", kOfxChangeUserEdited);
        EXPECT_EQ(handled(status), !fails);
        // During the one write to amount the host sees it enabled, 1, though it was disabled
        // before.
        EXPECT_EQ(enabled_during_write, std::vector<int>{1});
        EXPECT_EQ(instance->param("amount").props.get_int(kOfxParamPropEnabled), 0) << "fails " << fails;
        // A refused write leaves the starting value 0.25, and the action is then not reported as
        // handled. In both cases the disabled state is restored afterwards.
        EXPECT_EQ(instance->param("amount").value, std::vector<double>{fails ? 0.25 : 0.5});
    }
}

// Outside Fusion the write goes to the still-disabled parameter. The hook sees 0, and the value is
// stored anyway.
TEST(Instance, OtherHostsWriteWithoutTouchingTheEnabledState)
{
    Loaded_Effect l;
    auto instance = l.instance();
    ASSERT_TRUE(instance);
    instance->param("amount").props.set_int(kOfxParamPropEnabled, 0);
    std::vector<int> enabled_during_write;
    set_param_write_hook([&](host::Param_Object& p) {
        if (p.name == "amount") enabled_during_write.push_back(p.props.get_int(kOfxParamPropEnabled));
        return kOfxStatOK;
    });
    ASSERT_TRUE(handled(instance->instance_changed(kOfxTypeParameter, "reset", kOfxChangeUserEdited)));
    EXPECT_EQ(enabled_during_write, std::vector<int>{0});
    EXPECT_EQ(instance->param("amount").value, std::vector<double>{0.5});
}

} // namespace
} // namespace kv::test

namespace kv::test {
namespace {

// A user edit of hidden_value makes the effect write each property kind: double and int ranges,
// display ranges, digits, plain values, a point, a colour, and the secret and enabled flags. Each
// is checked as the host now holds it.
TEST(Instance, EveryKindOfWriteReachesTheHost)
{
    Loaded_Effect l;
    auto instance = l.instance();
    ASSERT_TRUE(instance);
    const Log_Reader log;
    ASSERT_TRUE(handled(instance->instance_changed(kOfxTypeParameter, "hidden_value", kOfxChangeUserEdited)));
    const host::Property_Set& amount = instance->param("amount").props;
    EXPECT_EQ(amount.get_double(kOfxParamPropDisplayMin), 0.0);
    EXPECT_EQ(amount.get_double(kOfxParamPropDisplayMax), 2.0);
    EXPECT_EQ(amount.get_double(kOfxParamPropMin), -1.0);
    EXPECT_EQ(amount.get_double(kOfxParamPropMax), 3.0);
    EXPECT_EQ(amount.get_int(kOfxParamPropDigits), 4);
    const host::Property_Set& margin = instance->param("margin").props;
    EXPECT_EQ(margin.get_int(kOfxParamPropMin), -5);
    EXPECT_EQ(margin.get_int(kOfxParamPropMax), 5);
    EXPECT_EQ(margin.get_int(kOfxParamPropDisplayMin), -2);
    EXPECT_EQ(margin.get_int(kOfxParamPropDisplayMax), 2);
    EXPECT_EQ(instance->param("angle").value, std::vector<double>{90.0});
    EXPECT_EQ(instance->param("mode").value, std::vector<double>{2.0});
    EXPECT_EQ(instance->param("centre").value, (std::vector<double>{12.0, 34.0})); // written unconverted
    EXPECT_EQ(instance->param("tint").value, (std::vector<double>{1.0, 0.75, 0.5, 0.25}));
    EXPECT_EQ(instance->param("hidden_value").props.get_int(kOfxParamPropSecret), 0);
    EXPECT_EQ(instance->param("settings").props.get_int(kOfxParamPropEnabled), 1);
    EXPECT_EQ(instance->param("settings").props.get_int(kOfxParamPropSecret), 1);
    // The change logs exactly one "display " report, with text "0 2".
    EXPECT_EQ(log.reports("display "), std::vector<std::string>{"0 2"});
}

} // namespace
} // namespace kv::test
