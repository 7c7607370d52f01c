// A whole Nebulite blur (Kernel_Nebulite: iris drawn, shifted and transformed, the frame prepared,
// transformed, multiplied, transformed back and written, float RGBA, hexagon iris, gamma on) against
//   (a) the same convolution with single-precision FFTW: the frame copied into the padded buffer of
//       the same power-of-two size, three real transforms (iris forward, frame forward, product
//       back) planned with FFTW_MEASURE, the spectrum product and the normalised copy back, with the
//       same thread count;
//   (b) OpenCV's cv::filter2D with the same normalised iris kernel (only when OpenCV is found).
// Prints the ratios and the peak scratch memory of a render at the end.
//
//   nebulite_bench [--benchmark_filter=1920] [--benchmark_repetitions=3] [google benchmark options]

#include "bench_ratio_reporter.h"
#include "bench_render_context.h"
#include "plugins/nebulite/kernel_nebulite_cpu.h"
#include "util/kernel/kernel_draw_iris_cpu.h"
#include "util/timing_table.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#ifdef KV_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using kv::Layer;
using kv::Pixel_Rgba_F32;

// The blur's parameters and the iris drawn for FFTW and filter2D both use this hexagon, so all
// three blur with the same shape.
constexpr int facets = 6;

// A frame of soft noise with a few bright spots, premultiplied, opaque.
struct Frame {
    int64_t width, height;
    std::vector<Pixel_Rgba_F32> pixels;

    Frame(int64_t width, int64_t height)
        : width(width), height(height), pixels(static_cast<size_t>(width * height))
    {
        // The seed is fixed, so every benchmark of a size blurs the same frame.
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> d(0.0f, 1.0f);
        for (Pixel_Rgba_F32& p : pixels) {
            // About one pixel in a thousand draws values up to 4 instead of up to 0.8: these are
            // the bright spots.
            const float hot = d(rng) < 0.001f ? 4.0f : 0.8f;
            p = {{hot * d(rng), hot * d(rng), hot * d(rng), 1.0f}};
        }
    }
    Layer<Pixel_Rgba_F32> layer()
    {
        Layer<Pixel_Rgba_F32> l;
        l.data = pixels.data();
        l.stride = width * static_cast<int64_t>(sizeof(Pixel_Rgba_F32));
        l.set_dim(width, height);
        // Alpha is always 1, so premultiplied and straight values agree.
        l.premultiplied = true;
        return l;
    }
};

// Scratch memory that counts what is live, for the peak of a render. Blocks come from the benchmark
// block cache (bench_render_context.h), so that a render is timed on memory that is already mapped.
std::atomic<int64_t> live_bytes{0};
// Only Counted_Memory_2d changes these counters, so one-dimensional scratch from Heap_Memory is
// not in the peak.
std::atomic<int64_t> peak_bytes{0};

class Counted_Memory_2d : public kv::Memory_2d_Cpu {
public:
    // Rows are padded to a multiple of 128 bytes: a row 1000 bytes wide gets a pitch of 1024.
    Counted_Memory_2d(int64_t width, int64_t height)
        : width_(width), height_(height), pitch_((width + 127) / 128 * 128)
    {}
    // A block exists only once data() has been called, so a buffer that was never touched adds and
    // subtracts nothing.
    ~Counted_Memory_2d() override
    {
        if (data_ == nullptr) return;
        live_bytes -= bytes();
        kv::bench::bench_block_cache().give(data_, static_cast<size_t>(bytes()));
    }
    // The block is taken on the first call and counted then; later calls return the same block.
    std::uint8_t* data() override
    {
        if (data_ == nullptr && bytes() > 0) {
            data_ = kv::bench::bench_block_cache().take(static_cast<size_t>(bytes()));
            // Adding to the atomic returns the new total, so two threads adding at once each see a
            // different sum.
            const int64_t now = live_bytes += bytes();
            int64_t peak = peak_bytes.load();
            // On failure compare_exchange_weak reloads peak, so the loop ends once this total is
            // stored or a larger one already is.
            while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {}
        }
        return data_;
    }
    int64_t width() override { return width_; }
    int64_t height() override { return height_; }
    int64_t pitch() override { return pitch_; }

private:
    int64_t bytes() const { return pitch_ * height_; }
    int64_t width_, height_, pitch_;
    std::uint8_t* data_ = nullptr;
};

