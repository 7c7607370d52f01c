// The tile job on hand-made lens tables: single-pixel irises with chosen weights make the level
// scan, the minimum-depth rule and the info-density view checkable pixel by pixel.

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/zonaris/tiles/zonaris_render_chunk.h"
#include "support/test_layer.h"
#include "support/test_render_context.h"
#include "util/assert.h"
#include "zonaris_scene.h"

namespace kv {
namespace {

using test::depth_of_level;
using test::Test_Image;
using F = Pixel_Rgba_F32;
using U8 = Pixel_Rgba_U8;

// A span table from rows of (x, step, value) records starting at `first_row`; rows may be empty.
class Hand_Lens {
public:
    Hand_Lens(std::int32_t first_row, const std::vector<std::vector<Lens_Span>>& rows, double normaliser)
    {
        for (const auto& row : rows) {
            firsts_.push_back(static_cast<std::uint32_t>(spans_.size()));
            counts_.push_back(static_cast<std::uint32_t>(row.size()));
            spans_.insert(spans_.end(), row.begin(), row.end());
            spans_.push_back(Lens_Span{0.0f, 0.0f, lens_span_terminator});
        }
        info_.spans = spans_.data();
        info_.span_count = counts_.data();
        info_.first_span = firsts_.data();
        info_.row_offset = -first_row;
        info_.first_row = first_row;
        info_.last_row = first_row + static_cast<std::int32_t>(rows.size()) - 1;
        info_.normaliser = normaliser;
    }
    const LensInformation& info() const { return info_; }

private:
    std::vector<Lens_Span> spans_;
    std::vector<std::uint32_t> counts_;
    std::vector<std::uint32_t> firsts_;
    LensInformation info_;
};

// One pixel at offset dx of the centre row, with weight w (normaliser 1).
Hand_Lens single_pixel(std::int32_t dx, float w)
{
    return Hand_Lens(0, {{{w, w, dx}, {-w, 0.0f, dx + 1}}}, 1.0);
}

// Runs every tile of a one-tile grid with margins (mx, my) over `in` with the given entries (every
// other level empty), on one worker; returns the worker's scratch for inspection.
template <class P>
struct Tile_Run {
    test::Zonaris_Kernel<P> owner; // holds the scratch
    std::array<LensInformation, zonaris_levels> lens{};

    // `abort_after`: the abort checks that pass before the job is asked to stop; below 0 never.
    Tile_Run(const test::Zonaris_In<P>& in, std::int32_t mx, std::int32_t my,
             const std::map<int, const Hand_Lens*>& entries, std::int64_t abort_after = -1)
    {
        for (LensInformation& entry : lens) {
            entry.first_row = 1; // no rows
            entry.last_row = 0;
        }
        for (const auto& [level, hand] : entries)
            lens[level] = hand->info();
        test::Test_Render_Context rc(1);
        owner._tileset.init(static_cast<std::int32_t>(in.output.width()),
                            static_cast<std::int32_t>(in.output.height()), -mx, mx, -my, my, 1);
        owner.init_memory(1, rc);
        if (abort_after >= 0) rc.abort_after_checks(abort_after);
        Iteration it;
        it.iterations = 1;
        it.thread_count = 1;
        render_chunk<P, false>(it, rc, in, owner._tileset, &owner.memory_chunks, lens.data());
    }

    // Minimum level of padded pixel (c, r), as the minimum stages left it.
    int min_level(std::int64_t c, std::int64_t r) const
    {
        const auto& level = owner.memory_chunks[0].level;
        return level->data()[r * level->pitch() + c];
    }
};

// A one-row frame whose pixels lie at the given levels.
template <class P>
struct Row_Scene {
    Test_Image<P> source, depth, output;
    test::Zonaris_In<P> in;

