// The Rec. 709 array curves on every code path this processor runs, against the platform's powf in
// a plain loop (not the same values: the platform's power is not correctly rounded). 64 Ki values
// spread over 0 .. 1, so nearly all take the power branch; time per value in the counters.
#include <cmath>
#include <cstddef>
#include <vector>

#include <benchmark/benchmark.h>

#include "util/kernel/rec709.h"

namespace {

using namespace kv;

// Returns 65536 values from 0 to 1 inclusive in a scrambled order: 40503 is odd, so i * 40503 mod
// 65536 visits each of 0 .. 65535 exactly once, and dividing by 65535 maps 0 to 0 and 65535 to 1.
std::vector<float> encoded_values()
{
    std::vector<float> v(std::size_t{1} << 16);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<float>((i * 40503u) % 65536u) / 65535.0f;
    return v;
}

// Times one curve direction on one path over the whole array, in place. A path the processor
// lacks, or one this build left out (the curve call returns false), ends the run with an error
// instead of a time.
void curve(benchmark::State& state, Code_Path path, bool to_linear)
{
    const std::vector<float> input = encoded_values();
    std::vector<float> values = input;
    if (!processor_runs(path)) {
        state.SkipWithError("the processor does not run this path");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Restored outside the timed part, so each pass converts the same encoded values and not
        // the previous pass's output.
        values = input;
        state.ResumeTiming();
        const bool ran = to_linear ? rec709_to_linear(path, values.data(), values.size())
                                   : rec709_from_linear(path, values.data(), values.size());
        if (!ran) {
            state.SkipWithError("this build has no such path");
            return;
        }
        benchmark::DoNotOptimize(values.data());
    }
    // The iteration-invariant rate counts values per second over all iterations; inverting it
    // gives the time per value.
    state.counters["ns_per_value"] =
        benchmark::Counter(static_cast<double>(values.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void platform_powf(benchmark::State& state)
{
    const std::vector<float> input = encoded_values();
    std::vector<float> values = input;
    for (auto _ : state) {
        state.PauseTiming();
        values = input;
        state.ResumeTiming();
        // The reference split: the roughly 8% of inputs at or below 0.081 (about 5300 of the
        // 65536) take the linear segment, and the rest go through std::pow.
        for (float& v : values)
            v = v <= 0.081f ? v / 4.5f : std::pow((v + 0.099f) / 1.099f, rec709_linear_exponent);
        benchmark::DoNotOptimize(values.data());
    }
    state.counters["ns_per_value"] =
        benchmark::Counter(static_cast<double>(values.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(curve, to_linear_plain, Code_Path::plain, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(curve, to_linear_avx2, Code_Path::avx2, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(curve, to_linear_avx512, Code_Path::avx512, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(curve, from_linear_plain, Code_Path::plain, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(curve, from_linear_avx2, Code_Path::avx2, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(curve, from_linear_avx512, Code_Path::avx512, false)->Unit(benchmark::kMicrosecond);
BENCHMARK(platform_powf)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
