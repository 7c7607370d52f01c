// The depth blur gives one frame whatever the grid of tiles: the same pixels (within the rounding of
// running sums that start at another column) for every CPU count and every memory refinement, with
// tile borders crossing a depth edge and the highlight bokeh on it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/common/effect_helpers.h"
#include "support/test_layer.h"
#include "support/test_render_context.h"
#include "zonaris_scene.h"

namespace kv {
namespace {

using test::Test_Image;
using test::Zonaris_In;
using F = Pixel_Rgba_F32;

constexpr std::int64_t width = 64;
constexpr std::int64_t height = 40;

struct Tiling_Case {
    double radius;
    bool image_iris;
    float scale; // render scale: a proxy keeps the image iris's many span records quick at radius 100
};

// A frame of colour ramps with bright points (highlights) scattered over a depth edge that runs diagonally,
// so that the borders of every grid cross it.
struct Edge_Scene {
    Test_Image<F> source;
    Test_Image<F> depth;
    Test_Image<F> iris{41, 41};
    Zonaris_In<F> in;

    explicit Edge_Scene(const Tiling_Case& c)
        : source(width, height, {.scale_x = c.scale, .scale_y = c.scale}),
          depth(width, height, {.scale_x = c.scale, .scale_y = c.scale})
    {
        // Colour ramps: a background averaged over a cut-off window would show it.
        test::for_each_pixel(source.layer(), [&](F& p, std::int64_t x, std::int64_t y) {
            p = F{{0.6f * float(x) / float(width), 0.6f * float(y) / float(height), 0.3f, 1.0f}};
        });
        for (std::int64_t y = 3; y < height; y += 7) {
            for (std::int64_t x = (y * 5) % 9; x < width; x += 9)
                source.at(x, y) = F{{1.0f, 0.95f, 0.9f, 1.0f}};
        }
        test::for_each_pixel(depth.layer(), [&](F& p, std::int64_t x, std::int64_t y) {
            // A blurred near object over a less blurred background: inside the object's edge, past
            // the background's reach, the blur leaves a part uncovered, filled with the background
            // gathered there, which is itself a blur reaching farther still.
            const float d = test::depth_of_level(x + y / 2 < 40 ? 230 : 60);
            p = F{{d, d, d, 1.0f}};
        });
        test::for_each_pixel(iris.layer(), [&](F& p, std::int64_t x, std::int64_t y) {
            const double r = std::hypot(double(x) - 20.0, double(y) - 20.0);
            // A brighter rim, flat inside and fine enough that large sizes stay sharp: the rows
            // then hold few span records and the large radius stays quick to render.
            const float v = r <= 20.0 ? (r > 16.0 ? 1.0f : 0.5f) : 0.0f;
            p = F{{v, v, v, 1.0f}};
        });
        in = test::default_parameters<F>();
        in.source = source.layer();
        in.selection = source.layer();
        in.depth = depth.layer();
        in.radius = c.radius;
        in.focal_distance = 128.0;
        in.gamma = true;
        if (c.image_iris) in.iris = iris.layer();
        in.highlight_intensity = 4.0;
        in.selection_settings = lightness_selection(true, 0.7, 1.0, 0.1);
    }

    // The frame with `cpus` workers and a memory limit (below 0 none); the tile count it used.
    std::vector<F> render(std::int64_t cpus, std::int64_t memory_limit, std::int32_t& tiles)
    {
        Test_Image<F> output(width, height);
        Zonaris_In<F> run = in;
        run.output = output.layer();
        tiles = test::render_zonaris<F>(run, cpus, memory_limit);
        std::vector<F> pixels;
        test::for_each_pixel(output.layer(),
                             [&](const F& p, std::int64_t, std::int64_t) { pixels.push_back(p); });
        return pixels;
    }
};

// Largest difference of any channel between two frames, and where.
double largest_difference(const std::vector<F>& a, const std::vector<F>& b, std::string& where)
{
    double worst = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (int k = 0; k < 4; ++k) {
            const double d = std::fabs(double(a[i].channel(k)) - double(b[i].channel(k)));
            if (!(d <= worst)) {
                worst = std::isnan(d) ? INFINITY : d;
                where = "pixel " + std::to_string(i % width) + ", " + std::to_string(i / width) +
                        " channel " + std::to_string(k);
            }
        }
    }
    return worst;
}

TEST(Zonaris_Tiling, EveryCpuCountAndRefinementGivesTheSameFrame)
{
    for (const Tiling_Case& c : {Tiling_Case{20.0, false, 1.0f}, Tiling_Case{20.0, true, 1.0f},
                                 Tiling_Case{100.0, false, 1.0f}, Tiling_Case{100.0, true, 0.5f}}) {
        const std::string name = std::string(c.image_iris ? "image iris" : "polygon") + ", radius " +
                                 std::to_string(int(c.radius)) + ", scale " + std::to_string(c.scale);
        Edge_Scene scene(c);
        std::int32_t one_tile = 0;
        const std::vector<F> reference = scene.render(1, -1, one_tile);
        ASSERT_EQ(one_tile, 1) << name;

        for (const std::int64_t cpus : {2, 3, 5, 8, 16}) {
            std::int32_t tiles = 0;
            const std::vector<F> frame = scene.render(cpus, -1, tiles);
            std::string where;
            const double worst = largest_difference(frame, reference, where);
            EXPECT_LE(worst, 1e-6) << name << ", " << cpus << " CPUs, " << tiles << " tiles: " << where;
        }

        // One worker short of memory: limits below the iris tables and the scratch of the one padded
        // tile refine the grid.
        std::int64_t lens_bytes = 0;
        {
            test::Test_Render_Context rc(1);
            test::Zonaris_Kernel<F> kernel;
            kernel.in = scene.in;
            kernel.prepare_lens_table(rc);
            lens_bytes = rc.memory_stats().live_bytes;
        }
        std::int32_t extent_x = 0, extent_y = 0;
        blur_extent(scene.in, extent_x, extent_y);
        const std::int64_t padded =
            (width + 4 * extent_x) * (height + 4 * extent_y) * zonaris_bytes_per_pixel;
        std::vector<std::int32_t> refined;
        for (const double share : {0.9, 0.75, 0.6, 0.45}) {
            std::int32_t tiles = 0;
            std::vector<F> frame;
            try {
                frame = scene.render(1, lens_bytes + std::int64_t(double(padded) * share), tiles);
            } catch (const std::bad_alloc&) {
                continue;
            }
            std::string where;
            const double worst = largest_difference(frame, reference, where);
            EXPECT_LE(worst, 1e-6) << name << ", memory for " << share << " of a tile, " << tiles
                                   << " tiles: " << where;
            if (tiles > 1 && std::find(refined.begin(), refined.end(), tiles) == refined.end())
                refined.push_back(tiles);
        }
        EXPECT_GE(refined.size(), 2u) << name << ": the memory limits refined the grid too little";
    }
}

} // namespace
} // namespace kv
