// Checks that the runtime works on this machine: a parallel-for over every hardware thread.
#include "base/system_dependencies.h"
#include "util/thread_pool.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

int main()
{
    try {
        // The argument -1 is passed to cpu_count as it stands, and the pool gets that many
        // workers.
        const int64_t workers = kv::cpu_count(-1);
        const int64_t count = 1000000;
        kv::Thread_Pool pool(workers);
        std::atomic<int64_t> sum{0};
        // One counter per worker, indexed by thread_id, which must stay below `workers`.
        std::vector<std::atomic<int64_t>> per_worker(static_cast<size_t>(workers));
        pool.run(count, [&](const kv::Iteration& it) {
            // Relaxed order is enough: the totals are read only after run returns.
            sum.fetch_add(it.index, std::memory_order_relaxed);
            per_worker[static_cast<size_t>(it.thread_id)].fetch_add(1, std::memory_order_relaxed);
        });
        int64_t busy = 0;
        for (const auto& n : per_worker)
            busy += n.load() > 0 ? 1 : 0;
        // The indices 0..count-1 sum to count(count-1)/2 = 499,999,500,000 for a million, well
        // within int64_t.
        const int64_t expected = count * (count - 1) / 2;
        const bool ok = sum.load() == expected;
        std::printf("kv-smoke: %lld indices on %lld workers (%lld took work), sum %lld: %s\n",
                    static_cast<long long>(count), static_cast<long long>(workers),
                    static_cast<long long>(busy), static_cast<long long>(sum.load()), ok ? "ok" : "WRONG");
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        // A failure to create the pool or to run it is reported and gives exit status 1.
        std::printf("kv-smoke: failed: %s\n", e.what());
        return 1;
    }
}
