/*
 * Tests Timing_Table's text report, its scope tree and the two stop watches. start_scope opens a
 * child of the current node and returns a handle; releasing the handle closes the scope and moves
 * current back up. to_string prints a header, then one fixed-width row per node. Each row has the
 * start time, indented name, duration with share, dedicated time, workload and bandwidth. After
 * the rows come a line of dashes and a total row. The helpers cut rows at fixed columns, so any
 * change of column widths fails here.
 */
#include <cstdint>
#include <memory>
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
        names.push_back(lines[i].empty() ? ""
                                         : lines[i].substr(9, 60).substr(
                                               0, lines[i].substr(9, 60).find_last_not_of(' ') + 1));
    }
    return names;
}

// Column [begin, end) of a row with its blanks trimmed.
std::string field(const std::string& line, std::size_t begin, std::size_t end)
{
    const std::string text = line.substr(begin, end - begin);
    const auto first = text.find_first_not_of(' ');
    // An all-blank field gives "".
    return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A non-negative number in fixed notation with exactly `decimals` decimals.
bool is_fixed(const std::string& text, std::size_t decimals)
{
    const auto dot = text.find('.');
    // Needs a digit before the dot and exactly `decimals` digits after it: "0.1234" passes with 4,
    // while ".5" and "12" fail.
    return dot != std::string::npos && dot > 0 && text.size() - dot - 1 == decimals &&
           text.find_first_not_of("0123456789.") == std::string::npos;
}

// The columns of a regular row.
struct Row {
    std::string start, name, self, share, dedicated, workload, bandwidth, rest;
};

Row columns(const std::string& line)
{
    // Start takes columns 0 to 6 and the name 9 to 68; then come duration, share, dedicated,
    // workload and bandwidth, and anything past 146, such as a reference bandwidth.
    return {field(line, 0, 7),    field(line, 9, 69),    field(line, 69, 86),   field(line, 86, 96),
            field(line, 96, 112), field(line, 112, 129), field(line, 129, 146), line.substr(146)};
}

// The total row comes before the closing empty line.
const std::string& total_row(const std::vector<std::string>& lines)
{
    // The text ends with two line feeds, so the last line read is empty and the total is the one
    // before it.
    return lines.at(lines.size() - 2);
}

TEST(Timing_Table, EmptyTablePrintsHeaderRootAndTotal)
{
    Timing_Table table;
    const std::string text = table.to_string();
    const auto lines = lines_of(text);
    // Two empty lines, header, root row, dashes, total, and the empty line left by the second line
    // feed.
    ASSERT_EQ(lines.size(), 7u); // the text ends with two line feeds
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "");
    // "duration (s)" ends at column 96 over the self time and share; the other titles end at 112,
    // 129 and 146, the right edges of their columns.
    EXPECT_EQ(lines[2], std::string(69, ' ') + std::string(15, ' ') + "duration (s)" + "   dedicated (s)" +
                            "    workload (gb)" + " bandwidth (gb/s)");
    // start, name, self with share, no dedicated time, workload and bandwidth 0.
    ASSERT_EQ(lines[3].size(), 146u);
    const Row root = columns(lines[3]);
    EXPECT_TRUE(is_fixed(root.start, 4));
    // The root's name sits at column 9, after the 7-character start and two blanks, with no
    // indent.
    EXPECT_EQ(lines[3].substr(7, 6), "  root");
    EXPECT_TRUE(is_fixed(root.self, 4)) << lines[3];
    EXPECT_EQ(root.share.front(), '(');
    // The share is a two-decimal percentage inside parentheses.
    EXPECT_TRUE(is_fixed(field(root.share, 1, 7), 2)) << lines[3];
    EXPECT_EQ(root.share.substr(root.share.size() - 2), "%)");
    EXPECT_EQ(root.dedicated, "");
    EXPECT_EQ(root.workload, "0.0000");
    EXPECT_EQ(root.bandwidth, "0.00");
    // The dashes run 152 wide, past the 146 of a regular row.
    EXPECT_EQ(lines[4], std::string(152, '-'));
    ASSERT_EQ(lines[5].size(), 129u);
    // The total row stops after the workload at 129, so it is padded to 146 before the columns are
    // cut.
    const Row total = columns(lines[5] + std::string(17, ' '));
    EXPECT_TRUE(is_fixed(total.start, 4));
    EXPECT_EQ(total.name, "");
    EXPECT_TRUE(is_fixed(total.self, 4));
    EXPECT_EQ(total.share, "(100.00%)");
    EXPECT_EQ(total.dedicated, "");
    EXPECT_EQ(total.workload, "0.0000");
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
}

