/*
 * Tests Thread_Pool::run, which hands each index of a range to a job on the pool's workers, and
 * iteration_range, which splits a total into equal shares with the remainder on the last. The
 * tests expect each index to run once with a correct Iteration. A pool of one must run in order on
 * the calling thread. Callers on different threads must take turns. A throw on any worker must
 * stop the handing out and reach the caller. A job running its own pool must fail with an
 * assertion, and zero threads must be refused.
 */
#include "util/thread_pool.h"
#include "util/assert.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kv {
namespace {

// Waits until flag is set, however long a busy machine takes to run the thread that sets it (a pool
// that never sets it hangs the test, which the test runner's timeout reports).
void wait_for(const std::atomic<bool>& flag)
{
    while (!flag.load())
        std::this_thread::yield();
}

TEST(Thread_Pool, RunsEveryIndexExactlyOnce)
{
    // Counts of 0 and 1 also cover ranges with fewer indices than workers.
    for (int64_t workers : {1, 2, 4, 16}) {
        for (int64_t count : {0, 1, 2, 1000}) {
            Thread_Pool pool(workers);
            std::vector<std::atomic<int>> hits(static_cast<size_t>(count));
            std::atomic<bool> bad_iteration{false};
            pool.run(count, [&](const Iteration& it) {
                // Each Iteration must carry the run's count, the pool size, and a thread id within
                // the pool.
                if (it.iterations != count || it.thread_count != workers || it.thread_id < 0 ||
                    it.thread_id >= workers)
                    bad_iteration = true;
                // Atomic counters, since indices run on several threads at once.
                hits[static_cast<size_t>(it.index)]++;
            });
            EXPECT_FALSE(bad_iteration) << workers << " workers, " << count << " indices";
            for (int64_t i = 0; i < count; ++i)
                ASSERT_EQ(hits[static_cast<size_t>(i)].load(), 1) << workers << " workers, index " << i;
        }
    }
}

TEST(Thread_Pool, PoolOfOneRunsInOrderOnTheCallingThread)
{
    Thread_Pool pool(1);
    std::vector<int64_t> order;
    const auto caller = std::this_thread::get_id();
    bool other_thread = false;
    pool.run(50, [&](const Iteration& it) {
        order.push_back(it.index);
        // A job on another thread or with a non-zero id marks a failure.
        other_thread |= std::this_thread::get_id() != caller || it.thread_id != 0;
    });
    ASSERT_EQ(order.size(), 50u);
    for (int64_t i = 0; i < 50; ++i)
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
    EXPECT_FALSE(other_thread);
}

TEST(Thread_Pool, ConcurrentCallersTakeTurns)
{
    Thread_Pool pool(4);
    // Jobs currently running for each of the two callers.
    std::atomic<int> active[2] = {0, 0};
    std::atomic<bool> overlapped{false};
    std::atomic<int64_t> total{0};
    auto caller = [&](int me) {
        for (int round = 0; round < 20; ++round) {
            pool.run(64, [&](const Iteration&) {
                active[me]++;
                // If jobs of both callers ever ran at once, at least one of them sees the other.
                if (active[1 - me].load() != 0) overlapped = true;
                total++;
                active[me]--;
            });
        }
    };
    std::thread a(caller, 0), b(caller, 1);
    a.join();
    b.join();
    // Two callers, each running 20 rounds of 64 jobs.
    EXPECT_EQ(total.load(), 2 * 20 * 64);
    EXPECT_FALSE(overlapped);
}

TEST(Thread_Pool, ThrowOnPoolThreadReachesTheCaller)
{
    Thread_Pool pool(2);
    // A range large enough that it cannot finish before the failure stops the handing out.
    const int64_t count = 5000000;
    std::atomic<bool> pool_thread_failed{false};
    std::atomic<int64_t> done{0};
    auto job = [&](const Iteration& it) {
        // exchange lets only the first job on a pool thread throw; later ones run normally.
        if (it.thread_id != 0 && !pool_thread_failed.exchange(true))
            throw std::runtime_error("failed on a pool thread");
        // Worker 0 holds back until the pool thread has failed, so that the failure happens mid-run.
        if (it.thread_id == 0) wait_for(pool_thread_failed);
        done++;
    };
    try {
        pool.run(count, job);
        FAIL() << "run reported success";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "failed on a pool thread");
    }
    // Handing out stops once a job failed, well before the end of the range.
    EXPECT_LT(done.load(), count / 2);

