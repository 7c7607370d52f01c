/*
 * Builds Render_Contexts whose callbacks capture one shared State holding the thread pool, the
 * timing table, the memory counters and the abort counters. Each context holds the State alive
 * through its lambdas, so it can outlive the Test_Render_Context. The control methods change that
 * same State, so they affect every context already handed out.
 */
#include "support/test_render_context.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <string>
#include <utility>

#include "util/assert.h"
#include "util/thread_pool.h"

namespace kv::test {

struct Test_Render_Context::State {
    explicit State(std::int64_t workers) : pool(workers) {}

    Thread_Pool pool;
    Timing_Table table;
    std::shared_ptr<Test_Memory_Stats> stats = std::make_shared<Test_Memory_Stats>();
    // Every check_abort call increments this, whether or not it throws.
    std::atomic<std::int64_t> checks{0};
    // Checks allowed before every further check aborts.
    std::atomic<std::int64_t> abort_after{std::numeric_limits<std::int64_t>::max()};
};

Test_Render_Context::Test_Render_Context(std::int64_t workers) : state_(std::make_shared<State>(workers)) {}

Render_Context Test_Render_Context::context() const
{
    // Copied into a local so the lambdas capture the shared_ptr by value and keep State alive,
    // instead of capturing this.
    std::shared_ptr<State> state = state_;
    Render_Context rc;
    rc.render_pipeline = [] { return KV_Render_Pipeline_Cpu; };
    rc.map_memory = [](std::shared_ptr<Memory_Cpu> buffer) {
        return std::make_shared<Mapped_Memory>(buffer, buffer);
    };
    rc.create_memory = [state](std::int64_t bytes) {
        auto buffer = std::make_shared<Heap_Memory>(bytes, state->stats);
        return std::make_shared<Mapped_Memory>(buffer, buffer);
    };
    rc.map_memory_2d = [](std::shared_ptr<Memory_2d_Cpu> buffer) {
        return std::make_shared<Mapped_Memory_2d>(buffer, buffer);
    };
    rc.create_memory_2d = [state](std::int64_t width_bytes, std::int64_t rows) {
        auto buffer = std::make_shared<Heap_Memory_2d>(width_bytes, rows, state->stats);
        return std::make_shared<Mapped_Memory_2d>(buffer, buffer);
    };
    rc.check_abort = [state] {
        // fetch_add returns the count before this check. With abort_after 2, the first and second
        // checks pass and the third throws; with abort_after 0, every check throws.
        if (state->checks.fetch_add(1) >= state->abort_after.load()) {
            throw Exception_Abort();
        }
    };
    rc.thread_count = [state](std::int64_t requested) {
        const std::int64_t n = state->pool.thread_count();
        // A request of 0 or below means all workers: with 4 workers, 2 gives 2, 8 gives 4 and 0
        // gives 4.
        return requested > 0 ? std::min(n, requested) : n;
    };
    rc.run_iterations = [state](std::int64_t count, std::function<void(const Iteration&)> job) {
        state->pool.run(count, std::move(job));
    };
    rc.timing_mark = [state](std::string text) { state->table.mark(text); };
    rc.scope_timer = [state](std::string name, std::int64_t workload) {
        return state->table.start_scope(name + " (Cpu)", workload, nullptr, 0.0);
    };
    // Sections are not recorded: an empty shared_ptr is returned.
    rc.scope_section = [](std::string) { return std::shared_ptr<Timing_Table::Scope_Section>(); };
    return rc;
}

std::int64_t Test_Render_Context::workers() const
{
    return state_->pool.thread_count();
}

void Test_Render_Context::set_abort(bool abort)
{
    state_->abort_after = abort ? 0 : std::numeric_limits<std::int64_t>::max();
}

void Test_Render_Context::abort_after_checks(std::int64_t checks)
{
    // The count restarts before the new limit is set, so the allowed checks are counted from this
    // call on.
    state_->checks = 0;
    state_->abort_after = checks;
}

std::int64_t Test_Render_Context::abort_checks() const
{
    return state_->checks.load();
}

void Test_Render_Context::set_memory_limit(std::int64_t bytes)
{
    state_->stats->limit_bytes = bytes;
}

Timing_Table& Test_Render_Context::timing()
{
    return state_->table;
}

const Test_Memory_Stats& Test_Render_Context::memory_stats() const
{
    return *state_->stats;
}

} // namespace kv::test