TEST(Timing_Table, VoidWatchGivesZeroDedicatedTimeAndNoInfiniteBandwidth)
{
    Timing_Table table;
    {
        auto scope = table.start_scope("(Void)", 0, std::make_unique<Stop_Watch_Void>(), 0.0);
        // Set after the scope opened, through its node: 1000 bytes is 1e-6 GB.
        scope->timing().workload = 1000;
    }
    const auto node = table.root()->children.at(0);
    // A Void watch measures nothing, so dedicated time is exactly zero while start and end still
    // come from the table.
    EXPECT_EQ(node->dedicated, 0.0);
    EXPECT_GE(node->end, node->start);
    const std::string text = table.to_string();
    // A workload over zero time must not print as inf or nan.
    EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    const Row row = columns(lines_of(text).at(4));
    // dedicated 0.0000, workload 1e-6 gb shown as 0.0000, bandwidth over a zero time shown as 0.00.
    EXPECT_EQ(row.dedicated, "0.0000");
    EXPECT_EQ(row.workload, "0.0000");
    EXPECT_EQ(row.bandwidth, "0.00");
    EXPECT_EQ(row.rest, "");
}

TEST(Timing_Table, ScopesNestWithIndentsAndSeparatingLines)
{
    // Workloads of 0.1 GB times a distinct power of two, so that each sum of a subset of the nodes
    // prints differently.
    constexpr std::int64_t unit = 100'000'000;
    Timing_Table table;
    {
        auto a = table.start_scope("a", 1 * unit, nullptr, 0.0);
    }
    {
        // b, b1 and b11 nest, and the inner ones close first when the block ends.
        auto b = table.start_scope("b", 2 * unit, nullptr, 0.0);
        auto b1 = table.start_scope("b1", 4 * unit, nullptr, 0.0);
        auto b11 = table.start_scope("b11", 8 * unit, nullptr, 0.0);
    }
    {
        auto c = table.start_scope("c", 16 * unit, nullptr, 0.0);
        auto c1 = table.start_scope("c1", 32 * unit, nullptr, 0.0);
    }
    EXPECT_EQ(table.current(), table.root());
    const std::string text = table.to_string();
    // After each leaf comes one empty line per scope that ends there, the root not counted: one
    // after a, three after b11 and two after c1.
    const std::vector<std::string> expected = {
        "root", "   a", "", "   b", "      b1", "         b11", "", "", "", "   c", "      c1", "", ""};
    EXPECT_EQ(row_names(text), expected) << text;
    const auto lines = lines_of(text);
    EXPECT_EQ(columns(lines.at(8)).workload, "0.8000") << "b11's own row";
    // The total sums every node of the tree once, nested ones included.
    EXPECT_EQ(field(total_row(lines), 112, 129), "6.3000");
    EXPECT_EQ(table.root()->children.size(), 3u);
}

TEST(Timing_Table, LongNamePushesOnlyItsOwnRow)
{
    Timing_Table table;
    {
        auto s = table.start_scope(std::string(70, 'x'), 0, nullptr, 0.0);
    }
    const auto lines = lines_of(table.to_string());
    EXPECT_EQ(lines.at(3).size(), 146u);            // root row: the regular width
    EXPECT_EQ(lines.at(4).size(), 146u + 3u + 10u); // 3 blanks of indent + 70 characters in 60
}

TEST(Timing_Table, ReferenceBandwidthAndTotalWorkload)
{
    Timing_Table table;
    {
        // 3e9 bytes against a reference bandwidth of 2e9, which prints as 2.00 after the row.
        auto s = table.start_scope("load", 3'000'000'000, std::make_unique<Stop_Watch_Void>(), 2e9);
    }
    const auto lines = lines_of(table.to_string());
    // Zero dedicated time: bandwidth and its share print 0.
    const Row row = columns(lines.at(4));
    EXPECT_EQ(row.workload, "3.0000");
    EXPECT_EQ(row.bandwidth, "0.00");
    // The part after the bandwidth: its share of the reference, then the reference itself.
    EXPECT_EQ(row.rest, " (  0.00% of 2.00)");
    EXPECT_EQ(field(total_row(lines), 112, 129), "3.0000");
}

TEST(Timing_Table, TreeIsFreedWithItsTable)
{
    // A weak pointer outlives the table and shows whether the node was freed.
    std::weak_ptr<Timing_Table::Timing> child;
    {
        Timing_Table table;
        auto outer = table.start_scope("outer", 0, nullptr, 0.0);
        auto inner = table.start_scope("inner", 0, nullptr, 0.0);
        // Takes the inner node while it is current.
        child = table.current();
        // The handles are released innermost first, before the table itself goes.
        inner.reset();
        outer.reset();
    }
    // Nothing else kept the node alive once the table was destroyed.
    EXPECT_TRUE(child.expired());
}

TEST(Stop_Watch, SystemWatchMeasuresForwardAndVoidMeasuresNothing)
{
    Stop_Watch_System watch;
    // volatile keeps the loop from being removed, so the watch has work to time.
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
    // A Void watch reports zero both while running and after stopping.
    EXPECT_EQ(none.elapsed(), 0.0);
    EXPECT_EQ(none.duration(), 0.0);
}

} // namespace
} // namespace kv
