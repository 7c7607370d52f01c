/*
 * Splits a range into contiguous per-iteration shares by integer division.
 */
#include "util/thread_iteration.h"

#include "util/assert.h"

namespace kv {

std::pair<int64_t, int64_t> iteration_range(const Iteration& iteration, int64_t total)
{
    const int64_t index = iteration.index;
    const int64_t iterations = iteration.iterations;
    ASSERT(index < iterations);
    // With fewer items than iterations, chunk is 0: total 2 over 3 gives [0, 0), [0, 0), [0, 2).
    const int64_t chunk = total / iterations;
    const int64_t begin = chunk * index;
    const int64_t end = index == iterations - 1 ? total : begin + chunk;
    return {begin, end};
}

} // namespace kv
