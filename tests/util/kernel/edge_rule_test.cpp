// The outside-image rule as kernels apply it, against the reference written from its description.

#include "util/kernel/edge_rule.h"

#include "support/reference_box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kv {
namespace {

// For each of four modes and four small axis lengths, i runs from -4n - 3 to 5n + 3, several full
// periods past both edges. Any slip in folding a period shows up against the reference.
TEST(Edge_Rule, EveryModeMatchesTheReferenceFarBeyondBothEdges)
{
    for (uint32_t mode = 0; mode <= 3; ++mode)
        for (int64_t n : {1, 2, 3, 5})
            for (int64_t i = -4 * n - 3; i <= 5 * n + 3; ++i)
                EXPECT_EQ(edge_source_index(mode, i, n), test::ref_edge(mode, i, n))
                    << "mode " << mode << " n " << n << " i " << i;
}

TEST(Edge_Rule, IndicesOnAFourPixelAxis)
{
    // Turns an Edge_Mode into the plain uint32_t that edge_source_index takes.
    const auto m = [](Edge_Mode mode) { return static_cast<uint32_t>(mode); };
    // Mirror repeats the edge pixel: ... 1 0 | 0 1 2 3 | 3 2 ...
    EXPECT_EQ(edge_source_index(m(Edge_Mode::mirror), -1, 4), 0);
    EXPECT_EQ(edge_source_index(m(Edge_Mode::mirror), -2, 4), 1);
    // Index 4 reflects onto 3 and 5 onto 2, so the edge pixel is used twice and none is skipped.
    EXPECT_EQ(edge_source_index(m(Edge_Mode::mirror), 4, 4), 3);
    EXPECT_EQ(edge_source_index(m(Edge_Mode::mirror), 5, 4), 2);
    // Repeat wraps: one step before the start lands on the last pixel, n - 1.
    EXPECT_EQ(edge_source_index(m(Edge_Mode::repeat), -1, 4), 3);
    EXPECT_EQ(edge_source_index(m(Edge_Mode::clamp), -100, 4), 0);
    // Constant answers -1 outside the axis, meaning no source pixel, and passes an inside index
    // back unchanged.
    EXPECT_EQ(edge_source_index(m(Edge_Mode::constant), 4, 4), -1);
    EXPECT_EQ(edge_source_index(m(Edge_Mode::constant), 2, 4), 2);
}

TEST(Edge_Rule, EmptyAxesUnknownModesAndExtremeIndicesNeverLeaveTheLayer)
{
    // The int64_t extremes probe the arithmetic where adding to, or negating, the index would
    // overflow.
    constexpr int64_t lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
    for (uint32_t mode : {0u, 1u, 2u, 3u, 4u, 99u})
        for (int64_t i : {lo, lo + 1, int64_t(-1), int64_t(0), int64_t(1), hi - 1, hi}) {
            // An empty axis has no pixel to return, so every mode, unknown ones included, must
            // answer -1.
            EXPECT_EQ(edge_source_index(mode, i, 0), -1) << "mode " << mode;
            for (int64_t n : {int64_t(1), int64_t(7), hi}) {
                const int64_t k = edge_source_index(mode, i, n);
                // Only mode 3 may answer -1, and otherwise only an inside index unchanged. Every
                // other mode, 4 and 99 included, must land inside [0, n), even when n is the
                // int64_t maximum.
                if (mode == 3)
                    EXPECT_TRUE(k == -1 || (k == i && i >= 0 && i < n));
                else
                    EXPECT_TRUE(k >= 0 && k < n) << "mode " << mode << " i " << i << " n " << n;
            }
        }
    // An unknown mode behaves as clamp.
    EXPECT_EQ(edge_source_index(4, -3, 5), 0);
    // Twelve is past the last index of a five-pixel axis, so clamp gives 4.
    EXPECT_EQ(edge_source_index(99, 12, 5), 4);
}

TEST(Edge_Rule, FloorIndexRefusesNonFiniteAndFarCoordinates)
{
    int64_t k = 12345;
    EXPECT_TRUE(floor_index(2.5, k));
    EXPECT_EQ(k, 2);
    // Floor, not truncation: -0.5 gives -1 where a cast to an integer would give 0.
    EXPECT_TRUE(floor_index(-0.5, k));
    EXPECT_EQ(k, -1);
    EXPECT_TRUE(floor_index(-3.0, k));
    EXPECT_EQ(k, -3);
    // Reset to a known value, since each refused input below must leave k untouched.
    k = 7;
    // NaN and the infinities have no integer floor, and 1e300 and -1e20 lie outside the int64_t
    // range of about ±9.2e18, so all are refused.
    for (double x : {std::nan(""), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity(), 1e300, -1e20})
        EXPECT_FALSE(floor_index(x, k));
    EXPECT_EQ(k, 7);
}

} // namespace
} // namespace kv