// Plain zeroed heap bytes, with a negative size taken as 0; this memory is neither counted nor
// recycled through the block cache.
class Heap_Memory : public kv::Memory_Cpu {
public:
    explicit Heap_Memory(int64_t bytes) : bytes_(static_cast<size_t>(std::max<int64_t>(bytes, 0))) {}
    std::uint8_t* data() override { return bytes_.data(); }
    int64_t size() override { return static_cast<int64_t>(bytes_.size()); }

private:
    std::vector<std::uint8_t> bytes_;
};

// The benchmark context with its two memory factories replaced, so that two-dimensional scratch is
// counted.
kv::Render_Context render_context(std::shared_ptr<kv::Thread_Pool> pool)
{
    kv::Render_Context rc = kv::bench::bench_render_context(std::move(pool));
    rc.create_memory_2d = [](int64_t width_bytes, int64_t rows) {
        auto buffer = std::make_shared<Counted_Memory_2d>(width_bytes, rows);
        return std::make_shared<kv::Mapped_Memory_2d>(buffer, buffer);
    };
    rc.create_memory = [](int64_t bytes) {
        auto buffer = std::make_shared<Heap_Memory>(bytes);
        return std::make_shared<kv::Mapped_Memory>(buffer, buffer);
    };
    return rc;
}

// The source also serves as the selection layer.
kv::Kernel_Nebulite<Layer<Pixel_Rgba_F32>, kv::Cpu_Pixel>::Parameters_In record(Frame& source, Frame& output,
                                                                                float radius)
{
    kv::Kernel_Nebulite<Layer<Pixel_Rgba_F32>, kv::Cpu_Pixel>::Parameters_In in;
    in.image.source = source.layer();
    in.image.output = output.layer();
    in.image.selection = source.layer();
    in.radius = radius;
    in.shape.rounded = 0.0f;
    in.shape.border_thickness = 0.3f;
    in.shape.facets = facets;
    in.gamma = true;
    return in;
}

// The peak scratch of each of our benchmarks, by label, for the table that main prints.
std::map<std::string, double> peak_megabytes;

void bench_ours(benchmark::State& state, int64_t width, int64_t height, float radius, int threads,
                std::string name)
{
    Frame source(width, height);
    Frame output(width, height);
    auto pool = std::make_shared<kv::Thread_Pool>(threads);
    const kv::Render_Context rc = render_context(pool);
    auto blur = [&] {
        kv::Kernel_Nebulite<Layer<Pixel_Rgba_F32>, kv::Cpu_Pixel> kernel;
        kernel.in = record(source, output, radius);
        kernel.run(rc);
    };
    blur(); // warm-up: every buffer mapped once, as in a host that renders frame after frame
    // The peak is reset after the warm-up, so it covers the timed renders and, when it runs, the
    // stage render below.
    peak_bytes = 0;
    for (auto _ : state) {
        // A fresh kernel is built each iteration, as in the warm-up.
        kv::Kernel_Nebulite<Layer<Pixel_Rgba_F32>, kv::Cpu_Pixel> kernel;
        kernel.in = record(source, output, radius);
        kernel.run(rc);
        benchmark::DoNotOptimize(output.pixels[0]);
    }
    // Set KV_BENCH_STAGES to print the time of each stage for every benchmark.
    if (std::getenv("KV_BENCH_STAGES") != nullptr) {
        // One more render with a timing table: where the time of a render goes.
        kv::Render_Context timed = rc;
        auto table = std::make_shared<kv::Timing_Table>();
        // Every scope that a stage opens is recorded in the table.
        timed.scope_timer = [table](std::string stage, int64_t workload) {
            return table->start_scope(stage, workload, nullptr, 0.0);
        };
        kv::Kernel_Nebulite<Layer<Pixel_Rgba_F32>, kv::Cpu_Pixel> kernel;
        kernel.in = record(source, output, radius);
        kernel.run(timed);
        std::printf("%s\n%s\n", name.c_str(), table->to_string().c_str());
    }
    // This is overwritten on each repetition of a benchmark, so the table shows the last one.
    peak_megabytes[name] = static_cast<double>(peak_bytes.load()) / (1 << 20);
    state.counters["peak_MB"] = peak_megabytes[name];
}

