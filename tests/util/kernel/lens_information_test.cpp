// Iris span tables: the fast build against evaluating every column, the layout readers rely on,
// the capacity over the legal parameter ranges, and the shape against analytic areas.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "lens_information_reference.h"
#include "support/test_render_context.h"
#include "util/assert.h"
#include "util/kernel/lens_information.h"

namespace kv {
namespace {

constexpr double pi = 3.14159265358979323846;

struct Shape {
    int facets = 6;
    double R = 10.0;
    double rounded = 0.0;
    double angle = 0.0;
    double thickness = 0.3;
    double brightness = 0.0;
    double q = 1.0;
};

std::ostream& operator<<(std::ostream& out, const Shape& s)
{
    return out << "facets " << s.facets << " R " << s.R << " rounded " << s.rounded << " angle " << s.angle
               << " thickness " << s.thickness << " brightness " << s.brightness << " q " << s.q;
}

constexpr std::uint64_t guard_word = 0x5a5a5a5a5a5a5a5aull;
constexpr std::int64_t guard_words = 8;

// A table in a scratch block of exactly lens_information_size bytes, guarded behind.
struct Table {
    std::vector<std::uint64_t> block;
    std::int64_t bytes = 0;
    LensInformation lens;

    Table(const Shape& s, bool skip_rule)
    {
        test::Test_Render_Context rc(1);
        bytes = lens_information_size(s.R, s.brightness, s.q);
        const std::int64_t words = (bytes + 7) / 8;
        block.assign(static_cast<std::size_t>(words + guard_words), guard_word);
        if (skip_rule) {
            build_lens_information(lens, block.data(), s.facets, nullptr, 0, rc.context(), s.R, s.rounded,
                                   s.angle, s.thickness, s.brightness, s.q);
        } else {
            lens_detail::build_lens_information_every_column(lens, block.data(), s.facets, rc.context(), s.R,
                                                             s.rounded, s.angle, s.thickness, s.brightness,
                                                             s.q);
        }
    }

    // Nothing was written past the size the table asked for.
    bool guard_intact() const
    {
        const auto* p = reinterpret_cast<const std::uint8_t*>(block.data()) + bytes;
        const auto* end = reinterpret_cast<const std::uint8_t*>(block.data() + block.size());
        return std::all_of(p, end, [](std::uint8_t b) { return b == 0x5a; });
    }

