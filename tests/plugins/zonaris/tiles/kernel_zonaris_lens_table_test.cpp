// The lens table of Kernel_Zonaris: one iris span table per depth level, from the polygon builder
// (checked against the builder called directly per level, then settled) or from an iris image; every
// row comes back to exactly 0.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "iris_span_reference.h"
#include "plugins/zonaris/tiles/kernel_zonaris_cpu.h"
#include "support/test_layer.h"
#include "support/test_render_context.h"
#include "util/assert.h"

namespace kv {
namespace {

using Zonaris = Kernel_Zonaris<Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
using Zonaris_U8 = Kernel_Zonaris<Layer<Pixel_Rgba_U8>, Cpu_Pixel>;

struct Polygon_Settings {
    double radius = 255.0;
    double focal = 0.0;
    double aspect = 0.0;
    float scale = 1.0f;
    float pixel_aspect = 1.0f;
};

template <class Kernel>
void set_polygon(Kernel& k, const Polygon_Settings& p)
{
    k.in.radius = p.radius;
    k.in.focal_distance = p.focal;
    k.in.shape.aspect = p.aspect;
    k.in.shape.facets = 6;
    k.in.shape.rounded = 0.4;
    k.in.shape.angle = 0.3;
    k.in.shape.border_thickness = 0.25;
    k.in.shape.border_brightness = 0.5;
    k.in.source.scale_x = p.scale;
    k.in.source.scale_y = p.scale;
    k.in.source.pixel_aspect = p.pixel_aspect;
}

// The polygon of level m as written from the level size: horizontal radius and height ratio.
std::pair<double, double> polygon_of_level(const Polygon_Settings& p, int m)
{
    // s is the level's size factor, growing with the level's distance from the focal level; for
    // radius 40, focal 128 and level 0 it is 128 * 40 / 255 + 1 ≈ 21.08.
    const double s = std::fabs(m - p.focal) * p.radius / 255.0 + 1.0;
    // R stretches the size by 1 + aspect and divides by the pixel aspect; with the size 21.08,
    // scale 0.5, aspect 0.75 and pixel aspect 2 it is 0.5 * 21.08 * 1.75 / 2 ≈ 9.22.
    const double R = double(p.scale) * s * (1.0 + p.aspect) / double(p.pixel_aspect);
    // Aspect -1 makes R exactly 0, and dividing by 1 instead keeps q finite: it is then scale * s
    // * 2.
    const double q = double(p.scale) * s * (1.0 - p.aspect) / (R != 0.0 ? R : 1.0);
    return {R, q};
}

// Checks that the two tables have the same header and the same records in every row, each row's
// terminator record included.
void expect_same_table(const LensInformation& a, const LensInformation& b, std::int64_t rows)
{
    ASSERT_EQ(a.first_row, b.first_row);
    ASSERT_EQ(a.last_row, b.last_row);
    ASSERT_EQ(a.row_offset, b.row_offset);
    ASSERT_EQ(a.normaliser, b.normaliser);
    ASSERT_EQ(a.radius, b.radius);
    for (std::int64_t i = 0; i < rows; ++i) {
        ASSERT_EQ(a.span_count[i], b.span_count[i]) << "row " << i;
        ASSERT_EQ(a.first_span[i], b.first_span[i]) << "row " << i;
        // The bound is inclusive, so span_count + 1 records are compared: the row's own records
        // and the terminator after them.
        for (std::uint32_t s = a.first_span[i]; s <= a.first_span[i] + a.span_count[i]; ++s) {
            ASSERT_EQ(a.spans[s].step, b.spans[s].step);
            ASSERT_EQ(a.spans[s].coverage_step, b.spans[s].coverage_step);
            ASSERT_EQ(a.spans[s].x, b.spans[s].x);
        }
    }
}

// Every level is walked so that the running offset reaches each table's place in the block, but
// only the levels listed are rebuilt and compared.
void expect_levels_as_built_directly(const Zonaris& k, const Polygon_Settings& p,
                                     const std::vector<int>& levels, Render_Context rc)
{
    std::int64_t offset = 0;
    for (int m = 0; m < zonaris_levels; ++m) {
        const auto [R, q] = polygon_of_level(p, m);
        // The byte count of each level's table; summed in level order, the counts give where the
        // next table must start.
        const std::int64_t bytes = lens_information_size(R, k.in.shape.border_brightness, q);
        // The tables lie one after another in the one block.
        EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(k.lens_table[m].span_count), k.lens_data + offset)
            << m;
        // A table that lies in the shared block does not own memory of its own.
        EXPECT_FALSE(k.lens_table[m].memory) << m;
        offset += bytes;
        if (std::find(levels.begin(), levels.end(), m) == levels.end()) continue;
        // The scratch is taken in 8-byte words, and bytes / 8 + 1 rounds the size up.
        std::vector<std::uint64_t> scratch(static_cast<size_t>(bytes / 8 + 1));
        LensInformation direct;
        // Builds level m from the kernel's own shape values and then settles it: these are the
        // same two steps the kernel's table is checked against.
        build_lens_information(direct, scratch.data(), k.in.shape.facets, nullptr, 0, rc, R,
                               k.in.shape.rounded, k.in.shape.angle, k.in.shape.border_thickness,
                               k.in.shape.border_brightness, q);
        settle_lens_rows(direct, true, rc);
        SCOPED_TRACE(m);
        // A table with row offset r has rows -r to r, so row_offset 3 gives 7 rows.
        expect_same_table(k.lens_table[m], direct, 2 * std::int64_t(direct.row_offset) + 1);
    }
}

TEST(Zonaris_Lens_Table, PolygonLevelsAreTheBuilderCalledPerLevel)
{
    test::Test_Render_Context rc(2);
    // The three settings are the defaults; a small radius focused mid-range with aspect 0.75 and
    // pixel aspect 2; and focal 300, which lies beyond every level, so no level is at size 1.
    for (const Polygon_Settings p :
         {Polygon_Settings{255.0, 0.0, 0.0, 1.0f, 1.0f}, Polygon_Settings{40.0, 128.0, 0.75, 0.5f, 2.0f},
          Polygon_Settings{40.0, 300.0, -0.75, 1.0f, 0.5f}}) {
        Zonaris k;
        set_polygon(k, p);
        k.prepare_lens_table(rc);
        // The polygon path puts all levels into the one block that the kernel holds.
        ASSERT_TRUE(k.lens_memory);
        std::vector<int> all(zonaris_levels);
        for (int m = 0; m < zonaris_levels; ++m)
            all[m] = m;
        expect_levels_as_built_directly(k, p, all, rc);
    }
}

// Each row's running values, record by record.
std::vector<std::vector<double>> row_values(const LensInformation& lens, float Lens_Span::*field)
{
    // Gives one vector per row from first_row to last_row; for example, records with steps 0.5
    // then -0.5 give {0.5, 0}.
    std::vector<std::vector<double>> rows;
    for (std::int32_t dy = lens.first_row; dy <= lens.last_row; ++dy) {
        std::vector<double>& values = rows.emplace_back();
        double v = 0.0;
        // The walk ends at the terminator record rather than after span_count records, and so it
        // reads the rows as the passes do.
        for (std::uint32_t s = lens.first_span[dy + lens.row_offset]; lens.spans[s].x != lens_span_terminator;
             ++s) {
            v += double(lens.spans[s].*field);
            values.push_back(v);
        }
    }
    return rows;
}

TEST(Zonaris_Lens_Table, RowsComeBackToExactlyZero)
{
    // The running sums of the tile passes add a pixel's steps and must take all of it back: each row
    // ends at exactly 0, and every value stays within 2^-22 of the table's peak of what the builder
    // drew. The flat iris (scale 1 x 0.1) loses its rows' last changes below the builder's threshold.
    test::Test_Render_Context rc(2);
    for (const Polygon_Settings p :
         {Polygon_Settings{100.0, 128.0, 0.75, 1.0f, 1.0f}, Polygon_Settings{40.0, 0.0, -0.5, 0.5f, 2.0f}}) {
        for (const float scale_y : {1.0f, 0.1f}) {
            Zonaris k;
            set_polygon(k, p);
            // Only the vertical scale is overridden; at 0.1 the iris is flat.
            k.in.source.scale_y = scale_y;
            k.prepare_lens_table(rc);
            // These levels include both ends of the level range.
            for (const int m : {0, 2, 60, 200, 255}) {
                SCOPED_TRACE(testing::Message()
                             << "radius " << p.radius << " scale y " << scale_y << " level " << m);
                // Draws the same level again but does not settle it, so the settled values can be
                // compared with the values as the builder drew them.
                const Zonaris_Level_Iris level = zonaris_level_iris(zonaris_iris_settings(k.in), m);
                std::vector<std::uint64_t> scratch(static_cast<size_t>(
                    lens_information_size(level.R, k.in.shape.border_brightness, level.q) / 8 + 1));
                LensInformation drawn;
                build_lens_information(drawn, scratch.data(), k.in.shape.facets, nullptr, 0, rc, level.R,
                                       k.in.shape.rounded, k.in.shape.angle, k.in.shape.border_thickness,
                                       k.in.shape.border_brightness, level.q);
                for (float Lens_Span::*field : {&Lens_Span::step, &Lens_Span::coverage_step}) {
                    const auto settled = row_values(k.lens_table[m], field);
                    const auto built = row_values(drawn, field);
                    ASSERT_EQ(settled.size(), built.size());
                    // The peak is the largest absolute running value over every row of the drawn
                    // table, and it sets the tolerance scale.
                    double peak = 0.0;
                    for (const auto& row : built)
                        for (const double v : row)
                            peak = std::max(peak, std::fabs(v));
                    for (size_t r = 0; r < settled.size(); ++r) {
                        ASSERT_EQ(settled[r].size(), built[r].size());
                        if (settled[r].empty()) continue;
                        // The comparison is exact: a settled row must cancel to 0, not merely come
                        // close to it.
                        EXPECT_EQ(settled[r].back(), 0.0) << "row " << r;
                        // The last value is left out here because settling is what changes it.
                        for (size_t i = 0; i + 1 < settled[r].size(); ++i)
                            ASSERT_LE(std::fabs(settled[r][i] - built[r][i]), std::ldexp(peak, -22))
                                << r << " " << i;
                    }
                }
            }
        }
    }
    // An iris image: the steps (its records' second value is the running value itself).
    test::Test_Image<Pixel_Rgba_F32> iris(17, 9);
    test::for_each_pixel(iris.layer(), [](Pixel_Rgba_F32& p, std::int64_t x, std::int64_t y) {
        // (x * 7 + y * 3) % 11 lies in 0..10, so every grey is between 0.3 and 0.8 and the iris
        // has no empty pixel.
        const float g = 0.3f + 0.05f * float((x * 7 + y * 3) % 11);
        p = {{g, g, g, 1.0f}};
    });
    Zonaris k;
    k.in.iris = iris.layer();
    k.in.radius = 30.0;
    k.in.focal_distance = 100.0;
    k.prepare_lens_table(rc);
    // Every 17th level is checked: 0, 17, ... up to 255, which is 15 * 17.
    for (int m = 0; m < zonaris_levels; m += 17) {
        for (const auto& row : row_values(k.lens_table[m], &Lens_Span::step)) {
            if (!row.empty()) {
                EXPECT_EQ(row.back(), 0.0) << m;
            }
        }
    }
}

TEST(Zonaris_Lens_Table, AspectShapesThePolygon)
{
    test::Test_Render_Context rc(1);
    Zonaris k;
    set_polygon(k, {10.0, 255.0, 0.5, 1.0f, 1.0f});
    k.prepare_lens_table(rc);
    for (int m : {0, 100, 255}) {
        // With focal 255 and radius 10, level 0 has s = 11 and radius 16.5, and level 255 has s =
        // 1 and radius 1.5.
        const double s = std::fabs(m - 255.0) * 10.0 / 255.0 + 1.0;
        EXPECT_DOUBLE_EQ(k.lens_table[m].radius, s * 1.5) << m; // R grows by 1 + aspect
    }
    // Aspect -1 gives every level the radius 0, and q is divided by 1 instead.
    Zonaris flat;
    set_polygon(flat, {10.0, 255.0, -1.0, 1.0f, 1.0f});
    flat.prepare_lens_table(rc);
    // Only the two ends are rebuilt, and both have R = 0.
    expect_levels_as_built_directly(flat, {10.0, 255.0, -1.0, 1.0f, 1.0f}, {0, 255}, rc);
    EXPECT_EQ(flat.lens_table[0].radius, 0.0);
}

TEST(Zonaris_Lens_Table, LargeBlocksAreSizedIn64Bits)
{
    // Radius 999 at focal distance -1000 and a pixel aspect of 0.1: the 256 tables need more than
    // 2^31 bytes. The block asked for is their true total, and the refusal is a memory failure.
    test::Test_Render_Context host(1);
    // A limit of 1 GiB, half of the 2^31 bytes that the total exceeds.
    host.set_memory_limit(std::int64_t(1) << 30);
    std::int64_t asked = -1;
    Render_Context rc = host.context();
    const auto create = rc.create_memory;
    // The wrapper records the size of the last request; asked stays -1 if nothing is requested.
    rc.create_memory = [&asked, create](std::int64_t bytes) {
        asked = bytes;
        return create(bytes);
    };
    // Focal -1000 keeps every level at least 1000 away; level 0 has s ≈ 3918.6 and, at pixel
    // aspect 0.1, R ≈ 39186.
    const Polygon_Settings p{999.0, -1000.0, 0.0, 1.0f, 0.1f};
    std::int64_t total = 0;
    for (int m = 0; m < zonaris_levels; ++m) {
        const auto [R, q] = polygon_of_level(p, m);
        // 0.5 is the border brightness that set_polygon writes, so these sizes match the kernel's.
        total += lens_information_size(R, 0.5, q);
    }
    // The total must exceed 2^31 for the test to show that the size does not wrap in 32 bits.
    ASSERT_GT(total, std::int64_t(1) << 31);
    Zonaris k;
    set_polygon(k, p);
    EXPECT_THROW(k.prepare_lens_table(rc), std::bad_alloc);
    // The request must equal the exact sum of the 256 table sizes.
    EXPECT_EQ(asked, total);

    // At an eighth of the resolution the same settings build, the levels as built directly.
    test::Test_Render_Context small(1);
    // Scale 0.125 and pixel aspect 1 make R = s / 8, about 489.8 at level 0.
    const Polygon_Settings eighth{999.0, -1000.0, 0.0, 0.125f, 1.0f};
    Zonaris built;
    set_polygon(built, eighth);
    // The helper reads the border brightness from the kernel, so this 0 is used by both the
    // kernel's sizes and the direct builds.
    built.in.shape.border_brightness = 0.0;
    built.prepare_lens_table(small);
    expect_levels_as_built_directly(built, eighth, {0, 255}, small);
}

TEST(Zonaris_Lens_Table, ImageIrisIsResampledToEveryLevelSize)
{
    test::Test_Render_Context rc(2);
    test::Test_Image<Pixel_Rgba_U8> iris(21, 21, {.bottom_up = true});
    test::for_each_pixel(iris.layer(), [](Pixel_Rgba_U8& p, std::int64_t x, std::int64_t y) {
        // The disc holds the pixels within distance 9 of (10, 10).
        const bool inside = (x - 10) * (x - 10) + (y - 10) * (y - 10) <= 81;
        p.r() = p.g() = p.b() = inside ? 255 : 0;
        p.a() = 255;
    });
    Zonaris_U8 k;
    k.in.iris = iris.layer();
    k.in.radius = 12.0;
    k.in.focal_distance = 0.0;
    k.prepare_lens_table(rc);
    // An image iris does not use the shared block; each level owns its memory instead.
    EXPECT_FALSE(k.lens_memory);
    for (int m = 0; m < zonaris_levels; ++m) {
        // Focal 0 makes s = m * 12 / 255 + 1, and W = 2 * ceil(s): level 0 gives W = 2, and level
        // 255 gives s = 13 and W = 26.
        const double s = m * 12.0 / 255.0 + 1.0;
        const std::int64_t W = 2 * std::int64_t(std::ceil(s));
        const LensInformation& lens = k.lens_table[m];
        ASSERT_TRUE(lens.memory) << m;
        EXPECT_EQ(lens.row_offset, W / 2) << m;
        const std::vector<double> spread = test::expand_table(lens, W, W);
        double sum = 0.0;
        for (double v : spread)
            sum += v;
        // Expanded to W x W and scaled by the normaliser, every level must sum to 1 within 1e-5.
        EXPECT_NEAR(lens.normaliser * sum, 1.0, 1e-5) << m;
    }
    // The extremes of focal distance 0: level 0 is 2 x 2, level 255 26 x 26 (s = 13).
    EXPECT_EQ(k.lens_table[0].row_offset, 1);
    EXPECT_EQ(k.lens_table[255].row_offset, 13);

    // The x/y aspect shapes only the polygon: an iris image is resampled the same way.
    for (const double aspect : {0.75, -0.75}) {
        Zonaris_U8 shaped;
        // Copies the inputs, the iris image included, so that only the aspect differs.
        shaped.in = k.in;
        shaped.in.shape.aspect = aspect;
        shaped.prepare_lens_table(rc);
        for (int m = 0; m < zonaris_levels; m += 15) {
            SCOPED_TRACE(m);
            // Image tables hold 2 * row_offset rows, not 2 * row_offset + 1.
            expect_same_table(shaped.lens_table[m], k.lens_table[m],
                              2 * std::int64_t(k.lens_table[m].row_offset));
        }
    }
}

TEST(Zonaris_Lens_Table, AnIrisWithoutAreaIsThePolygon)
{
    test::Test_Render_Context rc(1);
    test::Test_Image<Pixel_Rgba_F32> iris(4, 4);
    Zonaris k;
    set_polygon(k, {5.0, 0.0, 0.0, 1.0f, 1.0f});
    k.in.iris = iris.layer();
    // A height of 0 leaves the layer connected but with no area.
    k.in.iris.set_dim(4, 0); // connected, but no image area
    k.prepare_lens_table(rc);
    // With no usable image, the polygon path is taken: the block is held and level 0 owns no
    // memory.
    EXPECT_TRUE(k.lens_memory);
    EXPECT_FALSE(k.lens_table[0].memory);
}

TEST(Zonaris_Lens_Table, ScalesAndPixelAspectsMustBePositiveAndFinite)
{
    test::Test_Render_Context rc(1);
    // Each bad value is tried in each of the three fields, one field at a time.
    for (const float bad : {0.0f, -1.0f, std::nanf(""), INFINITY}) {
        for (int which = 0; which < 3; ++which) {
            Zonaris k;
            set_polygon(k, {5.0, 0.0, 0.0, 1.0f, 1.0f});
            (which == 0   ? k.in.source.scale_x
             : which == 1 ? k.in.source.scale_y
                          : k.in.source.pixel_aspect) = bad;
            EXPECT_THROW(k.prepare_lens_table(rc), Exception_Assert) << which << " " << bad;
        }
    }
    // A zero pixel aspect on the iris image is rejected in the same way.
    test::Test_Image<Pixel_Rgba_F32> iris(4, 4, {.pixel_aspect = 0.0f});
    Zonaris k;
    k.in.iris = iris.layer();
    EXPECT_THROW(k.prepare_lens_table(rc), Exception_Assert);
}

} // namespace
} // namespace kv
