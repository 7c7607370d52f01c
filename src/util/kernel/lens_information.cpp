#include "util/kernel/lens_information.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "util/assert.h"

namespace kv {

void LensInformation::clear()
{
    spans = nullptr;
    span_count = nullptr;
    first_span = nullptr;
    first_row = 0;
    last_row = 0;
    row_offset = 0;
    memory.reset();
}

namespace {

constexpr double two_pi = 6.283185307179586476925;
constexpr double pi = 3.141592653589793238463;
constexpr int max_facets = 1000;
// Start value of the skip bounds, "nothing in this direction".
constexpr double bound_start = 9999999.0;
// Largest extent from the centre a table may have; below bound_start, so the skip bounds keep
// their meaning, and small enough that columns stay below the terminator and record indices fit
// in 32 bits.
constexpr std::int64_t max_extent = std::int64_t(1) << 23;

// Everything the size and the builder derive from (R, border brightness, q), in 64 bits so that
// large radii cannot overflow.
struct Lens_Extent {
    double q1 = 0.0;           // ratio, at least 0.05
    std::int64_t R1 = 0;       // columns run from -R1 to R1
    std::int64_t m = 0;        // rows run from -(m + 1) to m + 1
    std::int64_t rows = 0;     // 2m + 3, none for a degenerate (negative) extent
    std::int64_t capacity = 0; // records the walk may count
    std::int64_t slots = 0;    // plus room for each row's negated copy and terminator
    std::int64_t bytes = 0;    // scratch bytes, a multiple of 8 so that blocks can follow each other
};

Lens_Extent lens_extent(double R, double border_brightness, double q)
{
    ASSERT(std::isfinite(R) && std::fabs(R) < double(max_extent), "iris radius out of range");
    Lens_Extent e;
    e.q1 = lens_height_ratio(q);
    e.R1 = static_cast<std::int64_t>(R + 1.0);
    const double height = e.q1 * double(e.R1);
    ASSERT(std::fabs(height) < double(max_extent), "iris height out of range");
    e.m = static_cast<std::int64_t>(height);
    e.rows = std::max<std::int64_t>(2 * e.m + 3, 0);
    const std::int64_t reach = std::max({e.R1, e.m + 1, std::int64_t(0)});
    e.capacity = (2 * reach + 1) * (border_brightness == 0.0 ? 12 : 22);
    e.slots = e.capacity + 2 * e.rows;
    const std::int64_t used = 8 * e.rows + std::int64_t(sizeof(Lens_Span)) * e.slots + 1;
    e.bytes = (used + 7) / 8 * 8;
    return e;
}

// One polygon: the intersection of N discs of radius r centred at -c * n_i.
struct Polygon {
    double r = 0.0;
    double c = 0.0;
};

Polygon make_polygon(double P, double rho, int N)
{
    Polygon p;
    if (N < 1) {
        return p;
    }
    const double phi = pi / N;
    const double half_side = P * std::sin(phi);
    const double apothem = P * std::cos(phi);
    double sagitta = rho * (P - apothem);
    if (sagitta == 0.0) {
        sagitta = 0.001;
    }
    double r = (half_side * half_side + sagitta * sagitta) / (2.0 * sagitta);
    if (r < P) {
        r = P;
    }
    p.r = r;
    p.c = r - apothem - sagitta;
    return p;
}

struct Directions {
    int count = 0;
    double angle = 0.0;
    double sin_t[max_facets];
    double cos_t[max_facets];
};

// Coverage of pixel (x, Y) by a polygon; dy[i] = Y + c cos(theta_i) for the current row.
//
// The facet that decides is the one with the smallest d (the first in facet order among equals).
// As d_i falls with the projection of the pixel on the facet's direction (rises, for c < 0),
// that facet is one of the few whose direction is nearest the pixel's angle; with `windowed` only
// those five are measured. Where the facets' distances are too close to tell apart by angle (near
// the centre, or c near 0) and for few facets, all are measured.
double coverage(const Polygon& p, const Directions& dir, const double* dy, double x, double Y, double q1,
                bool windowed)
{
    const int n = dir.count;
    if (n < 1) {
        return 1.0;
    }
    int first = 0;
    int count = n;
    if (windowed && n > 12 && p.c != 0.0 &&
        std::sqrt(x * x + Y * Y) * std::fabs(p.c) > 1e-6 * (p.r * p.r + 1.0)) {
        double phi = std::atan2(x, Y);
        if (p.c < 0.0) {
            phi += pi;
        }
        const double position = std::fmod((phi - dir.angle) * n / two_pi, double(n));
        if (std::isfinite(position)) {
            first = ((static_cast<int>(std::lround(position)) - 2) % n + n) % n;
            count = 5;
        }
    }
    int best_i = 0;
    double best_d = 0.0;
    double best_dx = 0.0;
    double best_dy = 0.0;
    double best_len = 0.0;
    for (int k = 0; k < count; ++k) {
        const int i = first + k < n ? first + k : first + k - n;
        const double dx = x + p.c * dir.sin_t[i];
        const double len = std::sqrt(dx * dx + dy[i] * dy[i]);
        const double d = p.r - len;
        if (!(d > 0.0)) {
            return 0.0;
        }
        if (k == 0 || d < best_d || (d == best_d && i < best_i)) {
            best_i = i;
            best_d = d;
            best_dx = dx;
            best_dy = dy[i];
            best_len = len;
        }
    }
    double g = 1.0;
    if (best_len > 0.0) {
        const double ux = best_dx / best_len;
        const double uy = best_dy / best_len;
        g = std::sqrt(ux * ux + uy * uy / (q1 * q1));
    }
    return best_d > g ? 1.0 : best_d / g;
}

// Row section of the intersection of a polygon's discs, each taken with radius `radius`. When some
// disc misses the row the section is empty; its bounds are then left of every column ("passed"),
// so that they never hold up the skip to the row's end.
struct Section {
    double left = -bound_start;
    double right = bound_start;
    bool reach = true; // every disc reaches the row
};

Section missing_section()
{
    return Section{-bound_start, -bound_start, false};
}

Section section(const Polygon& p, const Directions& dir, const double* dy, double radius)
{
    Section s;
    if (dir.count < 1) {
        return s;
    }
    if (radius < 0.0) {
        return missing_section();
    }
    for (int i = 0; i < dir.count; ++i) {
        const double h2 = radius * radius - dy[i] * dy[i];
        if (h2 < 0.0) {
            return missing_section();
        }
        const double half = std::sqrt(h2);
        const double cx = -(p.c * dir.sin_t[i]);
        s.left = std::max(s.left, cx - half);
        s.right = std::min(s.right, cx + half);
    }
    return s;
}

// Bounds of the runs of one row that hold a plateau value: the outer and inner polygons, each
// shrunk so that coverage is surely 1 inside and grown so that it is surely 0 outside.
struct Row_Bounds {
    Section outer_shrunk, outer_grown, inner_shrunk, inner_grown;
};

// Last column of a flat run starting after column x, or nothing when x is not in one.
std::optional<std::int64_t> skip_target(const Row_Bounds& b, std::int64_t x, std::int64_t R1)
{
    const double xd = double(x);
    const auto passed = [xd](double bound) { return bound < xd; };
    const auto cut = [](double bound) { return static_cast<std::int64_t>(bound); };
    const double OIL = b.outer_shrunk.left, OIR = b.outer_shrunk.right;
    const double OOL = b.outer_grown.left, OOR = b.outer_grown.right;
    const double IIL = b.inner_shrunk.left, IIR = b.inner_shrunk.right;
    const double IOL = b.inner_grown.left, IOR = b.inner_grown.right;
    const bool OS = b.outer_shrunk.reach, OG = b.outer_grown.reach;
    const bool IS = b.inner_shrunk.reach, IG = b.inner_grown.reach;

    if (passed(OIL) && passed(OIR) && passed(OOL) && passed(OOR) && passed(IIL) && passed(IIR) &&
        passed(IOL) && passed(IOR)) {
        return R1 + 1; // right of everything
    }
    if (!passed(OOL) && OG) {
        return cut(OOL); // left of the shape
    }
    if (passed(OIL) && OS) {
        if (!passed(IOL) && !passed(OIR) && IG && IOL < OIR) {
            return cut(IOL); // flat part of the ring, left of the centre
        }
        if (passed(IIL) && IS) {
            if (!passed(IIR)) {
                return cut(IIR); // centre
            }
            if (!passed(IOR)) {
                return std::nullopt; // inner edge
            }
            if (!passed(OIR)) {
                return cut(OIR); // flat part of the ring, right of the centre
            }
            if (passed(OOR)) {
                return R1 + 1;
            }
            return std::nullopt;
        }
        if (!passed(OIR) && !IG && !IS) {
            return cut(OIR); // the row misses the centre: ring all across
        }
        return std::nullopt;
    }
    if (OG) {
        return std::nullopt;
    }
    return R1 + 1; // the row misses the shape
}

// The two polygons of one iris (the inner one shades the border) and what the walk over its rows
// derives from them.
struct Iris_Shape {
    Directions dir; // 16 KB of tables: the build allocates nothing
    Polygon outer;
    Polygon inner;
    double q1 = 0.0;       // height-to-width ratio, at least 0.05
    double k = 0.0;        // how far a shrunk section must stay inside the shape
    double b = 0.0;        // border brightness
    double plateau = 0.0;  // the value inside the border of a shaded iris
    bool bordered = false; // the border is shaded
    bool fast = false;     // only the facets that can decide are measured
    bool skipping = false; // flat runs are skipped
    std::int64_t R1 = 0;   // columns run from -R1 to R1
};

// `fast` skips the flat runs and measures only the facets that can decide; without it every
// column and every facet is evaluated.
void prepare_shape(Iris_Shape& shape, const Lens_Extent& e, int facets, double R, double rounded,
                   double angle, double border_thickness, double border_brightness, bool fast)
{
    Directions& dir = shape.dir;
    dir.count = facets < 1 ? 0 : std::min(facets, max_facets);
    dir.angle = angle;
    for (int i = 0; i < dir.count; ++i) {
        const double theta = (double(i) * two_pi) / double(dir.count) + angle;
        dir.sin_t[i] = std::sin(theta);
        dir.cos_t[i] = std::cos(theta);
    }
    const double rho = std::min(rounded, 0.999);
    shape.outer = make_polygon(R, rho, dir.count);
    shape.inner = make_polygon((1.0 - border_thickness) * R, rho, dir.count);
    shape.q1 = e.q1;
    shape.k = std::max(1.0, 1.0 / e.q1);
    shape.bordered = border_brightness != 0.0;
    shape.b = border_brightness;
    shape.plateau = 1.0 - std::fabs(shape.b);
    shape.fast = fast;
    shape.R1 = e.R1;
    // The flat runs rest on the inner polygon lying inside the outer one. A shrunk copy of a shape
    // that contains the centre does; a ring thickness outside 0 .. 1, or a single facet whose disc
    // leaves the centre (rounded below one half), breaks that, and such a table is walked column by
    // column.
    const bool nested = !shape.bordered || (border_thickness >= 0.0 && border_thickness <= 1.0 &&
                                            (dir.count != 1 || rho >= 0.5));
    shape.skipping = fast && e.R1 >= 6 && nested;
}

// The walk over the rows: the records stored so far and the weight of the table, and for the
// current row its height and each facet's disc offset.
struct Row_Walk {
    double total = 0.0;
    std::int64_t stored = 0;  // records in the block, closing ones included
    std::int64_t counted = 0; // records found by the walk, limited to the capacity
    double Y = 0.0;           // the row's height, in units of the horizontal radius
    double dy_outer[max_facets];
    double dy_inner[max_facets];
};

// The tables' places in the scratch, and the entry's fields before the walk. False for a negative
// extent: no row at all, and an empty row range for the readers.
bool bind_tables(LensInformation& lens, void* scratch, const Lens_Extent& e, double R)
{
    auto* bytes = static_cast<unsigned char*>(scratch);
    lens.span_count = reinterpret_cast<std::uint32_t*>(bytes);
    lens.first_span = reinterpret_cast<std::uint32_t*>(bytes + 4 * e.rows);
    lens.spans = reinterpret_cast<Lens_Span*>(bytes + 8 * e.rows);
    lens.row_offset = static_cast<std::int32_t>(e.m + 1);
    lens.radius = R;
    lens.total = 0.0;
    lens.first_row = 0;
    lens.last_row = 0;
    if (e.rows == 0) {
        lens.first_row = 1;
        lens.normaliser = 0.0;
        return false;
    }
    return true;
}

// Row y's height and disc offsets.
void start_row(const Iris_Shape& shape, Row_Walk& walk, std::int64_t y)
{
    walk.Y = double(y) / shape.q1;
    for (int i = 0; i < shape.dir.count; ++i) {
        walk.dy_outer[i] = walk.Y + shape.outer.c * shape.dir.cos_t[i];
    }
    if (shape.bordered) {
        for (int i = 0; i < shape.dir.count; ++i) {
            walk.dy_inner[i] = walk.Y + shape.inner.c * shape.dir.cos_t[i];
        }
    }
}

// Where the current row's value is surely flat.
Row_Bounds row_bounds(const Iris_Shape& shape, const Row_Walk& walk)
{
    Row_Bounds bounds;
    bounds.outer_shrunk = section(shape.outer, shape.dir, walk.dy_outer, shape.outer.r - 1.0 - shape.k);
    bounds.outer_grown = section(shape.outer, shape.dir, walk.dy_outer, shape.outer.r + 1.0);
    if (shape.bordered) {
        bounds.inner_shrunk = section(shape.inner, shape.dir, walk.dy_inner, shape.inner.r - 1.0 - shape.k);
        bounds.inner_grown = section(shape.inner, shape.dir, walk.dy_inner, shape.inner.r + 1.0);
    } else {
        // Without a border the value is the outer coverage alone: the inner polygon splits no run.
        bounds.inner_shrunk = missing_section();
        bounds.inner_grown = missing_section();
    }
    return bounds;
}

// The iris value of column x of the current row (the border shaded; below 0.001 nothing, at most
// 1), and through `plain` the coverage of the shape alone.
double iris_value(const Iris_Shape& shape, const Row_Walk& walk, double x, double& plain)
{
    const double c_outer = coverage(shape.outer, shape.dir, walk.dy_outer, x, walk.Y, shape.q1, shape.fast);
    double v = c_outer;
    if (shape.bordered) {
        const double c_inner =
            coverage(shape.inner, shape.dir, walk.dy_inner, x, walk.Y, shape.q1, shape.fast);
        const double b = shape.b;
        v = b < 0.0 ? (c_outer - c_inner) * (1.0 + b) + c_inner : c_inner * (1.0 - b) + (c_outer - c_inner);
    }
    if (v <= 0.001) {
        v = 0.0;
    } else if (v > 1.0) {
        v = 1.0;
    }
    plain = c_outer;
    return v;
}

// Row y's records: one wherever the value changes, up to the capacity; the value's sum into the
// total, whole flat runs at once where skipping.
void walk_row(LensInformation& lens, const Iris_Shape& shape, const Lens_Extent& e, Row_Walk& walk,
              std::int64_t y)
{
    start_row(shape, walk, y);
    Row_Bounds bounds;
    if (shape.skipping) bounds = row_bounds(shape, walk);
    double v_prev = 0.0;
    double s_prev = 0.0;
    std::int64_t x = -e.R1;
    while (x <= e.R1) {
        double s = 0.0;
        const double v = iris_value(shape, walk, double(x), s);
        if (std::fabs(v - v_prev) > 0.0001 && walk.counted < e.capacity) {
            lens.spans[walk.stored++] = Lens_Span{
                static_cast<float>(v - v_prev), static_cast<float>(s - s_prev), static_cast<std::int32_t>(x)};
            ++walk.counted;
            lens.last_row = static_cast<std::int32_t>(y);
        }
        v_prev = v;
        s_prev = s;
        walk.total += v;
        if (shape.skipping) {
            const std::optional<std::int64_t> t = skip_target(bounds, x, e.R1);
            if (t && *t > x && (v == 0.0 || v == 1.0 || v == shape.plateau)) {
                // The flat run ends at the row's last column at the latest.
                const std::int64_t end = std::min(*t, e.R1);
                walk.total += double(end - x) * v;
                x = end + 1;
                continue;
            }
        }
        ++x;
    }
}

// Closes a row: a lone record gets its negated copy, so that the row returns to 0, then the
// terminator.
void close_row(LensInformation& lens, Row_Walk& walk, std::int64_t row, std::int64_t row_start)
{
    const std::int64_t in_row = walk.stored - row_start;
    lens.span_count[row] = static_cast<std::uint32_t>(in_row);
    if (in_row == 1) {
        const Lens_Span only = lens.spans[row_start];
        lens.spans[walk.stored++] = Lens_Span{-only.step, -only.coverage_step, only.x};
    }
    lens.spans[walk.stored++] = Lens_Span{0.0f, 0.0f, lens_span_terminator};
}

// The table's total and normaliser; a tiny iris still spreads a pixel with unit weight.
void normalise(LensInformation& lens, const Row_Walk& walk)
{
    double total = walk.total;
    if (total > 0.0 && total < 1.0) {
        const double scale = 1.0 / total;
        for (std::int64_t j = 0; j < walk.stored; ++j) {
            lens.spans[j].step = static_cast<float>(double(lens.spans[j].step) * scale);
            lens.spans[j].coverage_step = static_cast<float>(double(lens.spans[j].coverage_step) * scale);
        }
        total = 1.0;
        lens.normaliser = 1.0;
    } else {
        lens.normaliser = total != 0.0 ? 1.0 / total : 0.0;
    }
    lens.total = total;
}

void build(LensInformation& lens, void* scratch, int facets, Render_Context& render_context, double R,
           double rounded, double angle, double border_thickness, double border_brightness, double q,
           bool fast)
{
    ASSERT(scratch != nullptr, "lens scratch missing");
    ASSERT(reinterpret_cast<std::uintptr_t>(scratch) % alignof(Lens_Span) == 0,
           "lens scratch must be 4-byte aligned");
    const Lens_Extent e = lens_extent(R, border_brightness, q);
    if (!bind_tables(lens, scratch, e, R)) return;
    Iris_Shape shape;
    prepare_shape(shape, e, facets, R, rounded, angle, border_thickness, border_brightness, fast);
    Row_Walk walk;
    for (std::int64_t y = -(e.m + 1); y <= e.m + 1; ++y) {
        render_context.check_abort();
        if (walk.counted == 0) {
            lens.first_row = static_cast<std::int32_t>(y);
        }
        const std::int64_t row = lens.row_offset + y;
        lens.first_span[row] = static_cast<std::uint32_t>(walk.stored);
        const std::int64_t row_start = walk.stored;
        if (e.R1 >= 0) walk_row(lens, shape, e, walk, y);
        close_row(lens, walk, row, row_start);
    }
    normalise(lens, walk);
}

} // namespace

double lens_height_ratio(double q)
{
    return q > 0.05 ? q : 0.05;
}

Lens_Reach lens_reach(double R, double q)
{
    // ceil(r) - 1 is the largest whole number below r.
    const auto below = [](double r) { return std::max(std::ceil(r) - 1.0, 0.0); };
    return {below(R), below(lens_height_ratio(q) * R)};
}

Lens_Reach lens_shape_reach(double R, double q, int facets, double rounded, double border_thickness,
                            double border_brightness)
{
    // Each facet's disc passes through two corners at distance R and bulges less than the circle
    // through them, so the shape stays inside that circle; a single facet, facets bulging inwards, or
    // a shaded ring wider than the shape leave it, and only the table's bounds hold them.
    const bool inside = facets >= 2 && rounded >= 0.0 &&
                        (border_brightness == 0.0 || (border_thickness >= 0.0 && border_thickness <= 1.0));
    if (inside) return lens_reach(R, q);
    // Columns -R1 .. R1 and rows -(m + 1) .. m + 1, as lens_extent counts them (in double precision,
    // so that no radius overflows here; a NaN one stays NaN).
    const double R1 = std::trunc(R + 1.0);
    return {std::max(R1, 0.0), std::max(std::trunc(lens_height_ratio(q) * R1) + 1.0, 0.0)};
}

std::int64_t lens_information_size(double R, double border_brightness, double q)
{
    return lens_extent(R, border_brightness, q).bytes;
}

void build_lens_information(LensInformation& lens, void* scratch, int facets, const float* remap_table,
                            int remap_table_size, Render_Context render_context, double R, double rounded,
                            double angle, double border_thickness, double border_brightness, double q)
{
    (void)remap_table_size;
    if (remap_table != nullptr) {
        ASSERT_INCOMPLETE;
    }
    build(lens, scratch, facets, render_context, R, rounded, angle, border_thickness, border_brightness, q,
          true);
}

namespace lens_detail {
void build_lens_information_every_column(LensInformation& lens, void* scratch, int facets,
                                         Render_Context render_context, double R, double rounded,
                                         double angle, double border_thickness, double border_brightness,
                                         double q)
{
    build(lens, scratch, facets, render_context, R, rounded, angle, border_thickness, border_brightness, q,
          false);
}
} // namespace lens_detail

} // namespace kv