    explicit Row_Scene(const std::vector<int>& levels)
        : source(std::int64_t(levels.size()), 1),
          depth(std::int64_t(levels.size()), 1),
          output(std::int64_t(levels.size()), 1)
    {
        test::fill(source.layer(), P{{P::white, P::white, P::white, P::white}});
        test::for_each_pixel(depth.layer(), [&](P& p, std::int64_t x, std::int64_t) {
            const float d = depth_of_level(levels[static_cast<size_t>(x)]);
            p.r() = p.g() = p.b() = static_cast<typename P::value_type>(d * float(P::white));
            p.a() = P::white;
        });
        in = test::scene_parameters<P>(source.layer(), depth.layer(), output.layer());
        in.info_density = true;
    }
};

TEST(Zonaris_Tile_Passes, TheLongPassesStopWhenAsked)
{
    // A one-row frame with margins of 3: 7 padded rows, 5 of them within the tile's reach. The depth
    // stage checks for abort after each padded row, the min pass too, and the main pass after each
    // row of the reach; the two passes take most of a render with large irises (without their
    // checks a cancelled render ran on for most of a minute): a request in either stops the job
    // before it writes any output.
    const Hand_Lens self = single_pixel(0, 1.0f);
    for (std::int64_t passed : {0, 7, 13, 14, 18}) {
        SCOPED_TRACE(passed);
        Row_Scene<F> scene({40, 40, 40});
        const F before = scene.output.at(1, 0);
        EXPECT_THROW(Tile_Run<F>(scene.in, 3, 3, {{40, &self}}, passed), Exception_Abort);
        EXPECT_EQ(std::memcmp(&scene.output.at(1, 0), &before, sizeof(F)), 0);
    }
}

TEST(Zonaris_Tile_Passes, LevelsCompositeFrontToBackUpToFullCoverage)
{
    // Pixel 1 (level 200) reaches pixel 2 with 0.8; pixel 2 (level 100) covers itself with 0.5.
    const Hand_Lens near_lens = single_pixel(1, 0.8f);
    const Hand_Lens far_lens = single_pixel(0, 0.5f);
    Row_Scene<F> scene({0, 200, 100, 0});
    Tile_Run<F> run(scene.in, 2, 1, {{200, &near_lens}, {100, &far_lens}});
    // 0.8 fully, then 0.2 of 0.5: coverage 1.3, shown as green 0.3.
    EXPECT_NEAR(scene.output.at(2, 0).g(), 0.3f, 1e-6);
    EXPECT_EQ(scene.output.at(2, 0).r(), 0.0f);
    EXPECT_EQ(scene.output.at(2, 0).a(), 1.0f);
    // Pixel 1 is covered by nothing (its own iris lies on pixel 2): red 1.
    EXPECT_EQ(scene.output.at(1, 0).r(), 1.0f);

    Row_Scene<U8> bytes({0, 200, 100, 0});
    Tile_Run<U8> run8(bytes.in, 2, 1, {{200, &near_lens}, {100, &far_lens}});
    EXPECT_EQ(bytes.output.at(2, 0).g(), 76); // trunc(0.3 * 255)
    EXPECT_EQ(bytes.output.at(2, 0).a(), 255);
}

TEST(Zonaris_Tile_Passes, AQuarterCoveredPixelShowsThreeQuartersRed)
{
    const Hand_Lens quarter = single_pixel(0, 0.25f);
    Row_Scene<U8> bytes({50, 50, 50});
    Tile_Run<U8> run(bytes.in, 1, 1, {{50, &quarter}});
    EXPECT_EQ(bytes.output.at(1, 0).r(), 191); // trunc(0.75 * 255)
    EXPECT_EQ(bytes.output.at(1, 0).g(), 0);
    Row_Scene<F> floats({50, 50, 50});
    Tile_Run<F> run_f(floats.in, 1, 1, {{50, &quarter}});
    EXPECT_NEAR(floats.output.at(1, 0).r(), 0.75f, 1e-6);
}

TEST(Zonaris_Tile_Passes, LevelsBelowThePixelsMinimumLevelAreIgnored)
{
    // Pixel 1 (level 100) reaches pixel 2 with 0.8; pixel 2 (level 120) covers itself with 0.5 and
    // its iris ends on pixel 3 (level 130): its minimum level is 120, so level 100 is not seen.
    const Hand_Lens far_lens = single_pixel(1, 0.8f);
    const Hand_Lens own_lens = single_pixel(0, 0.5f);
    const Hand_Lens other = single_pixel(0, 1.0f);
    Row_Scene<F> scene({130, 100, 120, 130, 130});
    Tile_Run<F> run(scene.in, 2, 1, {{100, &far_lens}, {120, &own_lens}, {130, &other}});
    EXPECT_EQ(run.min_level(2 + 2, 1), 120);
    EXPECT_NEAR(scene.output.at(2, 0).r(), 0.5f, 1e-6); // coverage 0.5 only
    EXPECT_EQ(scene.output.at(2, 0).g(), 0.0f);
}

TEST(Zonaris_Tile_Passes, EmptyIrisRowsAreSkippedByEveryPass)
{
    // The iris of level 200: one pixel above the centre, nothing on the centre row, one pixel below,
    // each with weight 0.5. Pixel (2, 2) carries it; every other pixel lies at level 60 and covers
    // itself fully, except the far pixel (4, 2) at level 10, right of the empty row.
    const Hand_Lens gap(-1, {{{0.5f, 0.5f, 0}, {-0.5f, 0.0f, 1}}, {}, {{0.5f, 0.5f, 0}, {-0.5f, 0.0f, 1}}},
                        1.0);
    const Hand_Lens self = single_pixel(0, 1.0f);
    const std::int64_t W = 5, H = 5;
    Test_Image<F> source(W, H), depth(W, H), output(W, H);
    test::fill(source.layer(), F{{1.0f, 1.0f, 1.0f, 1.0f}});
    test::for_each_pixel(depth.layer(), [&](F& p, std::int64_t x, std::int64_t y) {
        const int level = x == 2 && y == 2 ? 200 : x == 4 && y == 2 ? 10 : 60;
        p.r() = p.g() = p.b() = depth_of_level(level);
        p.a() = 1.0f;
    });
    test::Zonaris_In<F> in = test::scene_parameters<F>(source.layer(), depth.layer(), output.layer());
    in.info_density = true;
    Tile_Run<F> run(in, 2, 2, {{200, &gap}, {60, &self}, {10, &self}});
    // The minimum under pixel (2, 2) is its own level and level 60 of (2, 1) and (2, 3): the empty
    // row must not pull in the far level of the tile's last column.
    EXPECT_EQ(run.min_level(2 + 2, 2 + 2), 60);
    // Both of its rows are scattered: (2, 1) and (2, 3) are covered 1 + 0.5.
    EXPECT_NEAR(output.at(2, 1).g(), 0.5f, 1e-6);
    EXPECT_NEAR(output.at(2, 3).g(), 0.5f, 1e-6);
    EXPECT_NEAR(output.at(2, 2).g(), 0.0f, 1e-6);
    EXPECT_EQ(output.at(2, 2).r(), 1.0f); // nothing covers the pixel itself
}

TEST(Zonaris_Tile_Passes, RecordsAtOneColumnAreAllAppliedThere)
{
    // A row whose only record is followed by its negated copy at the same column (as the polygon
    // builder closes a row it found one change in): it adds nothing, and the iris goes on to its
    // next row, which covers the pixel below with 0.5.
    const Hand_Lens lens(0, {{{0.7f, 0.7f, 1}, {-0.7f, -0.7f, 1}}, {{0.5f, 0.5f, 0}, {-0.5f, 0.0f, 1}}}, 1.0);
    const Hand_Lens self = single_pixel(0, 1.0f);
    const std::int64_t W = 5, H = 4;
    Test_Image<F> source(W, H), depth(W, H), output(W, H);
    test::fill(source.layer(), F{{1.0f, 1.0f, 1.0f, 1.0f}});
    test::for_each_pixel(depth.layer(), [&](F& p, std::int64_t x, std::int64_t y) {
        p.r() = p.g() = p.b() = depth_of_level(x == 2 && y == 1 ? 200 : 60);
        p.a() = 1.0f;
    });
    test::Zonaris_In<F> in = test::scene_parameters<F>(source.layer(), depth.layer(), output.layer());
    in.info_density = true;
    Tile_Run<F> run(in, 2, 2, {{200, &lens}, {60, &self}});
    EXPECT_NEAR(output.at(2, 2).g(), 0.5f, 1e-6); // 1 + 0.5
    for (std::int64_t x = 3; x < W; ++x) {
        EXPECT_NEAR(output.at(x, 1).g(), 0.0f, 1e-6) << x; // no step left standing along the row
        EXPECT_EQ(output.at(x, 1).r(), 0.0f) << x;
    }
}

} // namespace
} // namespace kv