// The normalised grey iris of `radius`, (2 radius + 3) pixels square, as the blur draws it.
std::vector<float> iris_kernel(float radius, int64_t& size)
{
    // The size is odd so it has a centre pixel: radius 5 gives 13, 20 gives 43 and 100 gives 203.
    size = 2 * static_cast<int64_t>(std::ceil(radius)) + 3;
    std::vector<kv::Pixel_Gray_F32> pixels(static_cast<size_t>(size * size));
    Layer<kv::Pixel_Gray_F32> view;
    view.data = pixels.data();
    // Four bytes per grey float pixel.
    view.stride = size * 4;
    view.set_dim(size, size);
    view.premultiplied = true;
    auto pool = std::make_shared<kv::Thread_Pool>(1);
    kv::Kernel_Draw_Iris<Layer<kv::Pixel_Gray_F32>, Layer<Pixel_Rgba_F32>, kv::Cpu_Pixel> draw;
    draw.in.image.out = view;
    draw.in.radius = radius;
    draw.in.shape.border_thickness = 0.3f;
    draw.in.shape.facets = facets;
    draw.run(render_context(pool));
    // The sum is taken in double and each weight is divided by it, so the weights add up to 1 and
    // the blur keeps the frame's brightness.
    double sum = 0.0;
    for (const auto& p : pixels)
        sum += p.gray();
    std::vector<float> kernel(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i)
        kernel[i] = static_cast<float>(pixels[i].gray() / sum);
    return kernel;
}

