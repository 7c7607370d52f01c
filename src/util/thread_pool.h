#pragma once
// A fixed pool of worker threads running one parallel-for at a time. The calling thread works as
// worker 0; indices are handed out one at a time to whichever worker asks next.

#include "util/thread_iteration.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kv {

class Thread_Pool {
public:
    using Job = std::function<void(const Iteration&)>;

    explicit Thread_Pool(int64_t thread_count);
    ~Thread_Pool();
    Thread_Pool(const Thread_Pool&) = delete;
    Thread_Pool& operator=(const Thread_Pool&) = delete;

    // Runs job once for every index 0 .. count - 1 and returns when all have returned. Concurrent
    // callers take turns. If a job throws (on any worker), no further index is handed out and the
    // first exception is rethrown here once every worker has finished. A job must not call run on
    // the pool it runs on: that fails with Exception_Assert instead of deadlocking.
    void run(int64_t count, Job job);

    int64_t thread_count() const { return thread_count_; }

private:
    struct Worker {
        int64_t index = 0;
        Thread_Pool* pool = nullptr;
        bool start = false;
        bool done = true;
    };

    void run_worker(Worker& worker);
    void worker_loop(Worker& worker);
    void wait();

    std::mutex workers_mutex_;
    std::condition_variable start_condition_;
    std::mutex finished_mutex_;
    std::condition_variable finished_condition_;
    std::mutex index_mutex_;
    std::mutex run_mutex_;
    int64_t thread_count_ = 1;
    int64_t finished_ = 0;
    int64_t total_ = 0;
    int64_t next_ = 0;
    bool stop_ = false;
    Job job_;
    std::exception_ptr first_error_; // guarded by index_mutex_
    std::vector<std::thread> threads_;
    std::vector<std::unique_ptr<Worker>> workers_;
};

} // namespace kv
