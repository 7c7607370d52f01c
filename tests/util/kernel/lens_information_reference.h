#pragma once
// The span table of a polygonal iris built the literal way, step by step: every column of every row
// measured against every facet of both polygons, no flat runs skipped, each constant written where
// it acts. The library's builder must give exactly these records and row tables.
//
//   clamps          q' = max(q, 0.05), rounded <= 0.999, facets <= 1000
//   value floor     a value of at most 0.001 counts as 0
//   record step     a change of more than 0.0001 from the previous column makes a record
//
// Rows keep their closing records (negated copy, terminator) whatever the walk found; the reference
// reports whether the walk ever reached the record capacity, which the effects' ranges never do.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "util/kernel/lens_information.h"

namespace kv::test {

struct Reference_Lens {
    std::vector<Lens_Span> spans;          // every record, closing ones included, row after row
    std::vector<std::uint32_t> span_count; // per row, from row -(m + 1)
    std::vector<std::uint32_t> first_span;
    std::int32_t first_row = 0;
    std::int32_t last_row = 0;
    std::int32_t row_offset = 0;
    double total = 0.0;
    double normaliser = 0.0;
    bool capacity_reached = false;
};

inline Reference_Lens reference_lens(int facets, double R, double rounded, double angle,
                                     double border_thickness, double border_brightness, double q)
{
    const double pi = 3.14159265358979323846;

    // 1. Clamps.
    const double q1 = std::max(q, 0.05);
    const double rho = std::min(rounded, 0.999);
    const int N = std::min(facets, 1000);

    // 2. Facet directions: facet i faces (sin theta_i, cos theta_i).
    std::vector<double> sin_t, cos_t;
    if (facets >= 1) {
        for (int i = 0; i < std::max(N, 1); ++i) {
            const double theta = (double(i) * (2.0 * pi)) / double(N) + angle;
            sin_t.push_back(std::sin(theta));
            cos_t.push_back(std::cos(theta));
        }
    }

    // 3. Extents.
    const std::int32_t R1 = static_cast<std::int32_t>(R + 1.0);
    const std::int32_t m = static_cast<std::int32_t>(q1 * double(R1));
    Reference_Lens lens;
    lens.row_offset = m + 1;
    const std::int64_t capacity =
        (2 * std::int64_t(std::max(R1, m + 1)) + 1) * (border_brightness != 0.0 ? 22 : 12);

    // 4. The two polygons: discs of radius r centred at -c n_i, through the corners of their facet.
    struct Shape {
        double r, c;
    };
    const auto shape = [&](double P) {
        const double phi = pi / N;
        const double s = P * std::sin(phi);
        const double a = P * std::cos(phi);
        double h = rho * (P - a);
        if (h == 0.0) h = 0.001;
        double r = (s * s + h * h) / (2.0 * h);
        if (r < P) r = P;
        return Shape{r, r - a - h};
    };
    const Shape outer = facets >= 1 ? shape(R) : Shape{0, 0};
    const Shape inner = facets >= 1 ? shape((1.0 - border_thickness) * R) : Shape{0, 0};

    // 5. Coverage of pixel (x, Y): the nearest facet's distance in pixels, clipped to 1.
    const auto coverage = [&](const Shape& p, double x, double Y) {
        if (facets < 1) return 1.0;
        double best_d = 0.0, best_dx = 0.0, best_dy = 0.0;
        for (std::size_t i = 0; i < sin_t.size(); ++i) {
            const double dx = x + p.c * sin_t[i];
            const double dy = Y + p.c * cos_t[i];
            const double d = p.r - std::sqrt(dx * dx + dy * dy);
            if (d <= 0.0) return 0.0;
            if (i == 0 || d < best_d) {
                best_d = d;
                best_dx = dx;
                best_dy = dy;
            }
        }
        // One unit of d spans g pixels along the facet's normal; a pixel at the disc's very centre
        // has no normal, and there one unit is one pixel.
        const double length = std::sqrt(best_dx * best_dx + best_dy * best_dy);
        double g = 1.0;
        if (length > 0.0) {
            const double ux = best_dx / length;
            const double uy = best_dy / length;
            g = std::sqrt(ux * ux + uy * uy / (q1 * q1));
        }
        return best_d > g ? 1.0 : best_d / g;
    };

    // 6. to 8. Rows from -(m + 1) to m + 1, columns from -R' to R'.
    const double b = border_brightness;
    std::int64_t counted = 0;
    for (std::int32_t y = -(m + 1); y <= m + 1; ++y) {
        if (counted == 0) lens.first_row = y;
        lens.first_span.push_back(static_cast<std::uint32_t>(lens.spans.size()));
        const std::size_t row_start = lens.spans.size();
        const double Y = y / q1;
        double v_prev = 0.0, s_prev = 0.0;
        for (std::int32_t x = -R1; x <= R1; ++x) {
            const double c_outer = coverage(outer, x, Y);
            double v = c_outer;
            if (b < 0.0) {
                const double c_inner = coverage(inner, x, Y);
                v = (c_outer - c_inner) * (1.0 + b) + c_inner;
            } else if (b > 0.0) {
                const double c_inner = coverage(inner, x, Y);
                v = c_inner * (1.0 - b) + (c_outer - c_inner);
            }
            if (v <= 0.001) v = 0.0;
            if (v > 1.0) v = 1.0;
            const double s = c_outer;
            if (std::fabs(v - v_prev) > 0.0001) {
                if (counted < capacity) {
                    lens.spans.push_back({static_cast<float>(v - v_prev), static_cast<float>(s - s_prev), x});
                    ++counted;
                    lens.last_row = y;
                } else {
                    lens.capacity_reached = true;
                }
            }
            v_prev = v;
            s_prev = s;
            lens.total += v;
        }
        const std::size_t in_row = lens.spans.size() - row_start;
        lens.span_count.push_back(static_cast<std::uint32_t>(in_row));
        if (in_row == 1) {
            const Lens_Span only = lens.spans[row_start];
            lens.spans.push_back({-only.step, -only.coverage_step, only.x});
        }
        lens.spans.push_back({0.0f, 0.0f, lens_span_terminator});
    }

    // 9. A table weighing less than 1 is scaled to 1.
    if (lens.total > 0.0 && lens.total < 1.0) {
        const double scale = 1.0 / lens.total;
        for (Lens_Span& span : lens.spans) {
            span.step = static_cast<float>(double(span.step) * scale);
            span.coverage_step = static_cast<float>(double(span.coverage_step) * scale);
        }
        lens.total = 1.0;
        lens.normaliser = 1.0;
    } else {
        lens.normaliser = lens.total != 0.0 ? 1.0 / lens.total : 0.0;
    }
    return lens;
}

} // namespace kv::test
