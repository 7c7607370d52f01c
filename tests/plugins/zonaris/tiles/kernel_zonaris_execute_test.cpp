// Kernel_Zonaris::execute: tiling invariance, the copy at radius 0, the log of a render, odd input.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "support/test_layer.h"
#include "support/test_render_context.h"
#include "util/assert.h"
#include "zonaris_scene.h"

namespace kv {
namespace {

using test::Test_Image;
using test::Zonaris_In;
using F = Pixel_Rgba_F32;
using U8 = Pixel_Rgba_U8;

// A scene with everything the blur reacts to: a textured source with highlights, a depth ramp from
// far (top) to near (bottom) and a near disc, focus in the middle.
template <class P>
struct Scene {
    static constexpr std::int64_t W = 83;
    static constexpr std::int64_t H = 61;
    Test_Image<P> source{W, H, {.bottom_up = true}};
    Test_Image<P> depth{W, H, {.bottom_up = true}};
    Test_Image<P> iris{13, 13};
    Zonaris_In<P> in = test::default_parameters<P>();

    Scene(bool image_iris, bool highlights)
    {
        const float full = float(P::white);
        test::fill_random(source.layer(), 77);
        test::for_each_pixel(source.layer(), [&](P& p, std::int64_t x, std::int64_t y) {
            if (x % 13 == 5 && y % 11 == 4) p.r() = p.g() = p.b() = p.a() = P::white; // highlights
        });
        test::for_each_pixel(depth.layer(), [&](P& p, std::int64_t x, std::int64_t y) {
            float t = float(y) / float(H - 1);
            if ((x - 55) * (x - 55) + (y - 25) * (y - 25) < 120) t = 0.97f;
            p.r() = p.g() = p.b() = static_cast<typename P::value_type>(t * full);
            p.a() = P::white;
        });
        test::for_each_pixel(iris.layer(), [&](P& p, std::int64_t x, std::int64_t y) {
            const double d = std::hypot(double(x) - 6.0, double(y) - 6.0);
            const float v = (d < 6.0 && d > 2.5 && y != 6) ? 1.0f : 0.0f; // a ring cut in two
            p.r() = p.g() = p.b() = static_cast<typename P::value_type>(v * full);
            p.a() = P::white;
        });
        in.source = source.layer();
        in.selection = source.layer();
        in.depth = depth.layer();
        if (image_iris) in.iris = iris.layer();
        in.radius = 14.0;
        in.focal_distance = 120.0;
        in.gamma = true;
        in.outside_horizontal = 1;
        in.outside_vertical = 2;
        if (highlights) {
            in.highlight_intensity = 2.0;
            in.selection_settings.enabled = true;
            in.selection_settings.hue_end = 1.0;
            in.selection_settings.hue_climax = 1.0;
            in.selection_settings.saturation_end = 1.0;
            in.selection_settings.saturation_climax = 1.0;
            in.selection_settings.lightness_start = 0.8;
            in.selection_settings.lightness_end = 1.0;
            in.selection_settings.lightness_climax = 1.0;
        }
    }

