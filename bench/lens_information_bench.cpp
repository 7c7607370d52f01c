// Building iris span tables: the depth renderer builds one per depth level, 256 per frame, sizes
// growing with the distance from the focal plane. Timed for a full set of 256 levels, by the blur
// radius, the facet count and whether the iris has a border.
#include <cmath>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "util/kernel/lens_information.h"
#include "util/render_context.h"

namespace {

using namespace kv;

void build_256_levels(benchmark::State& state)
{
    const double radius = double(state.range(0));
    const int facets = int(state.range(1));
    const double brightness = state.range(2) ? 0.5 : 0.0;
    Render_Context rc;
    rc.check_abort = [] {};

    std::vector<double> R(256);
    std::int64_t bytes = 0;
    for (int m = 0; m < 256; ++m) {
        R[m] = double(m) * radius / 255.0 + 1.0; // focal distance 0
        bytes += lens_information_size(R[m], brightness, 1.0);
    }
    std::vector<std::uint64_t> block(static_cast<std::size_t>(bytes / 8 + 1));
    std::vector<LensInformation> table(256);
    for (auto _ : state) {
        std::int64_t offset = 0;
        for (int m = 0; m < 256; ++m) {
            build_lens_information(table[m], reinterpret_cast<std::uint8_t*>(block.data()) + offset, facets,
                                   nullptr, 0, rc, R[m], 0.5, 0.3, 0.3, brightness, 1.0);
            offset += lens_information_size(R[m], brightness, 1.0);
        }
        benchmark::DoNotOptimize(table.data());
    }
    state.counters["MiB"] = double(bytes) / (1 << 20);
}

BENCHMARK(build_256_levels)
    ->ArgNames({"radius", "facets", "border"})
    ->Args({100, 6, 0})
    ->Args({100, 6, 1})
    ->Args({255, 6, 0})
    ->Args({255, 6, 1})
    ->Args({255, 20, 1})
    ->Args({255, 999, 0})
    ->Args({255, 999, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
