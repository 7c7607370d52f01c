// build_iris_spans against a brute-force rasterisation of the same images.

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "iris_span_reference.h"
#include "plugins/zonaris/tiles/kernel_zonaris_cpu.h"
#include "support/test_render_context.h"

namespace kv {
namespace {

using test::Grey_Image;

struct Shape {
    std::string name;
    std::int64_t width, height;
    std::function<bool(double, double)> inside;
};

// Each slab keeps points whose projection on one of three directions is at most r times 0.866, the
// cosine of 30 degrees, so the corners of the hexagon lie at distance r from the centre.
bool in_hexagon(double x, double y, double r)
{
    // Intersection of three slabs at 0, 60 and 120 degrees.
    for (int k = 0; k < 3; ++k) {
        const double a = k * 3.14159265358979323846 / 3.0;
        if (std::fabs(x * std::cos(a) + y * std::sin(a)) > r * 0.8660254037844386) return false;
    }
    return true;
}

// The shapes include a non-square image (30 x 14), a ring with a hole, and two separate blobs, so
// some rows hold several runs and some rows hold none.
std::vector<Shape> shapes()
{
    return {
        {"small disc", 8, 8, [](double x, double y) { return x * x + y * y <= 3.5 * 3.5; }},
        {"disc", 22, 22, [](double x, double y) { return x * x + y * y <= 10.0 * 10.0; }},
        {"wide disc", 30, 14, [](double x, double y) { return x * x / 196.0 + y * y / 36.0 <= 1.0; }},
        {"hexagon", 24, 24, [](double x, double y) { return in_hexagon(x, y, 11.0); }},
        {"ring", 26, 26,
         [](double x, double y) {
             const double d = x * x + y * y;
             return d <= 12.0 * 12.0 && d >= 7.0 * 7.0;
         }},
        {"two blobs", 20, 20,
         [](double x, double y) {
             return (x + 4) * (x + 4) + (y + 5) * (y + 5) <= 9.0 ||
                    (x - 4) * (x - 4) + (y - 5) * (y - 5) <= 9.0;
         }},
    };
}

// The spans built from each image are checked row by row: the running steps must close back to 0,
// the running coverage must follow them, and the table expanded back to W x H must match the
// thresholded image.
TEST(Build_Iris_Spans, MatchesABruteForceRasterisation)
{
    test::Test_Render_Context rc(1);
    for (const Shape& shape : shapes()) {
        SCOPED_TRACE(shape.name);
        Grey_Image image = Grey_Image::rasterise(shape.width, shape.height, shape.inside);
        LensInformation lens;
        build_iris_spans(lens, rc, image.layer());
        const std::int64_t W = shape.width, H = shape.height;
        // The offset is H / 2 in integer division: 7 for the 14-high wide disc.
        EXPECT_EQ(lens.row_offset, H / 2);

        const std::vector<double> kept = test::kept_values(image);
        const std::vector<double> spread = test::expand_table(lens, W, H);
        double sum = 0.0;
        // With first at H and last at -1, an image with no value in any row leaves first above
        // last, and the assertion after the loop catches it.
        std::int64_t first = H, last = -1;
        for (std::int64_t y = 0; y < H; ++y) {
            bool row_has_value = false;
            double row_steps = 0.0;
            // Row y's records take span_count[y] slots from first_span[y], and the next slot must
            // hold the terminator.
            const std::uint32_t end = lens.first_span[y] + lens.span_count[y];
            double covered = 0.0;
            for (std::uint32_t s = lens.first_span[y]; s < end; ++s) {
                row_steps += lens.spans[s].step;
                // Each record carries the change of the plain coverage: 1 where the value is not 0.
                covered += lens.spans[s].coverage_step;
                // The running coverage must be exactly 1 wherever the running value is away from
                // 0, and exactly 0 elsewhere.
                ASSERT_EQ(covered, std::fabs(row_steps) > 1e-6 ? 1.0 : 0.0) << "row " << y << " record " << s;
            }
            EXPECT_NEAR(row_steps, 0.0, 1e-5) << "row " << y << " closes back to 0";
            EXPECT_EQ(lens.spans[lens.first_span[y] + lens.span_count[y]].x, lens_span_terminator);
            for (std::int64_t x = 0; x < W; ++x) {
                const size_t k = static_cast<size_t>(y * W + x);
                ASSERT_NEAR(spread[k], kept[k], 1e-5) << "pixel " << x << ", " << y;
                sum += spread[k];
                row_has_value = row_has_value || kept[k] != 0.0;
            }
            if (row_has_value) {
                first = std::min(first, y);
                last = y;
            }
        }
        ASSERT_LE(first, last);
        // Rows are counted from the centre row, so image row y becomes y - H / 2.
        EXPECT_EQ(lens.first_row, first - H / 2);
        EXPECT_EQ(lens.last_row, last - H / 2);
        // Energy: a pixel spread through the table adds up to one.
        EXPECT_NEAR(lens.normaliser * sum, 1.0, 1e-6);
        EXPECT_NEAR(lens.normaliser * lens.total, 1.0, 1e-12);
    }
}

TEST(Build_Iris_Spans, SmallRowsGiveTheirRecords)
{
    test::Test_Render_Context rc(1);
    struct Record {
        float step, coverage_step;
        std::int32_t x;
    };
    struct Case {
        std::vector<float> row;
        std::vector<Record> records; // the counted ones
        double total;
    };
    const std::vector<Case> cases{
        // Back to 0 inside the row: no closing record.
        {{0, 0, 1, 1, 0}, {{1, 1, 0}, {-1, -1, 2}}, 2.0},
        // Still at 1 at the end: closed just right of the image.
        {{1, 1, 1}, {{1, 1, -1}, {-1, -1, 2}}, 3.0},
        // Changes of 0.002 or less follow nothing.
        {{0.5f, 0.501f, 0.5015f, 0.503f}, {{0.5f, 1, -2}, {0.003f, 0, 1}, {-0.503f, -1, 2}}, 0.5 * 3 + 0.503},
        // A value kept below the threshold ends with the image's last pixel that is not 0, not at
        // the row's end.
        {{0, 1, 0.5f, 0.0015f, 0.001f, 0, 0},
         {{1, 1, -2}, {-0.5f, 0, -1}, {-0.4985f, 0, 0}, {-0.0015f, -1, 2}},
         1.0 + 0.5 + 0.0015 * 2},
    };
    for (const Case& c : cases) {
        // A one-row image has row offset 0, so its only row is both the first and the last row.
        Grey_Image image(static_cast<std::int64_t>(c.row.size()), 1);
        for (size_t j = 0; j < c.row.size(); ++j)
            image.at(static_cast<std::int64_t>(j), 0) = c.row[j];
        LensInformation lens;
        build_iris_spans(lens, rc, image.layer());
        ASSERT_EQ(lens.span_count[0], c.records.size());
        EXPECT_EQ(lens.first_span[0], 0u);
        for (size_t s = 0; s < c.records.size(); ++s) {
            EXPECT_NEAR(lens.spans[s].step, c.records[s].step, 1e-6) << s;
            EXPECT_EQ(lens.spans[s].coverage_step, c.records[s].coverage_step) << s;
            EXPECT_EQ(lens.spans[s].x, c.records[s].x) << s;
        }
        EXPECT_EQ(lens.spans[c.records.size()].x, lens_span_terminator);
        EXPECT_EQ(lens.first_row, 0);
        EXPECT_EQ(lens.last_row, 0);
        EXPECT_NEAR(lens.total, c.total, 1e-6);
        EXPECT_NEAR(lens.normaliser, 1.0 / c.total, 1e-6);
    }
}

// Images with no value above 0, including images of zero width or height, must give an empty row
// range and a normaliser of 0 rather than a division by a zero total.
TEST(Build_Iris_Spans, EmptyImagesGiveNoRowsAndNoWeight)
{
    test::Test_Render_Context rc(1);
    struct Case {
        std::int64_t width, height;
    };
    // The zero-height case skips the per-row checks, because it has no rows to look at.
    for (const Case c : {Case{6, 5}, Case{0, 4}, Case{5, 0}}) {
        Grey_Image image(c.width, c.height); // all black
        LensInformation lens;
        build_iris_spans(lens, rc, image.layer());
        EXPECT_EQ(lens.normaliser, 0.0);
        EXPECT_EQ(lens.row_offset, c.height / 2);
        EXPECT_GT(lens.first_row, lens.last_row) << c.width << "x" << c.height;
        if (c.height > 0) {
            // An empty range starts one row past the last one: with height 5 the offset is 2, rows
            // run from -2 to 2, and first_row is 3.
            EXPECT_EQ(lens.first_row, c.height - c.height / 2);
            for (std::int64_t i = 0; i < c.height; ++i) {
                EXPECT_EQ(lens.span_count[i], 0u);
                EXPECT_EQ(lens.spans[lens.first_span[i]].x, lens_span_terminator);
            }
        }
    }
}

// Two bars with blank rows between them check that rows inside the range but without records still
// end in a terminator.
TEST(Build_Iris_Spans, RowsWithoutRecordsBetweenShapesPointAtTheirTerminator)
{
    test::Test_Render_Context rc(1);
    Grey_Image image(6, 7);
    for (std::int64_t x = 1; x < 5; ++x) {
        image.at(x, 1) = 1.0f;
        image.at(x, 5) = 1.0f;
    }
    image.at(3, 3) = 0.001f; // below the threshold: still no record
    LensInformation lens;
    build_iris_spans(lens, rc, image.layer());
    // With height 7 the offset is 3, so the bars at rows 1 and 5 give -2 and 2.
    EXPECT_EQ(lens.first_row, 1 - 3);
    EXPECT_EQ(lens.last_row, 5 - 3);
    for (std::int64_t i : {2, 3, 4}) {
        EXPECT_EQ(lens.span_count[i], 0u) << i;
        EXPECT_EQ(lens.spans[lens.first_span[i]].x, lens_span_terminator) << i;
    }
    // Two bars of four pixels at 1 total 8. The pixel at 0.001 adds no weight, because it never
    // opens a record.
    EXPECT_NEAR(lens.normaliser, 1.0 / 8.0, 1e-12);
}

} // namespace
} // namespace kv
