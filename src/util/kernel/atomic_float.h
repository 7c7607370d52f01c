#pragma once
// Lock-free accumulation into a float that several row jobs of one kernel share. The total is exact
// only up to the order in which the jobs add: float addition is not associative.

#include <atomic>

namespace kv {

// Adds `value` to the float at `target` with one lock-free read-modify-write (a compare-and-swap
// loop, relaxed ordering). Row jobs use it to fold their private per-channel sums into a kernel's
// result; the caller reads the total only after the parallel-for has returned, so no ordering is
// needed, and the last bits depend on the order in which rows finish.
inline void atomic_add_relaxed(float& target, float value) noexcept
{
    std::atomic_ref<float> ref(target);
    float expected = ref.load(std::memory_order_relaxed);
    while (!ref.compare_exchange_weak(expected, expected + value, std::memory_order_relaxed,
                                      std::memory_order_relaxed)) {}
}

} // namespace kv
