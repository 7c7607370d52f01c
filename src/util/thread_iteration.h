#pragma once
// One unit of parallel work, and the share of a larger range that it covers.

#include <cstdint>
#include <utility>

namespace kv {

struct Iteration {
    int64_t index = 0;        // 0 .. iterations - 1
    int64_t iterations = 0;   // the count given to the run
    int64_t thread_id = 0;    // worker running the job; 0 is the thread that called run
    int64_t thread_count = 0; // workers of the pool, worker 0 included
};

// The contiguous share [begin, end) of 0 .. total - 1 for this iteration; the last share takes the
// remainder (total 10 over 3 iterations: [0, 3), [3, 6), [6, 10)).
std::pair<int64_t, int64_t> iteration_range(const Iteration& iteration, int64_t total);

} // namespace kv
