#pragma once
// Scenes and references for the Zonaris blur tests: test images, a render of Kernel_Zonaris on a
// test context with a chosen worker count (and memory limit), and a direct double-precision scatter
// of every pixel's colour through its level's iris, written from the definitions: the iris of a
// level is its span table expanded to one value per pixel (the running sum of the steps) times the
// normaliser; a pixel's colour is the source pixel (outside the source by the outside rule, or the
// outside colour), premultiplied by its alpha and linearised when gamma is on.

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/zonaris/tiles/kernel_zonaris_cpu.h"
#include "support/test_layer.h"
#include "support/test_render_context.h"
#include "util/kernel/rec709.h"
#include "util/pixel/edge_mode.h"

namespace kv::test {

template <class P>
using Zonaris_Kernel = Kernel_Zonaris<Layer<P>, Cpu_Pixel>;
template <class P>
using Zonaris_In = typename Zonaris_Kernel<P>::Parameters_In;

// A hexagon iris with softly rounded facets, gamma off, outside clamped: the settings most tests
// start from.
template <class P>
Zonaris_In<P> default_parameters()
{
    Zonaris_In<P> in;
    in.radius = 8.0;
    in.focal_distance = 128.0;
    in.shape.facets = 6;
    in.shape.rounded = 0.3;
    in.shape.angle = 0.2;
    in.shape.border_thickness = 0.3;
    in.shape.border_brightness = 0.0;
    in.black_point = 0.0;
    in.white_point = 1.0;
    in.depth_curve = 1.0;
    return in;
}

// default_parameters() on these views: the source (also the highlight selection), depth and output.
template <class P>
Zonaris_In<P> scene_parameters(const Layer<P>& source, const Layer<P>& depth, const Layer<P>& output)
{
    Zonaris_In<P> in = default_parameters<P>();
    in.source = source;
    in.selection = source;
    in.depth = depth;
    in.output = output;
    return in;
}

// A depth value whose level is exactly `level` (trunc(255 t)).
inline float depth_of_level(int level)
{
    return (float(level) + 0.5f) / 255.0f;
}

// Runs the kernel with `cpus` workers; a memory limit (bytes, below 0 none) forces finer grids.
// Returns the tile count it ended with.
template <class P>
std::int32_t render_zonaris(const Zonaris_In<P>& in, std::int64_t cpus, std::int64_t memory_limit = -1)
{
    Test_Render_Context rc(cpus);
    rc.set_memory_limit(memory_limit);
    Zonaris_Kernel<P> kernel;
    kernel.in = in;
    kernel.run(rc);
    return kernel._tileset.count();
}

// Largest absolute difference of any channel; sizes must agree.
template <class P>
double max_difference(const Layer<P>& a, const Layer<P>& b)
{
    EXPECT_EQ(a.width(), b.width());
    EXPECT_EQ(a.height(), b.height());
    double worst = 0.0;
    for (std::int64_t y = 0; y < a.height(); ++y) {
        for (std::int64_t x = 0; x < a.width(); ++x) {
            for (int c = 0; c < 4; ++c) {
                const double d = std::fabs(double(a.at(x, y).channel(c)) - double(b.at(x, y).channel(c)));
                worst = std::isnan(d) ? std::numeric_limits<double>::infinity() : std::max(worst, d);
            }
        }
    }
    return worst;
}

// One level's iris as values per offset: value(dx, dy) for dx in [-reach, reach], dy likewise.
struct Expanded_Iris {
    std::int64_t reach = 0;
    std::vector<double> values; // (dy + reach) * (2 reach + 1) + dx + reach