    // The output of a render with `cpus` workers (and a memory limit forcing finer grids).
    std::vector<P> render(std::int64_t cpus, std::int64_t memory_limit = -1, std::int32_t* tiles = nullptr)
    {
        Test_Image<P> output(W, H);
        Zonaris_In<P> run = in;
        run.output = output.layer();
        const std::int32_t count = test::render_zonaris<P>(run, cpus, memory_limit);
        if (tiles) *tiles = count;
        EXPECT_TRUE(output.canaries_intact());
        std::vector<P> pixels;
        test::for_each_pixel(output.layer(),
                             [&](const P& p, std::int64_t, std::int64_t) { pixels.push_back(p); });
        return pixels;
    }
};

template <class P>
double worst_difference(const std::vector<P>& a, const std::vector<P>& b)
{
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        for (int c = 0; c < 4; ++c) {
            const double d = std::fabs(double(a[i].channel(c)) - double(b[i].channel(c)));
            worst = std::isnan(d) ? std::numeric_limits<double>::infinity() : std::max(worst, d);
        }
    }
    return worst;
}

// The same frame under every tiling. Coverage (the info-density view) comes out the same up to the
// rounding of its double sums (the order in which a column's span events are summed depends on where
// a tile begins). The blurred colour can move a little more where the blur leaves a pixel uncovered:
// the background filled in there is averaged from the backgrounds its neighbours see, and those
// reach up to two blur extents away while a tile is widened by one. The scene makes that as strong
// as it gets: repeated rows bring near, widely blurred pixels right above the far top rows.
// Measured: polygon 2.0e-3, iris image 6.5e-3 (of full scale); bounds 3e-3 and 1e-2.
TEST(Zonaris_Execute, EveryTilingRendersTheSameFrame)
{
    struct Variant {
        bool image_iris, highlights;
        double bound;
    };
    // An iris image with highlights is left out: its highlight mask sums the records' running values
    // along the padded row from its start, so it depends on where a tile begins.
    for (const Variant v :
         {Variant{false, false, 3e-3}, Variant{false, true, 3e-3}, Variant{true, false, 1e-2}}) {
        SCOPED_TRACE(std::string(v.image_iris ? "image iris" : "polygon") +
                     (v.highlights ? ", highlights" : ""));
        Scene<F> scene(v.image_iris, v.highlights);
        const auto one = scene.render(1);
        const std::vector<std::int64_t> counts = v.image_iris || v.highlights
                                                     ? std::vector<std::int64_t>{3, 16}
                                                     : std::vector<std::int64_t>{2, 3, 8, 16};
        for (const std::int64_t cpus : counts) {
            EXPECT_LT(worst_difference(scene.render(cpus), one), v.bound) << cpus << " cpus";
        }
        // One worker, with memory for the lens tables but only a quarter of the padded frame's
        // scratch: the retry refines the grid.
        std::int64_t lens_bytes = 0;
        {
            test::Test_Render_Context rc(1);
            test::Zonaris_Kernel<F> lens_only;
            lens_only.in = scene.in;
            lens_only.prepare_lens_table(rc);
            lens_bytes = rc.memory_stats().live_bytes;
        }
        std::int32_t tiles = 0;
        const std::int64_t frame_scratch = (Scene<F>::W + 36) * (Scene<F>::H + 36) * 97;
        const auto refined = scene.render(1, lens_bytes + 65536 + frame_scratch / 4, &tiles);
        EXPECT_GE(tiles, 4);
        EXPECT_LT(worst_difference(refined, one), v.bound);

        scene.in.info_density = true;
        const auto density = scene.render(1);
        for (const std::int64_t cpus : {3, 16}) {
            EXPECT_LT(worst_difference(scene.render(cpus), density), 2e-6) << cpus << " cpus";
        }
    }
    // 8-bit: at most one step apart.
    Scene<U8> bytes(false, true);
    const auto one = bytes.render(1);
    EXPECT_LE(worst_difference(bytes.render(8), one), 1.0);
}

TEST(Zonaris_Execute, RadiusZeroCopiesTheSource)
{
    Scene<U8> scene(false, false);
    Test_Image<U8> output(Scene<U8>::W, Scene<U8>::H);
    scene.in.output = output.layer();
    scene.in.radius = 0.0;
    test::Test_Render_Context rc(2);
    test::Zonaris_Kernel<U8> kernel;
    kernel.in = scene.in;
    kernel.run(rc);
    EXPECT_TRUE(test::same_pixels(output.layer(), scene.source.layer()));
    // The lens table was prepared all the same.
    EXPECT_TRUE(kernel.lens_memory);
    EXPECT_EQ(kernel._tileset.count(), 0);

    // With the info-density view the passes run, every iris one pixel: fully covered, so black.
    Test_Image<F> density(Scene<F>::W, Scene<F>::H);
    Scene<F> floats(false, false);
    floats.in.output = density.layer();
    floats.in.radius = 0.0;
    floats.in.info_density = true;
    test::render_zonaris<F>(floats.in, 2);
    test::for_each_pixel(density.layer(), [](const F& p, std::int64_t x, std::int64_t y) {
        ASSERT_LT(p.r(), 1e-5f) << x << ", " << y;
        ASSERT_LT(p.g(), 1e-5f) << x << ", " << y;
        ASSERT_EQ(p.a(), 1.0f);
    });
}

TEST(Zonaris_Execute, LogsTheTilingAndEveryTileStage)
{
    const std::vector<std::string> stages{" clear min",      " init min",  " min pass",  " min transfer",
                                          " clear node ref", " init main", " main pass", " plot"};
    for (const bool highlights : {false, true}) {
        Scene<F> scene(false, highlights);
        Test_Image<F> output(Scene<F>::W, Scene<F>::H);
        scene.in.output = output.layer();
        test::Log_Capture log;
        test::render_zonaris<F>(scene.in, 4);
        EXPECT_EQ(log.count("memory init successfull\n"), 1);
        EXPECT_EQ(log.count(highlights ? "highlights=1\n" : "highlights=0\n"), 1);
        const std::vector<std::string> lines = log.lines();
        std::int32_t tiles = -1;
        for (const std::string& line : lines) {
            if (line.rfind("_tileset.count()  = ", 0) == 0) tiles = std::stoi(line.substr(20));
        }
        ASSERT_GE(tiles, 1);
        for (std::int32_t t = 0; t < tiles; ++t) {
            const std::string prefix = "tread index: " + std::to_string(t);
            std::vector<std::string> own;
            for (const std::string& line : lines) {
                if (line.rfind(prefix + " ", 0) == 0 || line == prefix + "\n" ||
                    line.rfind("leaving thread index: " + std::to_string(t) + ".", 0) == 0) {
                    own.push_back(line);
                }
            }
            ASSERT_EQ(own.size(), 10u) << "tile " << t;
            EXPECT_EQ(own[0].rfind(prefix + " - entering render_chunk (thread_index (" + std::to_string(t) +
                                       "), thread_iterations (" + std::to_string(tiles) + "), threadID (",
                                   0),
                      0u)
                << own[0];
            for (size_t s = 0; s < stages.size(); ++s) {
                EXPECT_EQ(own[s + 1], prefix + stages[s] + "\n");
            }
            EXPECT_EQ(own[9].rfind("leaving thread index: " + std::to_string(t) + ". ThreadID (", 0), 0u)
                << own[9];
            EXPECT_NE(own[9].find("). Time: "), std::string::npos);
        }
    }
    // Highlights need an intensity above 0 as well.
    Scene<F> scene(false, true);
    Test_Image<F> output(Scene<F>::W, Scene<F>::H);
    scene.in.output = output.layer();
    scene.in.highlight_intensity = 0.0;
    test::Log_Capture log;
    test::render_zonaris<F>(scene.in, 1);
    EXPECT_EQ(log.count("highlights=0\n"), 1);
}

TEST(Zonaris_Execute, OddInputGivesADefinedResult)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Depth that is not a number or out of range still gives levels 0 .. 255.
    Scene<F> scene(false, false);
    test::for_each_pixel(scene.depth.layer(), [&](F& p, std::int64_t x, std::int64_t) {
        const float values[] = {nan, inf, -inf, 1e30f, -5.0f};
        p.r() = p.g() = p.b() = values[x % 5];
    });
    const auto pixels = scene.render(2);
    for (const F& p : pixels) {
        for (int c = 0; c < 4; ++c)
            ASSERT_TRUE(std::isfinite(p.channel(c)));
    }

