// Kernel_Zoom and Kernel_Triangle_Blur: the cost per output pixel should not depend on the zoom
// scale or on the blur radius. Zoom runs the Gray-to-Gray instance with a prepared table (as the
// depth renderer does per level) and the RGBA float one building its own table; the blur runs on an
// RGBA float HD frame, in place.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_render_context.h"
#include "util/kernel/kernel_prefix_scan_2d_cpu.h"
#include "util/kernel/kernel_triangle_blur_cpu.h"
#include "util/kernel/kernel_zoom_cpu.h"

namespace {

using namespace kv;

std::shared_ptr<Thread_Pool> hardware_pool()
{
    return std::make_shared<Thread_Pool>(std::max<int64_t>(1, std::thread::hardware_concurrency()));
}

template <class P>
struct Image {
    int64_t width, height;
    std::vector<P> pixels;
    Image(int64_t w, int64_t h, float value) : width(w), height(h), pixels(size_t(w * h))
    {
        for (size_t i = 0; i < pixels.size(); ++i)
            for (int c = 0; c < P::channel_count; ++c)
                pixels[i].channel(c) = value * float((i * 7 + size_t(c)) % 13);
    }
    Layer<P> layer()
    {
        Layer<P> view;
        view.data = pixels.data();
        view.stride = width * int64_t(sizeof(P));
        view.set_dim(width, height);
        return view;
    }
};

// A 1024 x 1024 grey table resampled to 512 x 512 at scale state.range(0) / 4.
void zoom_gray_prepared(benchmark::State& state)
{
    const Render_Context rc = bench::bench_render_context(hardware_pool());
    Image<Pixel_Gray_F32> in(1024, 1024, 0.1f), table(1024, 1024, 0.0f), out(512, 512, 0.0f);
    Kernel_Prefix_Scan_2d<Layer<Pixel_Gray_F32>, Layer<Pixel_Gray_F32>, Cpu_Pixel> scan;
    scan.in.image.in = in.layer();
    scan.in.image.out = table.layer();
    scan.run(rc);
    Kernel_Zoom<Layer<Pixel_Gray_F32>, Layer<Pixel_Gray_F32>, Cpu_Pixel> zoom;
    zoom.in.image.in = in.layer();
    zoom.in.image.out = out.layer();
    zoom.in.image.sum_table = table.layer();
    zoom.in.scale_x = zoom.in.scale_y = float(state.range(0)) / 4.0f;
    zoom.in.edge_mode_x = zoom.in.edge_mode_y = Edge_Mode::constant;
    for (auto _ : state)
        zoom.run(rc);
    state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(zoom_gray_prepared)->Arg(1)->Arg(4)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

// An RGBA float HD frame to half size, building its table each run, under mirror.
void zoom_rgba_built(benchmark::State& state)
{
    const Render_Context rc = bench::bench_render_context(hardware_pool());
    Image<Pixel_Rgba_F32> in(1920, 1080, 0.1f), out(960, 540, 0.0f);
    Kernel_Zoom<Layer<Pixel_Rgba_F32>, Layer<Pixel_Rgba_F32>, Cpu_Pixel> zoom;
    zoom.in.image.in = in.layer();
    zoom.in.image.out = out.layer();
    zoom.in.scale_x = zoom.in.scale_y = 2.0f;
    zoom.in.edge_mode_x = zoom.in.edge_mode_y = Edge_Mode::mirror;
    for (auto _ : state)
        zoom.run(rc);
    state.SetItemsProcessed(state.iterations() * 960 * 540);
}
BENCHMARK(zoom_rgba_built)->Unit(benchmark::kMillisecond)->UseRealTime();

// Triangle blur of radius state.range(0) on an RGBA float HD frame, in place.
void triangle_blur_rgba(benchmark::State& state)
{
    const Render_Context rc = bench::bench_render_context(hardware_pool());
    Image<Pixel_Rgba_F32> img(1920, 1080, 0.1f);
    Kernel_Triangle_Blur<Layer<Pixel_Rgba_F32>, Cpu_Pixel> blur;
    blur.in.image.in = blur.in.image.out = img.layer();
    blur.in.image.out.premultiplied = true;
    blur.in.size_x = blur.in.size_y = float(state.range(0)) + 0.5f;
    blur.in.edge_mode = Edge_Mode::mirror;
    for (auto _ : state)
        blur.run(rc);
    state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
BENCHMARK(triangle_blur_rgba)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
