// The whole Zonaris depth blur (Kernel_Zonaris: lens table, tiling, scratch, tile jobs) on a float
// RGBA frame with a depth ramp from far (top) to near (bottom), focus in the middle, hexagon iris,
// gamma on. Timed at 1920 x 1080 and 3840 x 2160, radius 5, 20, 50, 100 and 200, on 1 and 8 cores,
// with the scratch each run takes beside its time. Counters:
//   ms_per_MP       milliseconds per megapixel of this run
//   best_ms_per_MP  the best of the repetitions so far (on a shared machine the least disturbed)
//   speedup         best one-core over best here, same frame and radius (the one-core run comes first)
//   scratch_MiB     tile scratch of one worker, as allocated (rows padded to their pitch)
//   all_MiB         the same for every worker
//   one_extent_MiB  what one worker's scratch would be with tiles padded by one blur extent instead of
//                   two (the grid chosen for those margins; computed, nothing rendered)
//   extent, tiles   the blur extent in pixels and the number of tiles
// Run with --benchmark_repetitions=3 and read the last repetition of each configuration; the frame
// and radius are in the name.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_render_context.h"
#include "plugins/zonaris/tiles/kernel_zonaris_cpu.h"
#include "util/thread_pool.h"

namespace {

using namespace kv;
using P = Pixel_Rgba_F32;

struct Frame {
    std::int64_t width = 0, height = 0;
    std::vector<P> source, depth, output;

    Frame(std::int64_t w, std::int64_t h)
        : width(w), height(h), source(size_t(w * h)), depth(size_t(w * h)), output(size_t(w * h))
    {
        std::uint32_t noise = 12345;
        for (std::int64_t y = 0; y < h; ++y) {
            for (std::int64_t x = 0; x < w; ++x) {
                noise = noise * 1664525u + 1013904223u;
                const float n = float(noise >> 8) / float(1 << 24);
                const bool check = ((x / 48) + (y / 48)) % 2 == 0;
                P& p = source[size_t(y * w + x)];
                p.r() = check ? 0.7f : 0.15f + 0.1f * n;
                p.g() = 0.2f + 0.6f * float(y) / float(h);
                p.b() = check ? 0.2f : 0.6f * n;
                p.a() = 1.0f;
                if (x % 97 == 13 && y % 89 == 7) p.r() = p.g() = p.b() = 4.0f; // highlights
                const float t = float(y) / float(h - 1);
                P& d = depth[size_t(y * w + x)];
                d.r() = d.g() = d.b() = t;
                d.a() = 1.0f;
            }
        }
    }

    static Layer<P> view(std::vector<P>& pixels, std::int64_t w, std::int64_t h)
    {
        Layer<P> layer;
        layer.data = pixels.data();
        layer.stride = w * std::int64_t(sizeof(P));
        layer.set_dim(w, h);
        return layer;
    }
};

Frame& frame(std::int64_t w, std::int64_t h)
{
    static std::map<std::pair<std::int64_t, std::int64_t>, std::unique_ptr<Frame>> frames;
    auto& f = frames[{w, h}];
    if (!f) f = std::make_unique<Frame>(w, h);
    return *f;
}

// Bytes of one worker's scratch as allocated.
double chunk_bytes(const Zonaris_Memory_Chunk& chunk)
{
    const auto bytes = [](const auto& buffer) { return double(buffer->pitch()) * double(buffer->height()); };
    return bytes(chunk.color) + bytes(chunk.mix) + bytes(chunk.coverage) + bytes(chunk.level) +
           bytes(chunk.nodes) + bytes(chunk.heads);
}

// One worker's scratch for tiles padded by one extent: the grid that init picks for those margins,
// its largest tile.
double one_extent_bytes(std::int64_t width, std::int64_t height, std::int32_t ex, std::int32_t ey,
                        std::int32_t workers)
{
    TileSet2D tiles;
    tiles.init(std::int32_t(width), std::int32_t(height), -ex, ex, -ey, ey, workers);
    const Tile_Bounds t = tiles.tile(tiles.count() - 1); // the last tile takes both remainders
    return double(zonaris_scratch_bytes(t.width(), t.height(), ex, ey));
}

void zonaris_render(benchmark::State& state)
{
    const std::int64_t width = state.range(0);
    const std::int64_t height = state.range(1);
    const double radius = double(state.range(2));
    const std::int64_t cores = state.range(3);
    Frame& f = frame(width, height);
    auto pool = std::make_shared<Thread_Pool>(cores);
    const Render_Context rc = bench::bench_render_context(pool);

    double scratch_bytes = 0.0;
    std::int32_t tiles = 0;
    std::int32_t extent_x = 0, extent_y = 0;
    const auto render = [&] {
        Kernel_Zonaris<Layer<P>, Cpu_Pixel> kernel;
        auto& in = kernel.in;
        in.source = Frame::view(f.source, width, height);
        in.selection = in.source;
        in.output = Frame::view(f.output, width, height);
        in.depth = Frame::view(f.depth, width, height);
        in.radius = radius;
        in.focal_distance = 128.0;
        in.shape.facets = 6;
        in.shape.rounded = 0.0;
        in.shape.border_thickness = 0.3;
        in.gamma = true;
        in.black_point = 0.0;
        in.white_point = 1.0;
        in.depth_curve = 1.0;
        kernel.run(rc);
        scratch_bytes = chunk_bytes(kernel.memory_chunks.front());
        tiles = kernel._tileset.count();
        blur_extent(in, extent_x, extent_y);
    };
    render(); // once before timing, as a host renders frame after frame

    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        render();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(f.output.data());
    }
    const double ms_per_mp = seconds * 1000.0 / double(state.iterations()) / (double(width * height) / 1e6);
    // With --benchmark_repetitions the best run of each configuration counts: on a shared machine the
    // fastest run is the one least disturbed by other work.
    static std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>, double> best;
    const auto key = std::make_tuple(width, height, state.range(2), cores);
    const auto one_core_key = std::make_tuple(width, height, state.range(2), std::int64_t(1));
    best[key] = best.count(key) ? std::min(best[key], ms_per_mp) : ms_per_mp;
    constexpr double mib = double(1 << 20);
    state.counters["cores"] = double(cores);
    state.counters["ms_per_MP"] = ms_per_mp;
    state.counters["best_ms_per_MP"] = best[key];
    state.counters["speedup"] = best.count(one_core_key) ? best[one_core_key] / best[key] : 0.0;
    state.counters["scratch_MiB"] = scratch_bytes / mib;
    state.counters["all_MiB"] = scratch_bytes * double(cores) / mib;
    state.counters["one_extent_MiB"] =
        one_extent_bytes(width, height, extent_x, extent_y, std::int32_t(cores)) / mib;
    state.counters["extent"] = double(std::max(extent_x, extent_y));
    state.counters["tiles"] = double(tiles);
}

void arguments(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"width", "height", "radius", "cores"});
    for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
        for (const int radius : {5, 20, 50, 100, 200}) {
            for (const int cores : {1, 8})
                b->Args({w, h, radius, cores});
        }
    }
}

BENCHMARK(zonaris_render)->Apply(arguments)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();
