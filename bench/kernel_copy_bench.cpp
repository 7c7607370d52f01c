// Kernel_Copy over a UHD frame on all hardware threads: the pass-through and the grey conversion
// that the effects run.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "util/kernel/kernel_copy_cpu.h"
#include "util/thread_pool.h"

namespace {

using namespace kv;

constexpr std::int64_t frame_width = 3840;
constexpr std::int64_t frame_height = 2160;

// Only the abort check, the thread count and the iteration runner are set.
Render_Context bench_context(std::shared_ptr<Thread_Pool> pool)
{
    Render_Context rc;
    rc.check_abort = [] {};
    // A positive request is capped at the pool size, and anything else takes the whole pool: with
    // 8 threads, a request of 3 gives 3, while 20 and 0 give 8.
    rc.thread_count = [pool](std::int64_t requested) {
        return requested > 0 ? std::min(requested, pool->thread_count()) : pool->thread_count();
    };
    rc.run_iterations = [pool](std::int64_t count, std::function<void(const Iteration&)> job) {
        pool->run(count, std::move(job));
    };
    return rc;
}

template <class P>
struct Frame {
    std::vector<P> pixels = std::vector<P>(static_cast<std::size_t>(frame_width * frame_height));
    // Bottom-up like a host image.
    Layer<P> layer()
    {
        Layer<P> view;
        // The view starts at the last row in memory and steps back one row at a time, so its row 0
        // is the buffer's last row.
        view.data = pixels.data() + (frame_height - 1) * frame_width;
        view.stride = -frame_width * static_cast<std::int64_t>(sizeof(P));
        view.set_dim(frame_width, frame_height);
        return view;
    }
};

template <class In_P, class Out_P>
void copy_frame(benchmark::State& state, float scale)
{
    // At least one thread is used, even when hardware_concurrency reports 0.
    auto pool = std::make_shared<Thread_Pool>(std::max<std::int64_t>(1, std::thread::hardware_concurrency()));
    const Render_Context rc = bench_context(pool);
    Frame<In_P> in;
    Frame<Out_P> out;
    Kernel_Copy<Layer<In_P>, Layer<Out_P>, Cpu_Pixel> kernel;
    kernel.in.image.in = in.layer();
    kernel.in.image.out = out.layer();
    // 1 / 255 maps 8-bit values onto 0 to 1 for grey, and 65535 maps 0 to 1 onto the 16-bit range.
    kernel.in.scale = scale;
    kernel.in.outside_pixel = {};
    for (auto _ : state) {
        kernel.execute(rc);
        benchmark::DoNotOptimize(out.pixels.data());
    }
    // This counts one read of the input and one write of the output per pixel: float RGBA to float
    // RGBA is 32 bytes x 8,294,400 pixels = 265,420,800 bytes an iteration.
    state.SetBytesProcessed(state.iterations() * frame_width * frame_height *
                            static_cast<std::int64_t>(sizeof(In_P) + sizeof(Out_P)));
}

void BM_copy_rgba_f32(benchmark::State& state)
{
    copy_frame<Pixel_Rgba_F32, Pixel_Rgba_F32>(state, 1.0f);
}
void BM_copy_rgba_u8_to_gray(benchmark::State& state)
{
    copy_frame<Pixel_Rgba_U8, Pixel_Gray_F32>(state, 1.0f / 255.0f);
}
void BM_copy_gray_to_rgba_u16(benchmark::State& state)
{
    copy_frame<Pixel_Gray_F32, Pixel_Rgba_U16>(state, 65535.0f);
}

BENCHMARK(BM_copy_rgba_f32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_copy_rgba_u8_to_gray)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_copy_gray_to_rgba_u16)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
