// The depth blur gives one frame whatever the grid of tiles, for every CPU count and every memory
// refinement, with tile borders crossing a depth edge and the highlight bokeh on it: in 8 and 16 bits
// the same codes, in float the same values but for double-precision rounding (at most two units in
// the last place, or 1e-15 of the channel range near 0). Irises drawn flat by the render scale or the
// pixel aspect reach as far as the tiles are padded for.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <new>
#include <sstream>
#include <string>
#include <type_traits>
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

constexpr std::int64_t width = 64;
constexpr std::int64_t height = 40;

struct Tiling_Case {
    double radius;
    bool image_iris;
    float scale_x = 1.0f; // render scale: a proxy keeps the image iris's many span records quick
    float scale_y = 1.0f;
    float pixel_aspect = 1.0f;
    double aspect = 0.0;

    std::string name() const
    {
        return std::string(image_iris ? "image iris" : "polygon") + ", radius " +
               std::to_string(int(radius)) + ", scale " + std::to_string(scale_x) + " x " +
               std::to_string(scale_y) + ", pixel aspect " + std::to_string(pixel_aspect) + ", aspect " +
               std::to_string(aspect);
    }
};

// A frame of colour ramps with bright points (highlights) scattered over a depth edge that runs diagonally,
// so that the borders of every grid cross it.
template <class P>
struct Edge_Scene {
    test::Image_Options geometry;
    Test_Image<P> source;
    Test_Image<P> depth;
    Test_Image<P> iris{41, 41};
    Zonaris_In<P> in;

    explicit Edge_Scene(const Tiling_Case& c)
        : geometry{.scale_x = c.scale_x, .scale_y = c.scale_y, .pixel_aspect = c.pixel_aspect},
          source(width, height, geometry),
          depth(width, height, geometry)
    {
        const float full = float(P::white);
        const auto set = [full](P& p, float r, float g, float b) {
            const float v[4] = {r, g, b, 1.0f};
            for (int k = 0; k < 4; ++k)
                p.channel(k) = static_cast<typename P::value_type>(v[k] * full);
        };
        // Colour ramps: a background averaged over a cut-off window would show it.
        test::for_each_pixel(source.layer(), [&](P& p, std::int64_t x, std::int64_t y) {
            set(p, 0.6f * float(x) / float(width), 0.6f * float(y) / float(height), 0.3f);
        });
        for (std::int64_t y = 3; y < height; y += 7) {
            for (std::int64_t x = (y * 5) % 9; x < width; x += 9)
                set(source.at(x, y), 1.0f, 0.95f, 0.9f);
        }
        test::for_each_pixel(depth.layer(), [&](P& p, std::int64_t x, std::int64_t y) {
            // A blurred near object over a less blurred background: inside the object's edge, past
            // the background's reach, the blur leaves a part uncovered, filled with the background
            // gathered there, which is itself a blur reaching farther still.
            const float d = test::depth_of_level(x + y / 2 < 40 ? 230 : 60);
            set(p, d, d, d);
        });
        test::for_each_pixel(iris.layer(), [&](P& p, std::int64_t x, std::int64_t y) {
            const double r = std::hypot(double(x) - 20.0, double(y) - 20.0);
            // A brighter rim fading out, flat inside and fine enough that large sizes stay sharp:
            // the rows then hold few span records and the large radius stays quick to render.
            const float v = r <= 20.0 ? (r > 18.5 ? 0.2f : r > 16.0 ? 1.0f : 0.5f) : 0.0f;
            set(p, v, v, v);
        });
        in = test::default_parameters<P>();
        in.source = source.layer();
        in.selection = source.layer();
        in.depth = depth.layer();
        in.radius = c.radius;
        in.focal_distance = 128.0;
        in.shape.aspect = c.aspect;
        in.gamma = true;
        if (c.image_iris) in.iris = iris.layer();
        in.highlight_intensity = 4.0;
        in.selection_settings = lightness_selection(true, 0.7, 1.0, 0.1);
    }

    // The frame with `cpus` workers and a memory limit (below 0 none); the tile count it used.
    std::vector<P> render(std::int64_t cpus, std::int64_t memory_limit, std::int32_t& tiles)
    {
        Test_Image<P> output(width, height, geometry);
        Zonaris_In<P> run = in;
        run.output = output.layer();
        tiles = test::render_zonaris<P>(run, cpus, memory_limit);
        std::vector<P> pixels;
        test::for_each_pixel(output.layer(),
                             [&](const P& p, std::int64_t, std::int64_t) { pixels.push_back(p); });
        return pixels;
    }
};

