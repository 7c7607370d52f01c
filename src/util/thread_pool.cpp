#include "util/thread_pool.h"

#include "util/assert.h"

#include <algorithm>

namespace kv {

namespace {

// The pools whose jobs the current thread is running (or whose run it is inside), as a chain of marks
// on the thread's stack. A run on one of them from here would wait for itself. The thread-local is a
// plain pointer on purpose: a thread_local with a destructor registers it under the loader's lock, and
// a worker that first touches it while its library is being unloaded (the unload joins the workers)
// would wait for that lock forever.
struct Pool_Mark;
thread_local const Pool_Mark* innermost_mark = nullptr;

struct Pool_Mark {
    explicit Pool_Mark(const Thread_Pool* marked) : pool(marked), outer(innermost_mark)
    {
        innermost_mark = this;
    }
    ~Pool_Mark() { innermost_mark = outer; }
    Pool_Mark(const Pool_Mark&) = delete;
    Pool_Mark& operator=(const Pool_Mark&) = delete;

    const Thread_Pool* pool;
    const Pool_Mark* outer;
};

bool on_this_thread(const Thread_Pool* pool)
{
    for (const Pool_Mark* mark = innermost_mark; mark != nullptr; mark = mark->outer) {
        if (mark->pool == pool) return true;
    }
    return false;
}

} // namespace

Thread_Pool::Thread_Pool(int64_t thread_count)
{
    ASSERT(thread_count > 0);
    thread_count_ = thread_count;
    workers_.reserve(static_cast<size_t>(thread_count));
    for (int64_t i = 0; i < thread_count; ++i) {
        auto worker = std::make_unique<Worker>();
        worker->index = i;
        worker->pool = this;
        workers_.push_back(std::move(worker));
    }
    std::lock_guard run_lock(run_mutex_);
    threads_.reserve(static_cast<size_t>(thread_count - 1));
    for (int64_t i = 1; i < thread_count; ++i) {
        Worker& worker = *workers_[static_cast<size_t>(i)];
        threads_.emplace_back([this, &worker] { worker_loop(worker); });
    }
}

Thread_Pool::~Thread_Pool()
{
    {
        std::lock_guard run_lock(run_mutex_);
        std::lock_guard lock(workers_mutex_);
        stop_ = true;
        for (auto& worker : workers_) {
            worker->start = true;
            worker->done = false;
        }
    }
    start_condition_.notify_all();
    for (auto& thread : threads_)
        thread.join();
}

void Thread_Pool::run(int64_t count, Job job)
{
    ASSERT(!on_this_thread(this), "a job must not run the thread pool it runs on");
    std::unique_lock run_lock(run_mutex_);
    const Pool_Mark mark(this);
    {
        std::lock_guard lock(index_mutex_);
        total_ = count;
        next_ = 0;
        first_error_ = nullptr;
    }
    job_ = std::move(job);
    {
        std::lock_guard lock(finished_mutex_);
        finished_ = 0;
    }
    {
        std::lock_guard lock(workers_mutex_);
        for (auto& worker : workers_) {
            worker->start = true;
            worker->done = false;
        }
    }
    start_condition_.notify_all();

    run_worker(*workers_[0]);
    wait();

    job_ = nullptr;
    std::exception_ptr error;
    {
        std::lock_guard lock(index_mutex_);
        error = first_error_;
        first_error_ = nullptr;
    }
    run_lock.unlock();
    if (error) std::rethrow_exception(error);
}

void Thread_Pool::run_worker(Worker& worker)
{
    for (;;) {
        int64_t i = 0;
        {
            std::lock_guard lock(index_mutex_);
            i = next_++;
            if (i >= total_) return;
        }
        const Iteration iteration{i, total_, worker.index, thread_count_};
        try {
            job_(iteration);
        } catch (...) {
            // Keep the first failure and hand out no further index: the run is lost anyway.
            std::lock_guard lock(index_mutex_);
            if (!first_error_) first_error_ = std::current_exception();
            next_ = std::max(next_, total_);
            return;
        }
    }
}

void Thread_Pool::worker_loop(Worker& worker)
{
    const Pool_Mark mark(this);
    for (;;) {
        {
            std::unique_lock lock(workers_mutex_);
            start_condition_.wait(lock, [&] { return worker.start && !worker.done; });
            if (stop_) return;
        }
        run_worker(worker); // catches every exception of the job
        {
            std::lock_guard lock(workers_mutex_);
            worker.done = true;
        }
        {
            std::lock_guard lock(finished_mutex_);
            ++finished_;
        }
        finished_condition_.notify_one();
    }
}

void Thread_Pool::wait()
{
    std::unique_lock lock(finished_mutex_);
    finished_condition_.wait(lock, [&] { return finished_ >= thread_count_ - 1; });
}

} // namespace kv
