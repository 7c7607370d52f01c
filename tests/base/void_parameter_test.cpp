/*
 * Tests the parameter factory that works without a host. It makes one parameter of each kind from
 * a description and records every parameter it creates in a list, in creation order. Each
 * parameter hands back the description it was made from, through its own type or the base
 * Parameter. Every other call on these parameters raises Exception_Assert instead of acting, and
 * expect_void_assert checks each such call.
 */
#include "base/void_parameter.h"

#include <gtest/gtest.h>

#include <functional>

#include "util/assert.h"

namespace kv {
namespace {

// Passes only if the call throws Exception_Assert with condition "false" and message "ASSERT()"
// from a file whose path contains base/void_parameter. A call that returns normally is reported as
// a failure.
void expect_void_assert(const std::function<void()>& call)
{
    try {
        call();
        ADD_FAILURE() << "no assertion";
    } catch (const Exception_Assert& e) {
        EXPECT_EQ(e.condition(), "false");
        EXPECT_STREQ(e.what(), "ASSERT()");
        EXPECT_NE(e.file().find("base/void_parameter"), std::string::npos) << e.file();
    }
}

TEST(ParameterFactoryVoid, ListsParametersInCreationOrder)
{
    Parameter_Factory_Void factory;
    EXPECT_TRUE(factory.parameters().empty());

    // Group, value, group end and layer are mixed to show that the list keeps creation order
    // across kinds.
    auto group = factory.create_group(Group_Parameter_Description("group", "", 1));
    auto value = factory.create_float(Float_Parameter_Description("a float", "", 2));
    auto end = factory.create_group_end(Group_End_Parameter_Description("end", "", 3));
    auto layer = factory.create_layer(Layer_Parameter_Description("Iris", "", 4));

    const std::list<Parameter*> first = factory.parameters();
    const std::list<Parameter*> expected{group.get(), value.get(), end.get(), layer.get()};
    EXPECT_EQ(first, expected);
    // Clearing a copy of the list leaves the factory's own list as it was.
    std::list<Parameter*> second = factory.parameters();
    second.clear();
    EXPECT_EQ(factory.parameters(), expected);
}

TEST(ParameterFactoryVoid, KeepsTheDescription)
{
    Parameter_Factory_Void factory;
    // Fields changed after construction, visible included, must reach the parameter as set and not
    // as defaults.
    Float_Parameter_Description d("blur radius", "", 9);
    d.default_value = 3.5;
    d.min = 0.0;
    d.display_max = 100.0;
    d.visible = false;
    auto parameter = factory.create_float(d);
    const Float_Parameter_Description& got = parameter->description();
    EXPECT_EQ(got.unique_name, "blur_radius");
    EXPECT_EQ(got.default_value, 3.5);
    EXPECT_EQ(got.min, 0.0);
    EXPECT_EQ(got.display_max, 100.0);
    EXPECT_FALSE(got.visible);
    // Through the base interface too.
    const Parameter& base = *parameter;
    EXPECT_EQ(base.description().label, "blur radius");
}

// Both parameters are destroyed before the factory. Its list still counts both afterwards, so it
// holds their pointers without owning them.
TEST(ParameterFactoryVoid, OutlivesItsParameters)
{
    auto factory = std::make_unique<Parameter_Factory_Void>();
    {
        auto a = factory->create_checkbox(Checkbox_Parameter_Description("a", "", 1));
        auto b = factory->create_button(Button_Parameter_Description("b", "", "go", 2));
    }
    EXPECT_EQ(factory->parameters().size(), 2u);
    factory.reset(); // frees only its list
}

// Makes one parameter of each kind the factory offers. The custom one gets an implementation
// object of its own, distinct from the one passed in, and neither object is linked to a parameter.
TEST(ParameterFactoryVoid, EveryOperationButDescriptionAsserts)
{
    Parameter_Factory_Void f;
    auto group = f.create_group(Group_Parameter_Description("g", "", 1));
    auto rgb = f.create_rgb(Rgb_Parameter_Description("rgb", "", 2));
    auto rgba = f.create_rgba(Rgba_Parameter_Description("rgba", "", 3, 4));
    auto i = f.create_int(Int_Parameter_Description("i", "", 5));
    auto x = f.create_float(Float_Parameter_Description("x", "", 6));
    auto a = f.create_angle(Angle_Parameter_Description("a", "", 7));
    auto c = f.create_checkbox(Checkbox_Parameter_Description("c", "", 8));
    auto ch = f.create_choice(Choice_Parameter_Description("ch", "", 9));
    auto p = f.create_point_2d(Point_2d_Parameter_Description("p", "", 10));
    auto l = f.create_layer(Layer_Parameter_Description("l", "", 11));
    Custom_Parameter_Implementation unused;
    auto custom = f.create_custom(unused, Custom_Parameter_Description("custom", "", 12));
    // Eleven creations give eleven entries: the custom parameter is listed like the rest.
    EXPECT_EQ(f.parameters().size(), 11u);
    ASSERT_NE(custom->implementation, nullptr);
    EXPECT_NE(custom->implementation, &unused);
    EXPECT_EQ(custom->implementation->parameter, nullptr); // its own object links back to nothing
    EXPECT_EQ(unused.parameter, nullptr);

    // Covers the value, range, display range, precision, enabled, secret and connection calls
    // across the kinds. Each of them must assert.
    const std::function<void()> calls[] = {
        [&] { group->set_enabled(false); },
        [&] { group->set_secret(true); },
        [&] { rgb->get_value(); },
        [&] { rgb->set_value({}); },
        [&] { rgba->get_value(); },
        [&] { rgba->set_value({}); },
        [&] { i->get_value(); },
        [&] { i->set_value(1); },
        [&] { i->set_range(0, 1); },
        [&] { i->set_display_range(0, 1); },
        [&] { x->get_value(); },
        [&] { x->get_display_min(); },
        [&] { x->get_display_max(); },
        [&] { x->set_value(1.0); },
        [&] { x->set_range(0.0, 1.0); },
        [&] { x->set_display_range(0.0, 1.0); },
        [&] { x->set_precision(3); },
        [&] { a->get_value(); },
        [&] { a->set_value(1.0); },
        [&] { a->set_range(0.0, 1.0); },
        [&] { a->set_display_range(0.0, 1.0); },
        [&] { a->set_precision(3); },
        [&] { c->get_value(); },
        [&] { c->set_value(true); },
        [&] { ch->get_value(); },
        [&] { ch->set_value(1); },
        [&] { p->get_value(); },
        [&] { p->set_value(1.0, 2.0); },
        [&] { l->is_connected(); },
        [&] { l->set_enabled(true); },
    };
    for (const auto& call : calls)
        expect_void_assert(call);
}

} // namespace
} // namespace kv
