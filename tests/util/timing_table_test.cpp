#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "util/stop_watch.h"
#include "util/timing_table.h"

namespace kv {
namespace {

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The rows between the header and the dashes: names with their indent, "" for empty lines.
std::vector<std::string> row_names(const std::string& text)
{
    std::vector<std::string> names;
    const auto lines = lines_of(text);
    for (std::size_t i = 3; i < lines.size() && lines[i][0] != '-'; ++i) {
        names.push_back(lines[i].empty() ? "" : lines[i].substr(9, 60).substr(0, lines[i].substr(9, 60).find_last_not_of(' ') + 1));
    }
    return names;
}

// The total row comes before the closing empty line.
const std::string& total_row(const std::vector<std::string>& lines)
{
    return lines.at(lines.size() - 2);
}

TEST(Timing_Table, EmptyTablePrintsHeaderRootAndTotal)
{
    Timing_Table table;
    const std::string text = table.to_string();
    const auto lines = lines_of(text);
    ASSERT_EQ(lines.size(), 7u);  // the text ends with two line feeds
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], std::string(69, ' ') + std::string(15, ' ') + "duration (s)" + "   dedicated (s)" +
                            "    workload (gb)" + " bandwidth (gb/s)");
    // start, name, self with share, no dedicated time, workload and bandwidth 0.
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(0\.0000   root {56} +\d+\.\d{4} \( *\d+\.\d{2}%\) {16} {11}0\.0000 {13}0\.00)")))
        << lines[3];
    EXPECT_EQ(lines[4], std::string(152, '-'));
    EXPECT_TRUE(std::regex_match(lines[5], std::regex(R"(\d+\.\d{4} {2,} +\d+\.\d{4} \(100\.00%\) {16} {11}0\.0000)")))
        << lines[5];
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
}

TEST(Timing_Table, VoidWatchGivesZeroDedicatedTimeAndNoInfiniteBandwidth)
{
    Timing_Table table;
    {
        auto scope = table.start_scope("(Void)", 0, std::make_unique<Stop_Watch_Void>(), 0.0);
        scope->timing().workload = 1000;
    }
    const auto node = table.root()->children.at(0);
    EXPECT_EQ(node->dedicated, 0.0);
    EXPECT_GE(node->end, node->start);
    const std::string text = table.to_string();
    EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    const auto row = lines_of(text).at(4);
    // dedicated 0.0000, workload 1e-6 gb shown as 0.0000, bandwidth over a zero time shown as 0.00.
    EXPECT_TRUE(std::regex_search(row, std::regex(R"( {10}0\.0000 {11}0\.0000 {13}0\.00$)"))) << row;
}

TEST(Timing_Table, ScopesNestWithIndentsAndSeparatingLines)
{
    Timing_Table table;
    {
        auto a = table.start_scope("a", 1, nullptr, 0.0);
    }
    {
        auto b = table.start_scope("b", 2, nullptr, 0.0);
        auto b1 = table.start_scope("b1", 4, nullptr, 0.0);
        auto b11 = table.start_scope("b11", 8, nullptr, 0.0);
    }
    {
        auto c = table.start_scope("c", 16, nullptr, 0.0);
        auto c1 = table.start_scope("c1", 32, nullptr, 0.0);
    }
    EXPECT_EQ(table.current(), table.root());
    const std::string text = table.to_string();
    const std::vector<std::string> expected = {"root", "   a", "", "   b", "      b1", "         b11", "", "", "",
                                               "   c", "      c1", "", ""};
    EXPECT_EQ(row_names(text), expected) << text;
    // The total sums every node of the tree once.
    const auto lines = lines_of(text);
    EXPECT_TRUE(std::regex_search(total_row(lines), std::regex(R"( 0\.0000$)")));
    EXPECT_EQ(table.root()->children.size(), 3u);
}

TEST(Timing_Table, LongNamePushesOnlyItsOwnRow)
{
    Timing_Table table;
    {
        auto s = table.start_scope(std::string(70, 'x'), 0, nullptr, 0.0);
    }
    const auto lines = lines_of(table.to_string());
    EXPECT_EQ(lines.at(3).size(), 146u);              // root row: the regular width
    EXPECT_EQ(lines.at(4).size(), 146u + 3u + 10u);   // 3 blanks of indent + 70 characters in 60
}

TEST(Timing_Table, ReferenceBandwidthAndTotalWorkload)
{
    Timing_Table table;
    {
        auto s = table.start_scope("load", 3'000'000'000, std::make_unique<Stop_Watch_Void>(), 2e9);
    }
    const auto lines = lines_of(table.to_string());
    // Zero dedicated time: bandwidth and its share print 0.
    EXPECT_TRUE(std::regex_search(lines.at(4), std::regex(R"( 3\.0000 +0\.00 \(  0\.00% of 2\.00\)$)"))) << lines[4];
    EXPECT_TRUE(std::regex_search(total_row(lines), std::regex(R"( 3\.0000$)"))) << total_row(lines);
}

TEST(Timing_Table, TreeIsFreedWithItsTable)
{
    std::weak_ptr<Timing_Table::Timing> child;
    {
        Timing_Table table;
        auto outer = table.start_scope("outer", 0, nullptr, 0.0);
        auto inner = table.start_scope("inner", 0, nullptr, 0.0);
        child = table.current();
        inner.reset();
        outer.reset();
    }
    EXPECT_TRUE(child.expired());
}

TEST(Stop_Watch, SystemWatchMeasuresForwardAndVoidMeasuresNothing)
{
    Stop_Watch_System watch;
    volatile double sink = 0;
    for (int i = 0; i < 100000; ++i) {
        sink = sink + i;
    }
    watch.stop();
    EXPECT_GT(watch.duration(), 0.0);
    EXPECT_GE(watch.elapsed(), watch.duration());
    Stop_Watch_Void none;
    none.start();
    none.stop();
    EXPECT_EQ(none.elapsed(), 0.0);
    EXPECT_EQ(none.duration(), 0.0);
}

} // namespace
} // namespace kv