    std::int64_t rows() const { return 2 * std::int64_t(lens.row_offset) + 1; }
    std::int64_t first(std::int64_t r) const { return lens.first_span[lens.row_offset + r]; }
    std::int64_t count(std::int64_t r) const { return lens.span_count[lens.row_offset + r]; }
};

std::int64_t columns_reach(const Shape& s)
{
    return static_cast<std::int64_t>(s.R + 1.0);
}

// Records found by the walk that the block can hold, as the size promises.
std::int64_t promised_capacity(const Shape& s)
{
    const std::int64_t R1 = columns_reach(s);
    const double q1 = std::max(s.q, 0.05);
    const std::int64_t m = static_cast<std::int64_t>(q1 * double(R1));
    return (2 * std::max(R1, m + 1) + 1) * (s.brightness != 0.0 ? 22 : 12);
}

// Checks what readers walking the table rely on; returns the number of counted records.
std::int64_t check_layout(const Table& t, const Shape& s)
{
    const LensInformation& lens = t.lens;
    const std::int64_t R1 = columns_reach(s);
    const std::int64_t half = lens.row_offset;
    const std::int64_t slots = (t.bytes - 8 * t.rows()) / std::int64_t(sizeof(Lens_Span));
    std::int64_t next = 0;
    std::int64_t counted = 0;
    for (std::int64_t r = -half; r <= half; ++r) {
        EXPECT_EQ(t.first(r), next) << "row " << r << " does not follow the previous one";
        const std::int64_t n = t.count(r);
        counted += n;
        if (n > 0) {
            EXPECT_GE(r, lens.first_row);
            EXPECT_LE(r, lens.last_row);
        }
        for (std::int64_t k = 0; k < n; ++k) {
            const Lens_Span& span = lens.spans[next + k];
            EXPECT_GE(span.x, -R1);
            EXPECT_LE(span.x, R1);
            if (k > 0) {
                EXPECT_LT(lens.spans[next + k - 1].x, span.x) << "row " << r;
            }
        }
        next += n;
        if (n == 1) {
            const Lens_Span& copy = lens.spans[next++];
            EXPECT_EQ(copy.x, lens.spans[next - 2].x);
            EXPECT_EQ(copy.step, -lens.spans[next - 2].step);
            EXPECT_EQ(copy.coverage_step, -lens.spans[next - 2].coverage_step);
        }
        const Lens_Span& end = lens.spans[next++];
        EXPECT_EQ(end.x, lens_span_terminator) << "row " << r;
        EXPECT_EQ(end.step, 0.0f);
        EXPECT_EQ(end.coverage_step, 0.0f);
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_LE(next, slots);
    EXPECT_TRUE(t.guard_intact());
    if (lens.total != 0.0) {
        EXPECT_DOUBLE_EQ(lens.normaliser * lens.total, 1.0);
    }
    return counted;
}

// Iris value per pixel from the records: rows -row_offset .. row_offset, columns -R1 .. R1.
std::vector<double> rasterise(const Table& t, std::int64_t R1)
{
    const std::int64_t width = 2 * R1 + 1;
    std::vector<double> image(static_cast<std::size_t>(t.rows() * width), 0.0);
    for (std::int64_t r = -t.lens.row_offset; r <= t.lens.row_offset; ++r) {
        double value = 0.0;
        std::int64_t k = t.first(r);
        const std::int64_t end = k + t.count(r);
        for (std::int64_t x = -R1; x <= R1; ++x) {
            while (k < end && t.lens.spans[k].x <= x)
                value += t.lens.spans[k++].step;
            image[static_cast<std::size_t>((r + t.lens.row_offset) * width + (x + R1))] = value;
        }
    }
    return image;
}

Shape random_shape(std::mt19937_64& rng, double r_min, double r_max)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Shape s;
    s.facets = unit(rng) < 0.5 ? 3 + int(unit(rng) * 10) : 3 + int(unit(rng) * 997);
    s.R = r_min * std::pow(r_max / r_min, unit(rng));
    s.rounded = unit(rng) < 0.2 ? 0.0 : unit(rng);
    s.angle = (unit(rng) * 2.0 - 1.0) * 7.0;
    s.thickness = unit(rng);
    const double pick = unit(rng);
    s.brightness = pick < 0.3 ? 0.0 : unit(rng) * 2.0 - 1.0;
    const double aspect = (unit(rng) * 2.0 - 1.0) * 0.75;
    s.q = (1.0 - aspect) / (1.0 + aspect);
    return s;
}

// The fast build skips flat runs and measures only the facets nearest each pixel; it must give the
// very records of evaluating every column against every facet.
TEST(Lens_Information, fast_build_matches_every_column)
{
    std::mt19937_64 rng(20261212);
    std::vector<Shape> shapes;
    while (shapes.size() < 60) {
        Shape s = random_shape(rng, 0.5, 250.0);
        const double R1 = std::floor(s.R + 1.0);
        const double cost = (2 * R1 + 1) * (2 * std::max(s.q, 0.05) * R1 + 3) * s.facets;
        if (cost < 1.5e7) shapes.push_back(s);
    }
    // Many straight facets around the radius where the discs' centres cross the middle (c = 0),
    // and nearly circular ones.
    for (const double R : {200.0, 202.0, 202.2, 203.0})
        shapes.push_back({999, R, 0.0, 0.3, 0.4, 0.5, 0.12});
    shapes.push_back({999, 40.0, 1.0, 0.0, 0.3, -0.5, 1.0});
    shapes.push_back({640, 60.0, 0.9, 1.0, 0.6, 0.2, 0.6});
    // Beyond the effects' ranges the inner polygon can leave the outer one: a single facet whose
    // disc misses the centre, a ring thickness below 0 or above 1.
    shapes.push_back({1, 20.0, 0.2, 0.3, 0.3, 0.5, 1.0});
    shapes.push_back({1, 38.5, 0.38, 0.0, 0.55, 0.9, 0.87});
    shapes.push_back({3, 25.0, 0.17, 0.0, -0.075, 0.27, 1.17});
    shapes.push_back({2, 30.0, 0.1, 0.4, 1.2, -0.5, 0.8});
    for (const Shape& s : shapes) {
        SCOPED_TRACE(::testing::Message() << s);
        const Table fast(s, true);
        const Table full(s, false);
        check_layout(fast, s);
        ASSERT_EQ(fast.lens.first_row, full.lens.first_row);
        ASSERT_EQ(fast.lens.last_row, full.lens.last_row);
        ASSERT_EQ(fast.lens.row_offset, full.lens.row_offset);
        for (std::int64_t r = -fast.lens.row_offset; r <= fast.lens.row_offset; ++r) {
            ASSERT_EQ(fast.count(r), full.count(r)) << "row " << r;
            ASSERT_EQ(fast.first(r), full.first(r)) << "row " << r;
        }
        const std::int64_t stored = fast.first(fast.lens.row_offset) + fast.count(fast.lens.row_offset) + 2;
        ASSERT_EQ(std::memcmp(fast.lens.spans, full.lens.spans,
                              static_cast<std::size_t>(stored) * sizeof(Lens_Span)),
                  0);
        EXPECT_NEAR(fast.lens.total, full.lens.total, 1e-9 * std::max(1.0, full.lens.total));
        EXPECT_EQ(fast.lens.radius, s.R);
    }
}

// The builder against the literal step-by-step construction, over seeded random shapes in the
// effects' ranges (radius up to 60 pixels at the render scale, 3 to 12 facets and now and
// then many, rounded often fully, any angle, ring and brightness, x/y aspect -0.75 .. 0.75 and render
// scales folded into q): the same records, bit for bit, the same row tables and first and last rows.
TEST(Lens_Information, builder_matches_the_step_by_step_reference)
{
    std::mt19937_64 rng(1414);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Shape> shapes;
    while (shapes.size() < 300) {
        Shape s;
        s.facets = unit(rng) < 0.85 ? 3 + int(unit(rng) * 10) : 13 + int(unit(rng) * 40);
        s.R = 0.3 * std::pow(60.0 / 0.3, unit(rng));
        const double pick = unit(rng);
        s.rounded = pick < 0.15 ? 0.0 : pick < 0.35 ? 1.0 : unit(rng);
        s.angle = (unit(rng) * 2.0 - 1.0) * 7.0;
        s.thickness = unit(rng);
        s.brightness = unit(rng) < 0.3 ? 0.0 : unit(rng) * 2.0 - 1.0;
        const double aspect = (unit(rng) * 2.0 - 1.0) * 0.75;
        const double scales = unit(rng) < 0.25 ? 0.5 + unit(rng) : 1.0; // scale_y / scale_x
        s.q = (1.0 - aspect) / (1.0 + aspect) * scales;
        const double R1 = std::floor(s.R + 1.0);
        const double cost = (2 * R1 + 1) * (2 * std::max(s.q, 0.05) * R1 + 3) * s.facets;
        if (cost < 4e5) shapes.push_back(s);
    }
    for (const Shape& s : shapes) {
        SCOPED_TRACE(::testing::Message() << s);
        const Table built(s, true);
        const test::Reference_Lens reference =
            test::reference_lens(s.facets, s.R, s.rounded, s.angle, s.thickness, s.brightness, s.q);
        ASSERT_FALSE(reference.capacity_reached);
        ASSERT_EQ(built.lens.row_offset, reference.row_offset);
        ASSERT_EQ(built.lens.first_row, reference.first_row);
        ASSERT_EQ(built.lens.last_row, reference.last_row);
        for (std::int64_t r = -built.lens.row_offset; r <= built.lens.row_offset; ++r) {
            const std::size_t i = static_cast<std::size_t>(r + reference.row_offset);
            ASSERT_EQ(built.count(r), reference.span_count[i]) << "row " << r;
            ASSERT_EQ(built.first(r), reference.first_span[i]) << "row " << r;
        }
        ASSERT_EQ(
            std::memcmp(built.lens.spans, reference.spans.data(), reference.spans.size() * sizeof(Lens_Span)),
            0);
        EXPECT_NEAR(built.lens.total, reference.total, 1e-9 * std::max(1.0, reference.total));
        EXPECT_NEAR(built.lens.normaliser * reference.total, 1.0, 1e-9);
    }
}

// Over the legal parameter ranges the walk never runs out of room, so no row is cut short, and
// every row keeps its closing records inside the block.
TEST(Lens_Information, capacity_holds_over_legal_ranges)
{
    std::mt19937_64 rng(7);
    std::vector<Shape> shapes;
    for (int i = 0; i < 120; ++i)
        shapes.push_back(random_shape(rng, 0.5, 2000.0));
    // The largest and the flattest: 2000 px wide, tall or flat, many facets, with a border.
    shapes.push_back({999, 2000.0, 0.0, 0.1, 0.05, -0.7, 1.0 / 7.0});
    shapes.push_back({997, 600.0, 0.5, 0.3, 0.9, 0.8, 7.0});
    shapes.push_back({3, 2000.0, 0.0, 0.01, 1.0, 1.0, 1.0});
    for (const Shape& s : shapes) {
        SCOPED_TRACE(::testing::Message() << s);
        const Table t(s, true);
        const std::int64_t counted = check_layout(t, s);
        EXPECT_LT(counted, promised_capacity(s));
        EXPECT_GT(t.lens.total, 0.0);
        if (::testing::Test::HasFailure()) break;
    }
}

// Each corner of the polygon in pixel space (the vertical axis scaled by q).
std::vector<std::pair<double, double>> corners(const Shape& s)
{
    std::vector<std::pair<double, double>> out;
    for (int i = 0; i < s.facets; ++i) {
        const double a = s.angle + (2.0 * i + 1.0) * pi / s.facets;
        out.emplace_back(s.R * std::sin(a), s.q * s.R * std::cos(a));
    }
    return out;
}

// Anti-aliased coverage ramps up over one pixel inside the edge, so the table's total is the
// area less half a pixel along the outline.
TEST(Lens_Information, total_matches_the_polygon_area)
{
    const Shape shapes[] = {
        {3, 120.0, 0.0, 0.0, 0.3, 0.0, 1.0},  {5, 150.0, 0.0, 0.4, 0.3, 0.0, 1.0},
        {6, 90.0, 0.0, 1.0, 0.3, 0.0, 0.5},   {8, 130.0, 0.0, -0.3, 0.3, 0.0, 1.7},
        {12, 200.0, 0.0, 2.0, 0.3, 0.0, 1.0},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(::testing::Message() << s);
        const auto c = corners(s);
        double area = 0.0;
        double outline = 0.0;
        for (std::size_t i = 0; i < c.size(); ++i) {
            const auto& a = c[i];
            const auto& b = c[(i + 1) % c.size()];
            area += a.first * b.second - b.first * a.second;
            outline += std::hypot(b.first - a.first, b.second - a.second);
        }
        area = std::fabs(area) * 0.5;
        const Table t(s, true);
        EXPECT_NEAR(t.lens.total, area - 0.5 * outline, 5e-4 * area);
    }
    // Rounded to the full: an ellipse of radii R and qR.
    for (const double q : {1.0, 0.4}) {
        const Shape s{200, 100.0, 1.0, 0.0, 0.3, 0.0, q};
        const double a = s.R, b = s.q * s.R;
        const double outline = pi * (3 * (a + b) - std::sqrt((3 * a + b) * (a + 3 * b)));
        const Table t(s, true);
        EXPECT_NEAR(t.lens.total, pi * a * b - 0.5 * outline, 5e-4 * pi * a * b) << "q " << q;
    }
}

// Turning the iris by one facet gives the same iris. At the centre every facet is equally near, so
// with an aspect other than 1 the facet that shades the centre pixel depends on rounding: that one
// pixel is left out.
TEST(Lens_Information, invariant_under_rotation_by_one_facet)
{
    std::mt19937_64 rng(99);
    for (int i = 0; i < 16; ++i) {
        Shape s = random_shape(rng, 3.0, 60.0);
        s.facets = 3 + i % 7;
        if (i % 2 == 0) s.q = 1.0;
        Shape turned = s;
        turned.angle += 2.0 * pi / s.facets;
        SCOPED_TRACE(::testing::Message() << s);
        const Table a(s, true);
        const Table b(turned, true);
        ASSERT_EQ(a.lens.row_offset, b.lens.row_offset);
        const std::int64_t R1 = columns_reach(s);
        const auto ia = rasterise(a, R1);
        const auto ib = rasterise(b, R1);
        const std::size_t centre = static_cast<std::size_t>(a.lens.row_offset * (2 * R1 + 1) + R1);
        double worst = 0.0;
        for (std::size_t k = 0; k < ia.size(); ++k) {
            if (k != centre) worst = std::max(worst, std::fabs(ia[k] - ib[k]));
        }
        EXPECT_LT(worst, 1e-4);
        EXPECT_NEAR(a.lens.total, b.lens.total, 1e-9 * a.lens.total + (s.q == 1.0 ? 0.0 : 1.0));
    }
}

// Parameters past their ranges behave as the nearest value in range.
TEST(Lens_Information, clamped_parameters)
{
    struct Case {
        Shape given, same_as;
    };
    const Case cases[] = {
        {{1500, 30.0, 0.2, 0.1, 0.3, 0.5, 1.0}, {1000, 30.0, 0.2, 0.1, 0.3, 0.5, 1.0}},
        {{7, 30.0, 1.5, 0.1, 0.3, 0.5, 1.0}, {7, 30.0, 0.999, 0.1, 0.3, 0.5, 1.0}},
        {{7, 30.0, 0.2, 0.1, 0.3, 0.5, 0.01}, {7, 30.0, 0.2, 0.1, 0.3, 0.5, 0.05}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.given);
        const Table a(c.given, true);
        const Table b(c.same_as, true);
        ASSERT_EQ(a.lens.row_offset, b.lens.row_offset);
        EXPECT_EQ(rasterise(a, 31), rasterise(b, 31));
        EXPECT_EQ(a.lens.total, b.lens.total);
    }
}

TEST(Lens_Information, special_shapes)
{
    // No facets: the whole box of 2R' + 1 columns by 2m + 3 rows at the plateau value.
    for (const double b : {0.0, -0.5, 0.25}) {
        const Shape s{0, 20.0, 0.5, 0.0, 0.3, b, 0.5}; // R' = 21, m = 10
        const Table t(s, true);
        check_layout(t, s);
        const double plateau = b > 0.0 ? 1.0 - b : 1.0;
        EXPECT_DOUBLE_EQ(t.lens.total, 43.0 * 23.0 * plateau) << "brightness " << b;
        EXPECT_EQ(t.lens.first_row, -11);
        EXPECT_EQ(t.lens.last_row, 11);
        for (double v : rasterise(t, 21))
            ASSERT_FLOAT_EQ(float(v), float(plateau));
    }
    // A tiny iris is scaled to unit weight.
    {
        const Shape s{6, 0.2, 0.5, 0.0, 0.3, 0.0, 1.0};
        const Table t(s, true);
        check_layout(t, s);
        EXPECT_EQ(t.lens.total, 1.0);
        EXPECT_EQ(t.lens.normaliser, 1.0);
        double sum = 0.0;
        for (double v : rasterise(t, 1))
            sum += v;
        EXPECT_NEAR(sum, 1.0, 1e-5);
    }
    // A border at full brightness with no thickness darkens everything: no record at all.
    {
        const Shape s{6, 15.0, 0.5, 0.0, 0.0, 1.0, 1.0};
        const Table t(s, true);
        check_layout(t, s);
        EXPECT_EQ(t.lens.total, 0.0);
        EXPECT_EQ(t.lens.normaliser, 0.0);
        EXPECT_EQ(t.lens.first_row, t.lens.row_offset);
        EXPECT_EQ(t.lens.last_row, 0);
    }
    // Straight facets with angle 0: a flat side at the bottom; a triangle has its corner on top.
    {
        const Shape s{3, 40.0, 0.0, 0.0, 0.3, 0.0, 1.0};
        const Table t(s, true);
        const auto image = rasterise(t, 41);
        const auto at = [&](int x, int y) { return image[std::size_t((y + 41) * 83 + x + 41)]; };
        // The bottom side lies at the apothem, 20 below the centre.
        EXPECT_NEAR(at(-10, 18), 1.0, 1e-4);
        EXPECT_NEAR(at(10, 18), 1.0, 1e-4);
        EXPECT_NEAR(at(-10, 21), 0.0, 1e-4);
        EXPECT_NEAR(at(0, -35), 1.0, 1e-4);
        EXPECT_NEAR(at(-10, -35), 0.0, 1e-4);
        EXPECT_NEAR(at(0, -41), 0.0, 1e-4);
    }
}

TEST(Lens_Information, bad_arguments_fail_cleanly)
{
    test::Test_Render_Context rc(1);
    // Negative radius: no rows at all, and readers find an empty row range.
    {
        const Shape s{6, -10.0, 0.5, 0.0, 0.3, 0.0, 1.0};
        const Table t(s, true);
        EXPECT_GT(t.lens.first_row, t.lens.last_row);
        EXPECT_EQ(t.lens.total, 0.0);
        EXPECT_EQ(t.lens.normaliser, 0.0);
        EXPECT_TRUE(t.guard_intact());
    }
    // Sizes are 64-bit and multiples of 8, so tables of many levels can share one block.
    EXPECT_EQ(lens_information_size(3.0, 0.0, 1.0) % 8, 0);
    EXPECT_GT(lens_information_size(1e6, 0.5, 7.0), std::int64_t(1) << 31);
    EXPECT_THROW(lens_information_size(1e12, 0.0, 1.0), Exception_Assert);
    EXPECT_THROW(lens_information_size(std::nan(""), 0.0, 1.0), Exception_Assert);
    EXPECT_THROW(lens_information_size(100.0, 0.0, std::numeric_limits<double>::infinity()),
                 Exception_Assert);
    // A remap table is not supported.
    std::vector<std::uint64_t> block(1024);
    LensInformation lens;
    const float remap[2] = {0.0f, 1.0f};
    EXPECT_THROW(
        build_lens_information(lens, block.data(), 6, remap, 2, rc.context(), 3.0, 0.5, 0.0, 0.3, 0.0, 1.0),
        Exception_Assert);
    // An abort request stops the build.
    rc.set_abort(true);
    EXPECT_THROW(
        build_lens_information(lens, block.data(), 6, nullptr, 0, rc.context(), 3.0, 0.5, 0.0, 0.3, 0.0, 1.0),
        Exception_Abort);
}

} // namespace
} // namespace kv