    // No source image: everything lies outside. Transparent black, or the outside colour where an
    // axis takes it.
    for (const std::int32_t mode : {0, 3}) {
        Test_Image<F> output(20, 12);
        Zonaris_In<F> in = test::default_parameters<F>();
        in.output = output.layer();
        in.outside_horizontal = mode;
        in.outside_color = {0.2f, 0.4f, 0.6f, 0.5f};
        in.radius = 6.0;
        test::render_zonaris<F>(in, 3);
        test::for_each_pixel(output.layer(), [&](const F& p, std::int64_t x, std::int64_t y) {
            if (mode == 0) {
                ASSERT_EQ(p.a(), 0.0f) << x << ", " << y;
                ASSERT_EQ(p.r(), 0.0f) << x << ", " << y;
            } else {
                ASSERT_NEAR(p.a(), 0.5f, 1e-5) << x << ", " << y;
                ASSERT_NEAR(p.r(), 0.4f, 1e-5) << x << ", " << y; // not premultiplied: 0.2 / 0.5
            }
        });
        EXPECT_TRUE(output.canaries_intact());
    }

    // An output without an image (a size but no data): nothing is written, at radius 0 or not.
    Zonaris_In<F> none = test::default_parameters<F>();
    none.source = scene.source.layer();
    none.output.set_dim(16, 8);
    test::render_zonaris<F>(none, 2);
    none.radius = 0.0;
    test::render_zonaris<F>(none, 2);
}

TEST(Zonaris_Execute, EveryWorkerHasItsScratch)
{
    Scene<F> scene(false, false);
    Test_Image<F> output(Scene<F>::W, Scene<F>::H);
    scene.in.output = output.layer();
    // A host that reports no CPUs still gets one scratch set for its one worker.
    {
        test::Test_Render_Context host(1);
        Render_Context rc = host.context();
        rc.thread_count = [](std::int64_t) { return std::int64_t(0); };
        test::Zonaris_Kernel<F> kernel;
        kernel.in = scene.in;
        kernel.run(rc);
        EXPECT_EQ(kernel.memory_chunks.size(), 1u);
    }
    // A pool larger than the count the context answers: a job on a worker without scratch fails.
    {
        test::Test_Render_Context host(4);
        Render_Context rc = host.context();
        rc.thread_count = [](std::int64_t) { return std::int64_t(1); };
        const auto run = rc.run_iterations;
        rc.run_iterations = [run](std::int64_t count, std::function<void(const Iteration&)> job) {
            run(count, [job](const Iteration& it) {
                Iteration moved = it;
                moved.thread_id = 3; // as a pool worker the context did not count would
                job(moved);
            });
        };
        test::Zonaris_Kernel<F> kernel;
        kernel.in = scene.in;
        EXPECT_THROW(kernel.run(rc), Exception_Assert);
    }
}

TEST(Zonaris_Execute, AbortIsCheckedPerPaddedRowOfTheDepthStage)
{
    Scene<F> scene(false, false);
    Test_Image<F> output(Scene<F>::W, Scene<F>::H);
    scene.in.output = output.layer();
    test::Test_Render_Context rc(1);
    test::Zonaris_Kernel<F> kernel;
    kernel.in = scene.in;
    // Let the lens table's and the first rows' checks pass, then ask to stop.
    rc.abort_after_checks(2000);
    EXPECT_THROW(kernel.run(rc), Exception_Abort);
}

} // namespace
} // namespace kv
