/*
 * Checks the plain description types that parameters are made from. A description derives its
 * unique name from its given name or its label. Each kind starts with its own defaults, and
 * copying a choice description gives the copy its own list of options. Every test builds
 * descriptions directly and reads their public fields.
 */
#include "base/parameter_description.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>

namespace kv {
namespace {

// A non-empty given name wins over the label. Each space in the chosen text becomes an underscore,
// and every other character, tabs and newlines included, is kept. Runs and ends of spaces are not
// trimmed: "  two  blanks " becomes "__two__blanks_".
TEST(ParameterDescription, UniqueNameFromLabelOrGivenName)
{
    struct Case {
        const char* label;
        const char* given;
        const char* expected;
    };
    const Case cases[] = {
        {"highlight boost amount", "", "highlight_boost_amount"},
        {"some label", "my name here", "my_name_here"},
        {"tab\tand\nnewline", "", "tab\tand\nnewline"},
        {"", "", ""},
        {"  two  blanks ", "", "__two__blanks_"},
    };
    for (const Case& c : cases) {
        const Parameter_Description d(c.label, c.given, 7);
        // The streamed label and given name show which case failed.
        EXPECT_EQ(d.unique_name, c.expected) << c.label << " / " << c.given;
        EXPECT_EQ(d.label, c.label);
        EXPECT_EQ(d.id, 7u);
    }
}

TEST(ParameterDescription, BaseDefaults)
{
    const Parameter_Description d("a", "", 1);
    EXPECT_TRUE(d.collapsed);
    EXPECT_TRUE(d.enabled);
    EXPECT_TRUE(d.visible);
}

// The hard limits of each numeric kind span the whole range of its type, so an untouched
// description limits nothing. The angle kind narrows only its display range, to 0 through 360.
TEST(ParameterDescription, KindDefaults)
{
    const Int_Parameter_Description i("i", "", 1);
    EXPECT_EQ(i.default_value, 0);
    EXPECT_EQ(i.min, INT_MIN);
    EXPECT_EQ(i.max, INT_MAX);
    EXPECT_EQ(i.display_min, INT_MIN);
    EXPECT_EQ(i.display_max, INT_MAX);

    const Float_Parameter_Description f("f", "", 2);
    EXPECT_EQ(f.default_value, 0.0);
    EXPECT_EQ(f.min, -DBL_MAX);
    EXPECT_EQ(f.max, DBL_MAX);
    EXPECT_EQ(f.display_min, -DBL_MAX);
    EXPECT_EQ(f.display_max, DBL_MAX);

    const Angle_Parameter_Description a("a", "", 3);
    EXPECT_EQ(a.default_value, 0.0);
    EXPECT_EQ(a.min, -DBL_MAX);
    EXPECT_EQ(a.max, DBL_MAX);
    EXPECT_EQ(a.display_min, 0.0);
    EXPECT_EQ(a.display_max, 360.0);

    const Point_2d_Parameter_Description p("p", "", 4);
    EXPECT_EQ(p.default_value.x, 0.5);
    EXPECT_EQ(p.default_value.y, 0.5);

    // This kind takes a second id after the first, kept as second_id.
    const Rgba_Parameter_Description c("c", "", 5, 6);
    EXPECT_EQ(c.second_id, 6u);
    EXPECT_EQ(c.default_value.red, 0.0);
    EXPECT_EQ(c.default_value.alpha, 0.0);

    const Layer_Parameter_Description l("l", "", 7);
    EXPECT_FALSE(l.temporal_clip_access);
    EXPECT_FALSE(l.is_mask);

    // The button text comes between the given name and the id, and the unique name still comes
    // from the label.
    const Button_Parameter_Description b("b label", "", "press me", 8);
    EXPECT_EQ(b.button_text, "press me");
    EXPECT_EQ(b.unique_name, "b_label");

    const Choice_Parameter_Description ch("ch", "", 9);
    EXPECT_TRUE(ch.options.empty());
    EXPECT_EQ(ch.default_value, 0);
    EXPECT_FALSE(Checkbox_Parameter_Description("x", "", 10).default_value);
}

// The copy and the original change their lists separately, so each must hold its own storage for
// these sizes and front values to come out.
TEST(ParameterDescription, ChoiceCopyOwnsItsOptions)
{
    Choice_Parameter_Description a("show", "", 1);
    a.options = {"normal", "iris"};
    Choice_Parameter_Description b = a;
    b.options.push_back("extra");
    a.options.front() = "changed";
    EXPECT_EQ(a.options.size(), 2u);
    EXPECT_EQ(b.options.size(), 3u);
    EXPECT_EQ(b.options.front(), "normal");
}

} // namespace
} // namespace kv