void bench_fftw(benchmark::State& state, int64_t width, int64_t height, float radius, int threads)
{
    Frame source(width, height);
    Frame output(width, height);
    // The transform size n x m, and the margins that place the frame inside it, come from
    // nebulite_pow_geometry at scale 1.
    const kv::Nebulite_Pow_Geometry g = kv::nebulite_pow_geometry(width, height, 1.0f, 1.0f, radius);
    // Each padded row holds n + 2 floats, room for the n / 2 + 1 complex bins of an in-place
    // transform.
    const int64_t n = g.n, m = g.m, row = n + 2;
    int64_t ksize = 0;
    const std::vector<float> iris = iris_kernel(radius, ksize);

    fftwf_plan_with_nthreads(threads);
    // The frame buffer holds four interleaved channels and the iris buffer one, both in the same
    // padded layout.
    float* image = fftwf_alloc_real(static_cast<size_t>(row * m * 4));
    float* kernel = fftwf_alloc_real(static_cast<size_t>(row * m));
    const int dims[2] = {static_cast<int>(m), static_cast<int>(n)};
    const int real_embed[2] = {static_cast<int>(m), static_cast<int>(row)};
    const int complex_embed[2] = {static_cast<int>(m), static_cast<int>(n / 2 + 1)};
    auto* image_spectrum = reinterpret_cast<fftwf_complex*>(image);
    auto* kernel_spectrum = reinterpret_cast<fftwf_complex*>(kernel);
    // Transform c of the four starts at float c and steps 4 floats; the iris plan uses one
    // transform at stride 1.
    fftwf_plan forward = fftwf_plan_many_dft_r2c(2, dims, 4, image, real_embed, 4, 1, image_spectrum,
                                                 complex_embed, 4, 1, FFTW_MEASURE);
    fftwf_plan reverse = fftwf_plan_many_dft_c2r(2, dims, 4, image_spectrum, complex_embed, 4, 1, image,
                                                 real_embed, 4, 1, FFTW_MEASURE);
    fftwf_plan kernel_forward = fftwf_plan_many_dft_r2c(2, dims, 1, kernel, real_embed, 1, 1, kernel_spectrum,
                                                        complex_embed, 1, 1, FFTW_MEASURE);
    if (forward == nullptr || reverse == nullptr || kernel_forward == nullptr) {
        state.SkipWithError("FFTW refused the plan");
        return;
    }
    // FFTW's forward then reverse leaves every value multiplied by n x m, and the copy back
    // divides that out.
    const float scale = 1.0f / static_cast<float>(n * m);
    auto convolve = [&] {
        // The iris, its centre on (0, 0), wrapped around the edges.
        std::fill(kernel, kernel + row * m, 0.0f);
        for (int64_t y = 0; y < ksize; ++y)
            for (int64_t x = 0; x < ksize; ++x) {
                // This moves the iris so that its centre lands on (0, 0) and wraps what lies left
                // of or above the centre to the far edge. With ksize 13, x = 0 goes to column n -
                // 6. Without the shift the result would be offset by half the iris.
                const int64_t kx = (x - ksize / 2 + n) % n, ky = (y - ksize / 2 + m) % m;
                kernel[ky * row + kx] = iris[static_cast<size_t>(y * ksize + x)];
            }
        // The iris is transformed on every run, so its cost is part of the time.
        fftwf_execute(kernel_forward);
        // The frame, zero outside.
        std::fill(image, image + row * m * 4, 0.0f);
        // Each frame row, width x 16 bytes, goes to the matching row of the padded buffer, offset
        // by the margins.
        for (int64_t y = 0; y < height; ++y)
            std::memcpy(image + ((y + g.margin_y) * row + g.margin_x) * 4,
                        &source.pixels[static_cast<size_t>(y * width)],
                        static_cast<size_t>(width) * sizeof(Pixel_Rgba_F32));
        fftwf_execute(forward);
        // There are m x (n / 2 + 1) complex bins per channel; the frame's four channels share each
        // bin index, stored at i x 4 + c.
        const int64_t bins = m * (n / 2 + 1);
        for (int64_t i = 0; i < bins; ++i) {
            const float kr = kernel_spectrum[i][0], ki = kernel_spectrum[i][1];
            for (int c = 0; c < 4; ++c) {
                fftwf_complex& v = image_spectrum[i * 4 + c];
                const float vr = v[0], vi = v[1];
                // This is the complex product of a frame bin and an iris bin. A product of spectra
                // gives the circular convolution of the padded frame with the iris.
                v[0] = vr * kr - vi * ki;
                v[1] = vr * ki + vi * kr;
            }
        }
        fftwf_execute(reverse);
        for (int64_t y = 0; y < height; ++y) {
            // Reads back the frame's window at the same margins, dropping the padding.
            const float* in = image + ((y + g.margin_y) * row + g.margin_x) * 4;
            float* out = output.pixels[static_cast<size_t>(y * width)].v;
            for (int64_t i = 0; i < width * 4; ++i)
                out[i] = in[i] * scale;
        }
    };
    // The first run touches every buffer before timing starts.
    convolve(); // warm-up
    for (auto _ : state) {
        convolve();
        benchmark::DoNotOptimize(output.pixels[0]);
    }
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(reverse);
    fftwf_destroy_plan(kernel_forward);
    fftwf_free(image);
    fftwf_free(kernel);
}

