// Per-worker tile memory of Kernel_Zonaris and its retry with finer grids when memory is short.

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "plugins/zonaris/tiles/kernel_zonaris_cpu.h"
#include "support/test_render_context.h"
#include "util/assert.h"

namespace kv {
namespace {

using Zonaris = Kernel_Zonaris<Layer<Pixel_Rgba_F32>, Cpu_Pixel>;

// The buffers of a tile of tw x th pixels padded to W x H: colour, mix and coverage over the tile,
// level, nodes and heads over the padded tile.
void expect_buffers(const Zonaris::Memory_Chunk& chunk, std::int64_t tw, std::int64_t th, std::int64_t W,
                    std::int64_t H)
{
    EXPECT_EQ(chunk.color->width_bytes(), tw * 16);
    EXPECT_EQ(chunk.mix->width_bytes(), tw * 4);
    EXPECT_EQ(chunk.coverage->width_bytes(), tw * 4);
    for (std::int64_t h : {chunk.color->height(), chunk.mix->height(), chunk.coverage->height()}) {
        EXPECT_EQ(h, th);
    }
    EXPECT_EQ(chunk.level->width_bytes(), W);
    EXPECT_EQ(chunk.nodes->width_bytes(), W * 80);
    EXPECT_EQ(chunk.heads->width_bytes(), W * 8);
    for (std::int64_t h : {chunk.level->height(), chunk.nodes->height(), chunk.heads->height()}) {
        EXPECT_EQ(h, H);
    }
    EXPECT_EQ(chunk.nodes->pitch() % 128, 0);
}

TEST(Zonaris_Tile_Memory, OneSetPerWorkerSizedForTheLargestPaddedTile)
{
    test::Test_Render_Context rc(1);
    test::Log_Capture log;
    {
        Zonaris k;
        k._tileset.init(1001, 600, -10, 10, -6, 6, 1);
        k._tileset.rows = 2;
        k._tileset.cols = 2;
        k.init_memory(4, rc);
        ASSERT_EQ(k.memory_chunks.size(), 4u);
        // The right column takes the remainder: 501 x 300, padded 521 x 312.
        for (const auto& chunk : k.memory_chunks)
            expect_buffers(chunk, 501, 300, 521, 312);
        // 4 x (521 x 312 x 89 + 501 x 300 x 24).
        EXPECT_EQ(log.count("trying to allocate a total memory size of: 72297312\n"), 1);
        // Every buffer was taken before returning.
        EXPECT_EQ(rc.memory_stats().taken, 24);

        // Fewer workers later: the surplus chunks go.
        k.init_memory(2, rc);
        EXPECT_EQ(k.memory_chunks.size(), 2u);
        k.init_memory(0, rc);
        EXPECT_TRUE(k.memory_chunks.empty());
        EXPECT_EQ(log.count("trying to allocate a total memory size of: 0\n"), 1);
    }
    EXPECT_EQ(rc.memory_stats().live_bytes, 0);
}

TEST(Zonaris_Tile_Memory, ShortMemoryRefinesTheGridUntilItFits)
{
    test::Test_Render_Context rc(1);
    // 400 x 300 in one tile with margins of 5 needs 410 * 310 * 89 + 400 * 300 * 24 bytes per
    // worker, about 14 MB for one worker; allow 5 MB.
    rc.set_memory_limit(5'000'000);
    test::Log_Capture log;
    {
        Zonaris k;
        k._tileset.init(400, 300, -5, 5, -5, 5, 1);
        k.create_tile_memory(1, rc);
        // 400 x 300 -> 200 x 300 -> 200 x 150 (210 * 160 * 89 + 200 * 150 * 24 = 3.7 MB fits).
        EXPECT_EQ(k._tileset.cols, 2);
        EXPECT_EQ(k._tileset.rows, 2);
        EXPECT_EQ(log.count("memory init failed. Trying with more tiles\n"), 2);
        EXPECT_EQ(log.count("cols: 2 rows: 1\n"), 1);
        EXPECT_EQ(log.count("cols: 2 rows: 2\n"), 1);
        EXPECT_EQ(log.count("memory init successfull\n"), 1);
        expect_buffers(k.memory_chunks[0], 200, 150, 210, 160);
    }
    EXPECT_EQ(rc.memory_stats().live_bytes, 0);
}

TEST(Zonaris_Tile_Memory, NoMemoryAtAllFailsOnceTheTilesCannotBeSplit)
{
    test::Test_Render_Context rc(1);
    rc.set_memory_limit(0);
    test::Log_Capture log;
    {
        Zonaris k;
        k._tileset.init(40, 20, -2, 2, -2, 2, 2);
        EXPECT_THROW(k.create_tile_memory(3, rc), std::bad_alloc);
        // The last split left tiles of 4 pixels or less on the side that would be split next.
        const std::int32_t tw = k._tileset.width / k._tileset.cols;
        const std::int32_t th = k._tileset.height / k._tileset.rows;
        EXPECT_LE(tw > th ? tw : th, 4);
        const int failures = log.count("memory init failed. Trying with more tiles\n");
        EXPECT_GE(failures, 2);
        EXPECT_EQ(log.count("memory init successfull\n"), 0);
        // The last failure is followed only by the refused split.
        const std::vector<std::string> lines = log.lines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], "memory init failed. Trying with more tiles\n");
        EXPECT_EQ(lines.back(), "TileSet2D::increase ()\n");
    }
    EXPECT_EQ(rc.memory_stats().live_bytes, 0);
}

TEST(Zonaris_Tile_Memory, ACancelEndsTheRefinement)
{
    // With margins that never fit, the grid is refined attempt after attempt, each taking and filling
    // every worker's scratch again (a cancelled render at radius 999 ran on for over a minute): a
    // cancel stops the refinement, between the buffers of an attempt at the latest. Every attempt
    // asks at least once, so no more attempts fail than checks pass.
    for (std::int64_t passed : {0, 3, 30}) {
        SCOPED_TRACE(passed);
        test::Test_Render_Context rc(1);
        rc.set_memory_limit(0);
        test::Log_Capture log;
        {
            Zonaris k;
            k._tileset.init(4000, 2000, -2, 2, -2, 2, 2);
            rc.abort_after_checks(passed);
            EXPECT_THROW(k.create_tile_memory(3, rc), Exception_Abort);
            EXPECT_LE(log.count("memory init failed. Trying with more tiles\n"), passed + 1);
        }
        EXPECT_EQ(rc.memory_stats().live_bytes, 0);
    }
}

TEST(Zonaris_Tile_Memory, PaddedTilesBeyondSixteenBitCoordinatesAreRefused)
{
    test::Test_Render_Context rc(1);
    {
        // 70000 columns in one tile cannot be addressed; two tiles of 35000 can.
        Zonaris k;
        k._tileset.init(70000, 2, -1, 1, -1, 1, 1);
        EXPECT_THROW(k.init_memory(1, rc), std::bad_alloc);
        k.create_tile_memory(1, rc);
        EXPECT_EQ(k._tileset.cols, 2);
        expect_buffers(k.memory_chunks[0], 35000, 2, 35002, 4);
    }
    {
        // A margin that alone reaches past 65535 never fits.
        Zonaris k;
        k._tileset.init(64, 8, -40000, 40000, -1, 1, 1);
        EXPECT_THROW(k.create_tile_memory(1, rc), std::bad_alloc);
    }
    EXPECT_EQ(rc.memory_stats().live_bytes, 0);
}

} // namespace
} // namespace kv
