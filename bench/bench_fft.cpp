// Forward plus reverse two-dimensional real FFT of a four-channel float frame: our kernels against
// single-precision FFTW, planned with FFTW_MEASURE on the same interleaved layout (channels 4 floats
// apart, rows N + 2 samples wide, in place) through its advanced interface, with the same thread
// count. Prints the ratio ours / FFTW per size and thread count at the end.
//
//   bench_fft [--benchmark_filter=2048] [--benchmark_repetitions=3] [google benchmark options]

#include "bench_ratio_reporter.h"
#include "bench_render_context.h"
#include "util/kernel/fft/kernel_fft_cpu.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using kv::Pixel_Rgba_F32;
// Interleaved RGBA: FFTW gets this as both the transform count and the stride, so transform c
// starts at float c and reads every fourth float.
constexpr int channels = 4;

// The input is kept apart from the transform buffer because both benchmarks transform in place and
// overwrite it, so each iteration copies it back first.
struct Frame {
    int64_t n, m;
    std::vector<float> pristine; // (n + 2) x m pixels of 4 channels, rows packed

    // Each row holds n + 2 samples so that the in-place real transform has room for its n / 2 + 1
    // complex bins: n = 2048 gives 1025 bins, which is 2050 floats.
    Frame(int64_t n, int64_t m) : n(n), m(m), pristine(static_cast<size_t>((n + 2) * m * channels))
    {
        // The seed is fixed, so both benchmarks of a size transform the same values.
        std::mt19937 rng(17);
        std::uniform_real_distribution<float> dist(0.0f, 1.0f);
        for (float& v : pristine)
            v = dist(rng);
    }
    // For 2048 x 2048 this is 2050 x 2048 pixels x 4 channels x 4 bytes = 67,174,400 bytes.
    size_t bytes() const { return pristine.size() * sizeof(float); }
};

void bench_ours(benchmark::State& state, int64_t n, int64_t m, int threads)
{
    const Frame frame(n, m);
    auto pool = std::make_shared<kv::Thread_Pool>(threads);
    const kv::Render_Context rc = kv::bench::bench_render_context(pool);
    float* data = static_cast<float*>(std::aligned_alloc(128, frame.bytes()));
    kv::Layer<Pixel_Rgba_F32> io;
    io.data = reinterpret_cast<Pixel_Rgba_F32*>(data);
    // The stride is n + 2 pixels and the view is n + 2 wide, so the kernels see the padding
    // columns as part of the layer.
    io.stride = (n + 2) * static_cast<int64_t>(sizeof(Pixel_Rgba_F32));
    io.set_dim(n + 2, m);
    for (auto _ : state) {
        // The copy is kept out of the timing, so only the two transforms count.
        state.PauseTiming();
        std::memcpy(data, frame.pristine.data(), frame.bytes());
        state.ResumeTiming();
        kv::Kernel_FFT_Forward<kv::Layer<Pixel_Rgba_F32>, kv::Cpu_Pixel> forward;
        forward.in.image.io = io;
        forward.in.accumulate = false;
        forward.run(rc);
        kv::Kernel_FFT_Reverse<kv::Layer<Pixel_Rgba_F32>, kv::Cpu_Pixel> reverse;
        reverse.in.image.io = io;
        // Scaling is off and every factor is 1. FFTW's reverse below is not normalised either, so
        // its output stays multiplied by n x m.
        reverse.in.scale = false;
        reverse.in.factors = Pixel_Rgba_F32{{1.0f, 1.0f, 1.0f, 1.0f}};
        reverse.run(rc);
        benchmark::DoNotOptimize(data[0]);
    }
    std::free(data);
}

void bench_fftw(benchmark::State& state, int64_t n, int64_t m, int threads)
{
    const Frame frame(n, m);
    // The thread count applies to plans made after this call, so it has to come before planning.
    fftwf_plan_with_nthreads(threads);
    float* data = fftwf_alloc_real(frame.pristine.size());
    // The transform runs in place: the spectrum shares the real buffer.
    auto* spectrum = reinterpret_cast<fftwf_complex*>(data);
    // FFTW takes the slowest dimension first, so this is m rows of n columns.
    const int dims[2] = {static_cast<int>(m), static_cast<int>(n)};
    // The padded real row (n + 2 floats) and the complex row (n / 2 + 1 bins) describe the same
    // memory for the in-place transform.
    const int real_embed[2] = {static_cast<int>(m), static_cast<int>(n + 2)};
    const int complex_embed[2] = {static_cast<int>(m), static_cast<int>(n / 2 + 1)};
    // FFTW_MEASURE tries plans on the buffer and overwrites it. That does no harm here, because
    // every iteration refills the buffer.
    fftwf_plan forward = fftwf_plan_many_dft_r2c(2, dims, channels, data, real_embed, channels, 1, spectrum,
                                                 complex_embed, channels, 1, FFTW_MEASURE);
    fftwf_plan reverse = fftwf_plan_many_dft_c2r(2, dims, channels, spectrum, complex_embed, channels, 1,
                                                 data, real_embed, channels, 1, FFTW_MEASURE);
    if (forward == nullptr || reverse == nullptr) {
        state.SkipWithError("FFTW refused the plan");
        fftwf_free(data);
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(data, frame.pristine.data(), frame.bytes());
        state.ResumeTiming();
        fftwf_execute(forward);
        fftwf_execute(reverse);
        benchmark::DoNotOptimize(data[0]);
    }
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(reverse);
    fftwf_free(data);
}

std::string label(int64_t n, int64_t m, int threads)
{
    return std::to_string(n) + "x" + std::to_string(m) + "/threads:" + std::to_string(threads);
}

} // namespace

int main(int argc, char** argv)
{
    fftwf_init_threads();
    // hardware_concurrency may report 0, so at least one thread is used.
    const int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int64_t sizes[][2] = {{2048, 2048}, {4096, 2048}, {8192, 4096}};
    std::vector<std::string> labels;
    // Each size gets a pair of benchmarks with one thread and a pair with all threads.
    for (const auto& s : sizes)
        for (int threads : {1, all}) {
            const std::string name = label(s[0], s[1], threads);
            labels.push_back(name);
            benchmark::RegisterBenchmark(("ours/" + name).c_str(), bench_ours, s[0], s[1], threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("fftw/" + name).c_str(), bench_fftw, s[0], s[1], threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            // The loop stops after the all-threads pass, so on a one-thread machine the pair is
            // not registered twice.
            if (threads == all) break;
        }
    // This is called after registration and parses options such as the filter.
    benchmark::Initialize(&argc, argv);
    kv::bench::Ratio_Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-28s %12s %12s %8s\n", "forward + reverse, RGBA", "ours ms", "FFTW ms", "ratio");
    for (const std::string& name : labels) {
        const auto ours = reporter.seconds.find("ours/" + name);
        const auto fftw = reporter.seconds.find("fftw/" + name);
        // A size that was filtered out, or skipped with an error, has no time in the reporter and
        // gets no row.
        if (ours == reporter.seconds.end() || fftw == reporter.seconds.end()) continue;
        // A ratio above 1 means our kernels took longer than FFTW.
        std::printf("%-28s %12.2f %12.2f %8.2f\n", name.c_str(), ours->second * 1e3, fftw->second * 1e3,
                    ours->second / fftw->second);
    }
    fftwf_cleanup_threads();
    benchmark::Shutdown();
    return 0;
}