#ifdef KV_BENCH_OPENCV
void bench_opencv(benchmark::State& state, int64_t width, int64_t height, float radius, int threads)
{
    Frame source(width, height);
    cv::setNumThreads(threads);
    int64_t ksize = 0;
    const std::vector<float> iris = iris_kernel(radius, ksize);
    // The Mat wraps the iris without copying it; the const_cast only satisfies the constructor,
    // and filter2D only reads the kernel.
    const cv::Mat kernel(static_cast<int>(ksize), static_cast<int>(ksize), CV_32F,
                         const_cast<float*>(iris.data()));
    // Wraps the source pixels in place as four-channel float rows, in the same interleaved layout.
    const cv::Mat in(static_cast<int>(height), static_cast<int>(width), CV_32FC4, source.pixels.data());
    cv::Mat out(static_cast<int>(height), static_cast<int>(width), CV_32FC4);
    // The anchor (-1, -1) puts the kernel's centre on each pixel. Past the border, edge pixels are
    // repeated, whereas the FFTW version sees zeros there.
    cv::filter2D(in, out, CV_32F, kernel, cv::Point(-1, -1), 0.0, cv::BORDER_REPLICATE); // warm-up
    for (auto _ : state) {
        cv::filter2D(in, out, CV_32F, kernel, cv::Point(-1, -1), 0.0, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(out.data);
    }
}
#endif

} // namespace

int main(int argc, char** argv)
{
    fftwf_init_threads();
    const int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // HD and UHD, each at radius 5, 20 and 100, with one thread and with all threads.
    const int64_t sizes[][2] = {{1920, 1080}, {3840, 2160}};
    std::vector<std::string> labels;
    for (const auto& s : sizes)
        for (float radius : {5.0f, 20.0f, 100.0f})
            for (int threads : {1, all}) {
                const std::string name = std::to_string(s[0]) + "x" + std::to_string(s[1]) +
                                         "/radius:" + std::to_string(static_cast<int>(radius)) +
                                         "/threads:" + std::to_string(threads);
                labels.push_back(name);
                benchmark::RegisterBenchmark(("nebulite/" + name).c_str(), bench_ours, s[0], s[1], radius,
                                             threads, name)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
                benchmark::RegisterBenchmark(("fftw/" + name).c_str(), bench_fftw, s[0], s[1], radius,
                                             threads)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
#ifdef KV_BENCH_OPENCV
                benchmark::RegisterBenchmark(("filter2d/" + name).c_str(), bench_opencv, s[0], s[1], radius,
                                             threads)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
#endif
                // The loop stops after the all-threads pass, so a one-thread machine does not
                // register each benchmark twice.
                if (threads == all) break;
            }
    benchmark::Initialize(&argc, argv);
    kv::bench::Ratio_Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-36s %10s %10s %7s %11s %7s %9s\n", "whole blur, RGBA float", "ours ms", "FFTW ms",
                "ratio", "filter2D ms", "ratio", "peak MiB");
    for (const std::string& name : labels) {
        const auto ours = reporter.seconds.find("nebulite/" + name);
        // A row is printed only when our own render ran for that configuration; a missing FFTW or
        // filter2D time prints as a dash.
        if (ours == reporter.seconds.end()) continue;
        const auto fftw = reporter.seconds.find("fftw/" + name);
        const auto cv = reporter.seconds.find("filter2d/" + name);
        std::printf("%-36s %10.1f", name.c_str(), ours->second * 1e3);
        // A ratio above 1 means our blur took longer.
        if (fftw != reporter.seconds.end())
            std::printf(" %10.1f %7.2f", fftw->second * 1e3, ours->second / fftw->second);
        else
            std::printf(" %10s %7s", "-", "-");
        if (cv != reporter.seconds.end())
            std::printf(" %11.1f %7.2f", cv->second * 1e3, ours->second / cv->second);
        else
            std::printf(" %11s %7s", "-", "-");
        // Our benchmark ran for this row, so its peak is in the map.
        std::printf(" %9.0f\n", peak_megabytes[name]);
    }
    fftwf_cleanup_threads();
    benchmark::Shutdown();
    return 0;
}
