#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "util/kernel/atomic_float.h"

namespace kv {
namespace {

// Whole numbers keep every partial sum exact, so the total is the same in any order.
TEST(AtomicFloat, ConcurrentAddsLoseNothing)
{
    float total = 0.0f;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&total] {
            for (int i = 0; i < 10000; ++i)
                atomic_add_relaxed(total, 1.0f);
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(total, 40000.0f);
}

} // namespace
} // namespace kv
