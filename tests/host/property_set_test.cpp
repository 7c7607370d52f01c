/*
 * Tests Property_Set through the OFX property suite, the way a plug-in would reach it. The first
 * test checks the error code each misuse gets: unknown names, indices outside the dimension, a
 * type mismatch, a locked property and handles that are not a set's. The second checks that a set
 * keeps its own copy of strings, and that a reset brings back the values a property was defined
 * with.
 */
#include <gtest/gtest.h>

#include "ofx_api.h"
#include "property_set.h"
#include "suites.h"

namespace kv::host {
namespace {

const OfxPropertySuiteV1& props()
{
    return *property_suite();
}

TEST(Property_Set, SuiteAnswersWithTheSheetsErrorCodes)
{
    Property_Set set;
    set.define_int("fixed", {1, 2});
    set.define_string("list", {}, 0);
    set.define_double("locked", {0.5}, 1, true);
    OfxPropertySetHandle h = set.handle();
    int i = 0;
    double d = 0;
    EXPECT_EQ(props().propGetInt(h, "missing", 0, &i), kOfxStatErrUnknown);
    EXPECT_EQ(props().propGetInt(h, "fixed", 2, &i), kOfxStatErrBadIndex);
    EXPECT_EQ(props().propGetInt(h, "fixed", -1, &i), kOfxStatErrBadIndex);
    EXPECT_EQ(props().propSetInt(h, "fixed", 2, 7), kOfxStatErrBadIndex);
    // An int property refuses a double with kOfxStatErrValue instead of converting it.
    EXPECT_EQ(props().propSetDouble(h, "fixed", 0, 1.0), kOfxStatErrValue);
    EXPECT_EQ(props().propSetDouble(h, "locked", 0, 1.0), kOfxStatErrValue);
    EXPECT_EQ(props().propGetDouble(h, "locked", 0, &d), kOfxStatOK);
    EXPECT_EQ(d, 0.5);
    // The address of a plain int is not a set's handle, so the suite rejects it instead of reading
    // through it.
    EXPECT_EQ(props().propGetInt(reinterpret_cast<OfxPropertySetHandle>(&i), "fixed", 0, &i),
              kOfxStatErrBadHandle);
    EXPECT_EQ(props().propGetInt(nullptr, "fixed", 0, &i), kOfxStatErrBadHandle);
    // Variable dimension grows one past the end at a time.
    EXPECT_EQ(props().propSetString(h, "list", 1, "b"), kOfxStatErrBadIndex);
    EXPECT_EQ(props().propSetString(h, "list", 0, "a"), kOfxStatOK);
    EXPECT_EQ(props().propSetString(h, "list", 1, "b"), kOfxStatOK);
    int n = 0;
    EXPECT_EQ(props().propGetDimension(h, "list", &n), kOfxStatOK);
    EXPECT_EQ(n, 2);
}

TEST(Property_Set, StringsAreCopiedAndResetRestoresDefinitions)
{
    Property_Set set;
    set.define_string("name", {"first"});
    set.define_int("values", {1, 2, 3});
    OfxPropertySetHandle h = set.handle();
    {
        std::string temporary = "second";
        ASSERT_EQ(props().propSetString(h, "name", 0, temporary.c_str()), kOfxStatOK);
        // Overwriting the source after the call shows the set kept its own copy of "second".
        temporary = "overwritten";
    }
    char* s = nullptr;
    ASSERT_EQ(props().propGetString(h, "name", 0, &s), kOfxStatOK);
    EXPECT_STREQ(s, "second");
    const int values[3] = {7, 8, 9};
    ASSERT_EQ(props().propSetIntN(h, "values", 3, values), kOfxStatOK);
    int back[3] = {};
    ASSERT_EQ(props().propGetIntN(h, "values", 3, back), kOfxStatOK);
    EXPECT_EQ(back[2], 9);
    // The reset returns "values" to its defined {1, 2, 3}, undoing the {7, 8, 9} set above.
    ASSERT_EQ(props().propReset(h, "values"), kOfxStatOK);
    ASSERT_EQ(props().propGetIntN(h, "values", 3, back), kOfxStatOK);
    EXPECT_EQ(back[0], 1);
    EXPECT_EQ(back[2], 3);
    // Reading 4 values of a 3-value property fails as a whole with kOfxStatErrBadIndex.
    EXPECT_EQ(props().propGetIntN(h, "values", 4, back), kOfxStatErrBadIndex);
}

} // namespace
} // namespace kv::host
