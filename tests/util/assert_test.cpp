/*
 * Checks ASSERT and its exception: that Exception_Assert carries the condition text, message, file
 * and line, and that its report has a fixed heading and reaches the process log. It also checks
 * how the exception types derive, and that backtrace_text numbers frames and marks a cut-off
 * trace.
 */
#include "util/assert.h"
#include "util/log.h"

#include <gtest/gtest.h>

#include <string>

namespace kv {
namespace {

// Runs f and returns the Exception_Assert it throws. If nothing is thrown, the test is marked
// failed and an empty exception is returned so the later checks can still run.
template <class F>
Exception_Assert catch_assert(F&& f)
{
    try {
        f();
    } catch (const Exception_Assert& e) {
        return e;
    }
    ADD_FAILURE() << "no Exception_Assert thrown";
    return Exception_Assert("", "", "", 0);
}

TEST(Assert, ReportsConditionMessageFileAndLine)
{
    const int size = -1;
    // The ASSERT sits on the next line, so this is the line the exception must report.
    const int line = __LINE__ + 1;
    const Exception_Assert e = catch_assert([&] { ASSERT(size >= 0); });
    EXPECT_EQ(e.condition(), "size >= 0");
    EXPECT_STREQ(e.what(), "ASSERT()");
    EXPECT_EQ(e.file(), __FILE__);
    EXPECT_EQ(e.line(), line);
    const std::string head = "-**###  ERROR  ###**-: -**### ASSERTION FAILED ###** (size >= 0) in " +
                             std::string(__FILE__) + " line " + std::to_string(line) + ". ASSERT()\n";
    EXPECT_EQ(e.report().substr(0, head.size()), head);
    EXPECT_EQ(e.report().back(), '\n');
    // The report reaches the process log whole, as its newest message.
    EXPECT_EQ(process_log().lines().back(), e.report());
}

TEST(Assert, StreamedMessageAndIncompletePath)
{
    const int a = 7, b = 3;
    const Exception_Assert e = catch_assert([&] { ASSERT(a < b, "a " << a << " b " << b); });
    EXPECT_EQ(e.condition(), "a < b");
    EXPECT_STREQ(e.what(), "a 7 b 3");

    const Exception_Assert inc = catch_assert([] { ASSERT_INCOMPLETE; });
    EXPECT_EQ(inc.condition(), "ASSERT_INCOMPLETE");
    EXPECT_STREQ(inc.what(), "found something that needs implementation");

    // b < a holds (3 < 7), so nothing throws.
    EXPECT_NO_THROW(ASSERT(b < a, "never built"));
}

TEST(Assert, ExceptionHierarchy)
{
    EXPECT_THROW(throw Exception_Abort(), Exception_Runtime);
    EXPECT_STREQ(Exception_Abort().what(), "abort computation exception");
    EXPECT_THROW(ASSERT(false), std::runtime_error);
}

[[gnu::noinline]] std::string deep_backtrace(int depth)
{
    if (depth == 0) return backtrace_text(0);
    std::string s = deep_backtrace(depth - 1);
    s += ""; // keeps the recursion from becoming a tail call
    return s;
}

TEST(Assert, BacktraceNumbersFramesFromSkipAndMarksTruncation)
{
    const std::string shallow = backtrace_text(1);
    ASSERT_FALSE(shallow.empty());
    EXPECT_EQ(shallow.substr(0, 2), "1 ");
    EXPECT_EQ(shallow.find("[truncated]"), std::string::npos);

    // 200 nested calls give more frames than the trace keeps, so its text must end with the
    // truncation mark.
    const std::string deep = deep_backtrace(200);
    const std::string mark = "[truncated]\n";
    ASSERT_GE(deep.size(), mark.size());
    EXPECT_EQ(deep.substr(deep.size() - mark.size()), mark);
}

} // namespace
} // namespace kv
