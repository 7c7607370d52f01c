/*
 * Checks that Log::change_indent prefixes each stored line with four blanks per level.
 */
#include <gtest/gtest.h>

#include "util/log.h"

namespace kv {
namespace {

TEST(Log_Indent, NestedMessagesAreIndentedByFourBlanksPerLevel)
{
    Log log;
    log.write("outer\n", 0);
    log.change_indent(1);
    log.write("inner\n", 0);
    log.change_indent(1);
    log.write("deeper\n", 0);
    log.change_indent(-2);
    log.write("back\n", 0);
    // This step would make the level -1; the expected line has no blanks, so a negative level
    // prints like zero.
    log.change_indent(-1);
    log.write("below zero\n", 0);
    const std::deque<std::string> lines = log.lines();
    const std::deque<std::string> expected{"outer\n", "    inner\n", "        deeper\n", "back\n",
                                           "below zero\n"};
    EXPECT_EQ(lines, expected);
}

} // namespace
} // namespace kv