    // The pool stays usable.
    std::atomic<int> again{0};
    pool.run(100, [&](const Iteration&) { again++; });
    EXPECT_EQ(again.load(), 100);
}

TEST(Thread_Pool, ThrowOnCallingThreadStopsTheRun)
{
    Thread_Pool pool(1);
    std::vector<int64_t> done;
    EXPECT_THROW(pool.run(10,
                          [&](const Iteration& it) {
                              // A pool of one runs in order, so indices 0 to 2 finish and nothing
                              // after index 3 runs.
                              if (it.index == 3) throw Exception_Abort();
                              done.push_back(it.index);
                          }),
                 Exception_Abort);
    EXPECT_EQ(done, (std::vector<int64_t>{0, 1, 2}));
}

TEST(Thread_Pool, NestedRunFailsInsteadOfHanging)
{
    for (int64_t workers : {1, 3}) {
        Thread_Pool pool(workers);
        try {
            // Every job runs the same pool again. With one worker the jobs run on the caller, with
            // three on pool threads as well, and both must fail.
            pool.run(8, [&](const Iteration&) { pool.run(2, [](const Iteration&) {}); });
            FAIL() << "nested run returned";
        } catch (const Exception_Assert& e) {
            EXPECT_STREQ(e.what(), "a job must not run the thread pool it runs on");
        }
        // A job may run another pool.
        Thread_Pool other(2);
        std::atomic<int> inner{0};
        // Four jobs that each run three jobs on the other pool make 12.
        pool.run(4, [&](const Iteration&) { other.run(3, [&](const Iteration&) { inner++; }); });
        EXPECT_EQ(inner.load(), 12);
    }
}

TEST(Thread_Pool, RefusesZeroThreads)
{
    try {
        Thread_Pool pool(0);
        FAIL();
    } catch (const Exception_Assert& e) {
        // The condition text names the rule that failed.
        EXPECT_EQ(e.condition(), "thread_count > 0");
    }
}

TEST(Iteration_Range, SharesCoverTheRangeWithTheRemainderLast)
{
    struct Case {
        int64_t total, iterations;
    };
    // The cases include more shares than items (7 over 8) and a zero total. Each share is total /
    // iterations long, and the last one takes the remainder.
    for (const Case c : {Case{10, 3}, Case{7, 8}, Case{1000, 7}, Case{0, 4}, Case{5, 1}}) {
        int64_t expected_begin = 0;
        for (int64_t i = 0; i < c.iterations; ++i) {
            const auto [begin, end] = iteration_range(Iteration{i, c.iterations, 0, 1}, c.total);
            EXPECT_EQ(begin, expected_begin) << c.total << "/" << c.iterations << " index " << i;
            // For example 10 over 3 gives shares of 3, 3 and 4.
            EXPECT_EQ(end - begin, i == c.iterations - 1 ? c.total - begin : c.total / c.iterations);
            expected_begin = end;
        }
        EXPECT_EQ(expected_begin, c.total);
    }
    EXPECT_EQ(iteration_range(Iteration{1, 3, 0, 1}, 10), (std::pair<int64_t, int64_t>{3, 6}));
    EXPECT_EQ(iteration_range(Iteration{2, 3, 0, 1}, 10), (std::pair<int64_t, int64_t>{6, 10}));
    // 7 over 8: every share but the last is empty, and the last covers all seven.
    EXPECT_EQ(iteration_range(Iteration{7, 8, 0, 1}, 7), (std::pair<int64_t, int64_t>{0, 7}));
    try {
        // An index equal to the share count is out of range.
        iteration_range(Iteration{3, 3, 0, 1}, 10);
        FAIL();
    } catch (const Exception_Assert& e) {
        EXPECT_EQ(e.condition(), "index < iterations");
    }
}

} // namespace
} // namespace kv
