/*
 * These tests pin down TileSet2D, which splits a frame into rows by columns of tiles. `init` picks
 * the grid from the frame size, the overflow on each side and the CPU count. `tile(i)` gives the
 * bounds of tile `i` in row-major order, and `increase()` refines the grid one split at a time.
 * Several tests chain these calls, asking for bounds after each refinement. Log lines are checked
 * through a capture object held for the whole test.
 */
#include "plugins/zonaris/tiles/tile_set_2d.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"

namespace kv {
namespace {

// One expected grid: the margins are used as symmetric overflows, passed as -margin on the left or
// top and +margin on the right or bottom.
struct Grid_Case {
    std::int32_t width, height, margin_x, margin_y, cpus;
    std::int32_t rows, cols;
};

TEST(TileSet2D, InitChoosesTheGridWithTheSmallestMeanPaddedTile)
{
    // For the first case, 2 x 4 gives tiles of 480 x 540; padded by 10 on every side they are 500
    // x 560, which is 280000.
    const Grid_Case cases[] = {
        // Means 286000, 280000, 372400, 284200, 457840 ...: 2 x 4 wins.
        {1920, 1080, 10, 10, 8, 2, 4},
        {1920, 1080, 10, 10, 1, 1, 1},
        {1920, 1080, 10, 10, 0, 1, 1},
        {1920, 1080, 10, 10, -3, 1, 1},
        // Without overflow every full grid has the same mean: the first, fewest rows, is kept.
        {1920, 1080, 0, 0, 6, 1, 6},
        // Then narrowed to tiles of at least 4 pixels: 10 / 4 and 10 / 3 are under 4.
        {10, 100, 0, 0, 4, 1, 2},
        {3, 100, 0, 0, 8, 1, 1},
        {100, 3, 0, 0, 8, 1, 8},
        // Tall images are cut into rows.
        {100, 2000, 5, 5, 4, 4, 1},
    };
    for (const Grid_Case& c : cases) {
        TileSet2D t;
        // With a CPU count of zero or below, `cpus` is kept as given, yet the grid falls back to
        // one tile.
        t.init(c.width, c.height, -c.margin_x, c.margin_x, -c.margin_y, c.margin_y, c.cpus);
        EXPECT_EQ(t.rows, c.rows) << c.width << "x" << c.height << " cpus " << c.cpus;
        EXPECT_EQ(t.cols, c.cols) << c.width << "x" << c.height << " cpus " << c.cpus;
        EXPECT_EQ(t.cpus, c.cpus);
        EXPECT_EQ(t.count(), c.rows * c.cols);
    }
}

TEST(TileSet2D, InitLogsItsArgumentsIndented)
{
    test::Log_Capture log;
    TileSet2D t;
    t.init(1920, 1080, -10, 10, -7, 7, 8);
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(
        lines[0],
        "TileSet2D::init (width=1920, height=1080, overflow =(Rectangle - left: -10, right: 10, top: -7, "
        "bottom: 7), cpus=8)\n");
    // The indent is given back: a following line starts at the margin.
    process_log().write("after\n", 0);
    EXPECT_EQ(process_log().lines().back(), "after\n");
}

TEST(TileSet2D, LastColumnAndRowTakeTheRemainder)
{
    TileSet2D t;
    t.init(10, 7, 0, 0, 0, 0, 1);
    // The grid is set by hand after `init` so that both widths and heights leave a remainder: 10 /
    // 3 gives 3, 3 and 4, and 7 / 2 gives 3 and 4.
    t.cols = 3;
    t.rows = 2;
    const std::int32_t widths[] = {3, 3, 4};
    for (std::int32_t i = 0; i < t.count(); ++i) {
        // Tiles run row-major: `i % 3` is the column, and the first three tiles form the top row.
        const Tile_Bounds b = t.tile(i);
        EXPECT_EQ(b.width(), widths[i % 3]) << i;
        EXPECT_EQ(b.height(), i < 3 ? 3 : 4) << i;
    }
}

TEST(TileSet2D, IncreaseSplitsTheLongerNominalSide)
{
    struct Case {
        std::int32_t width, height;
        bool split;
        std::int32_t rows, cols;
    };
    // The refusal of 4 x 3 shows the rule: halving the 4-wide side would give 2, which is under
    // the four-pixel floor.
    const Case cases[] = {
        {400, 300, true, 1, 2}, // wider: a column
        {300, 540, true, 2, 1}, // higher: a row
        {5, 5, true, 2, 1},     // ties go to rows
        {4, 3, false, 1, 1},    // the wider side is 4: refused, the other side not looked at
        {3, 4, false, 1, 1},
    };
    for (const Case& c : cases) {
        test::Log_Capture log;
        TileSet2D t;
        t.init(c.width, c.height, -50, 50, -50, 50, 1);
        EXPECT_EQ(t.increase(), c.split) << c.width << "x" << c.height;
        EXPECT_EQ(t.rows, c.rows);
        EXPECT_EQ(t.cols, c.cols);
        const std::string grid =
            "cols: " + std::to_string(c.cols) + " rows: " + std::to_string(c.rows) + "\n";
        EXPECT_EQ(log.count(grid), c.split ? 1 : 0);
        EXPECT_EQ(log.count("TileSet2D::increase ()\n"), 1);
    }
}

TEST(TileSet2D, IncreaseGoesOnUntilTheTilesAreFourPixels)
{
    TileSet2D t;
    t.init(20, 12, 0, 0, 0, 0, 1);
    std::vector<std::pair<std::int32_t, std::int32_t>> grids;
    // The grids are recorded as (cols, rows). Each step splits the longer of the nominal sides 20
    // / cols and 12 / rows.
    while (t.increase()) {
        grids.emplace_back(t.cols, t.rows);
    }
    // 20x12 -> 10x12 -> 10x6 -> 6.67x6 -> 6.67x4 -> 5x4 -> 4x4: refused.
    const std::vector<std::pair<std::int32_t, std::int32_t>> expected{{2, 1}, {2, 2}, {3, 2},
                                                                      {3, 3}, {4, 3}, {5, 3}};
    EXPECT_EQ(grids, expected);
    // A cleared tile set cannot be split (and divides by nothing).
    TileSet2D cleared;
    EXPECT_FALSE(cleared.increase());
}

TEST(TileSet2D, EveryGridCoversTheFrameExactlyOnce)
{
    const std::int32_t sizes[][2] = {{1, 1}, {3, 5}, {37, 23}, {101, 7}, {9, 211}, {257, 129}};
    for (const auto& size : sizes) {
        const std::int32_t width = size[0];
        const std::int32_t height = size[1];
        // Every CPU count up to 64 is tried on each size, including the 1 x 1 frame. The initial
        // grid and up to two refinements must each cover every pixel exactly once.
        for (std::int32_t cpus = 1; cpus <= 64; ++cpus) {
            TileSet2D t;
            t.init(width, height, -3, 3, -2, 2, cpus);
            for (int refinement = 0; refinement < 3; ++refinement) {
                std::vector<int> covered(static_cast<size_t>(width * height), 0);
                for (std::int32_t i = 0; i < t.count(); ++i) {
                    const Tile_Bounds b = t.tile(i);
                    ASSERT_GE(b.x0, 0);
                    ASSERT_LE(b.x_end, width);
                    ASSERT_GE(b.y0, 0);
                    ASSERT_LE(b.y_end, height);
                    for (std::int32_t y = b.y0; y < b.y_end; ++y) {
                        for (std::int32_t x = b.x0; x < b.x_end; ++x) {
                            ++covered[static_cast<size_t>(y * width + x)];
                        }
                    }
                }
                for (std::size_t k = 0; k < covered.size(); ++k) {
                    ASSERT_EQ(covered[k], 1) << width << "x" << height << " cpus " << cpus << " refinement "
                                             << refinement << " pixel " << k;
                }
                // The loop stops early once the grid can no longer be split.
                if (!t.increase()) break;
            }
        }
    }
}

TEST(TileSet2D, MarginsAreTheLargerOverflowOfEachAxis)
{
    TileSet2D t;
    t.init(100, 100, -7, 3, -2, 9, 2);
    EXPECT_EQ(t.margin_x(), 7);
    EXPECT_EQ(t.margin_y(), 9);
    // The left overflow of INT32_MIN has a magnitude of 2147483648, which does not fit in 32 bits,
    // so the margin must come back as a wider type.
    t.init(100, 100, -2147483647 - 1, 0, 0, 2147483647, 2);
    EXPECT_EQ(t.margin_x(), 2147483648LL);
    EXPECT_EQ(t.margin_y(), 2147483647LL);
}

} // namespace
} // namespace kv