// Whether two values agree as the claim has it: integers exactly, floats to two units in the last
// place or 1e-15 absolute.
template <class T>
bool agree(T a, T b)
{
    if constexpr (std::is_floating_point_v<T>) {
        const float m = std::max(std::fabs(a), std::fabs(b));
        const float ulp = std::nextafter(m, INFINITY) - m;
        return std::fabs(double(a) - double(b)) <= std::max(2.0 * double(ulp), 1e-15);
    } else {
        return a == b;
    }
}

// The first value where two frames disagree, described; empty when they agree.
template <class P>
std::string disagreement(const std::vector<P>& a, const std::vector<P>& b)
{
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (int k = 0; k < 4; ++k) {
            if (!agree(a[i].channel(k), b[i].channel(k))) {
                std::ostringstream text;
                text << std::setprecision(9) << "pixel " << i % width << ", " << i / width << " channel " << k
                     << ": " << double(a[i].channel(k)) << " against " << double(b[i].channel(k));
                return text.str();
            }
        }
    }
    return "";
}

template <class P>
void expect_same_frame_at_every_cpu_count(const Tiling_Case& c)
{
    SCOPED_TRACE(c.name());
    Edge_Scene<P> scene(c);
    std::int32_t one_tile = 0;
    const std::vector<P> reference = scene.render(1, -1, one_tile);
    ASSERT_EQ(one_tile, 1);
    // Large irises are slow to render: the CPU counts that split the frame in both directions.
    const std::vector<std::int64_t> counts = c.radius * c.scale_x >= 50.0
                                                 ? std::vector<std::int64_t>{2, 4, 8}
                                                 : std::vector<std::int64_t>{2, 3, 4, 8, 16};
    for (const std::int64_t cpus : counts) {
        std::int32_t tiles = 0;
        const std::vector<P> frame = scene.render(cpus, -1, tiles);
        EXPECT_EQ(disagreement(frame, reference), "") << cpus << " CPUs, " << tiles << " tiles";
    }
}

TEST(Zonaris_Tiling, EveryCpuCountGivesTheSameFrame)
{
    const Tiling_Case cases[] = {
        {20.0, false},
        {20.0, true},
        {100.0, false},
        {100.0, true, 0.5f, 0.5f},
        // Drawn flat: 0.05 of their width high, where the render scale or the pixel aspect would
        // make them flatter.
        {100.0, false, 1.0f, 0.1f, 1.0f, 0.75},
        {30.0, false, 1.0f, 1.0f, 0.2f, 0.75},
        {30.0, true, 0.5f, 0.5f, 0.2f},
    };
    for (const Tiling_Case& c : cases) {
        expect_same_frame_at_every_cpu_count<Pixel_Rgba_F32>(c);
    }
    for (const Tiling_Case& c : {cases[1], cases[4], cases[5]}) {
        expect_same_frame_at_every_cpu_count<Pixel_Rgba_U16>(c);
        expect_same_frame_at_every_cpu_count<Pixel_Rgba_U8>(c);
    }
}

TEST(Zonaris_Tiling, EveryMemoryRefinementGivesTheSameFrame)
{
    using F = Pixel_Rgba_F32;
    for (const Tiling_Case& c : {Tiling_Case{20.0, true}, Tiling_Case{100.0, false}}) {
        SCOPED_TRACE(c.name());
        Edge_Scene<F> scene(c);
        std::int32_t one_tile = 0;
        const std::vector<F> reference = scene.render(1, -1, one_tile);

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
        const std::int64_t padded = zonaris_scratch_bytes(width, height, 2 * extent_x, 2 * extent_y);
        std::vector<std::int32_t> refined;
        for (const double share : {0.9, 0.75, 0.6, 0.45}) {
            std::int32_t tiles = 0;
            std::vector<F> frame;
            try {
                frame = scene.render(1, lens_bytes + std::int64_t(double(padded) * share), tiles);
            } catch (const std::bad_alloc&) {
                continue;
            }
            EXPECT_EQ(disagreement(frame, reference), "")
                << "memory for " << share << " of a tile, " << tiles << " tiles";
            if (tiles > 1 && std::find(refined.begin(), refined.end(), tiles) == refined.end())
                refined.push_back(tiles);
        }
        EXPECT_GE(refined.size(), 2u) << "the memory limits refined the grid too little";
    }
}

} // namespace
} // namespace kv