    double at(std::int64_t dx, std::int64_t dy) const
    {
        if (dx < -reach || dx > reach || dy < -reach || dy > reach) return 0.0;
        return values[static_cast<size_t>((dy + reach) * (2 * reach + 1) + dx + reach)];
    }
};

inline Expanded_Iris expand_iris(const LensInformation& lens, std::int64_t reach)
{
    Expanded_Iris iris;
    iris.reach = reach;
    const std::int64_t side = 2 * reach + 1;
    iris.values.assign(static_cast<size_t>(side * side), 0.0);
    for (std::int64_t dy = lens.first_row; dy <= lens.last_row; ++dy) {
        const std::int64_t k = dy + lens.row_offset;
        double v = 0.0;
        std::int64_t s = lens.first_span[k];
        for (; lens.spans[s].x != lens_span_terminator; ++s) {
            v += double(lens.spans[s].step);
            const std::int64_t to =
                lens.spans[s + 1].x == lens_span_terminator ? lens.spans[s].x : lens.spans[s + 1].x;
            for (std::int64_t dx = lens.spans[s].x; dx < to; ++dx) {
                EXPECT_LE(std::abs(dx), reach);
                EXPECT_LE(std::abs(dy), reach);
                if (std::abs(dx) <= reach && std::abs(dy) <= reach) {
                    iris.values[static_cast<size_t>((dy + reach) * side + dx + reach)] = v;
                }
            }
        }
    }
    return iris;
}

// The colour the blur spreads from source position (x, y) (which may lie outside the source).
template <class P>
std::array<double, 4> spread_colour(const Zonaris_In<P>& in, std::int64_t x, std::int64_t y)
{
    const double full = double(P::white);
    const Layer<P>& s = in.source;
    const bool in_x = x >= 0 && x < s.width();
    const bool in_y = y >= 0 && y < s.height();
    std::array<double, 4> c{};
    if ((!in_x && in.outside_horizontal == 3) || (!in_y && in.outside_vertical == 3)) {
        for (int k = 0; k < 4; ++k)
            c[k] = float(in.outside_color[k] * float(full));
    } else {
        const P& p = s.at(edge_index(x, s.width(), Edge_Mode(in.outside_horizontal)),
                          edge_index(y, s.height(), Edge_Mode(in.outside_vertical)));
        const float a = float(p.a());
        const float f = s.premultiplied ? 1.0f : a / float(full);
        c = {float(p.r()) * f, float(p.g()) * f, float(p.b()) * f, a};
    }
    if (in.gamma) {
        for (int k = 0; k < 3; ++k)
            c[k] = rec709_to_linear(float(c[k] / full)) * full;
    }
    return c;
}

// The blur of a frame whose every pixel lies at one level, scattered directly: the composite of
// each output pixel, its coverage and the written pixel (as the plot encodes and un-premultiplies
// it, float channels).
template <class P>
std::vector<std::array<double, 4>> direct_scatter(const Zonaris_In<P>& in, const LensInformation& lens,
                                                  std::int64_t reach, std::vector<double>* coverage = nullptr)
{
    const Expanded_Iris iris = expand_iris(lens, reach);
    const std::int64_t W = in.output.width(), H = in.output.height();
    std::vector<std::array<double, 4>> out(static_cast<size_t>(W * H));
    if (coverage) coverage->assign(static_cast<size_t>(W * H), 0.0);
    for (std::int64_t y = 0; y < H; ++y) {
        for (std::int64_t x = 0; x < W; ++x) {
            std::array<double, 4> acc{};
            double weight = 0.0;
            for (std::int64_t dy = -reach; dy <= reach; ++dy) {
                for (std::int64_t dx = -reach; dx <= reach; ++dx) {
                    // The pixel at (x - dx, y - dy) reaches (x, y) through its iris at (dx, dy).
                    const double v = iris.at(dx, dy) * lens.normaliser;
                    if (v == 0.0) continue;
                    const auto c = spread_colour<P>(in, x - dx, y - dy);
                    for (int k = 0; k < 4; ++k)
                        acc[k] += c[k] * v;
                    weight += v;
                }
            }
            if (coverage) (*coverage)[static_cast<size_t>(y * W + x)] = weight;
            out[static_cast<size_t>(y * W + x)] = acc;
        }
    }
    return out;
}

} // namespace kv::test

namespace kv::test {

// The iris size of `level` under the render's settings (source scale and pixel aspect).
template <class P>
double zonaris_level_size_for(const Zonaris_In<P>& in, int level)
{
    const double s = zonaris_level_size(level, in.focal_distance, in.radius);
    return s * double(in.source.scale_x) * (1.0 + std::fabs(in.shape.aspect)) /
           double(in.source.pixel_aspect);
}

} // namespace kv::test
