#pragma once
// A Render_Context for tests, with no host behind it:
//   - its own Thread_Pool of `workers` workers (the calling thread is worker 0), so a test picks the
//     worker count: thread_count(0) answers `workers`, thread_count(n > 0) min(n, workers);
//   - create_memory / create_memory_2d give lazily taken heap buffers (support/test_memory.h: not
//     zeroed, 2-D pitch rounded up to 128 bytes), counted in memory_stats();
//   - an abort switch: set_abort(true) makes every later check_abort throw Exception_Abort;
//     abort_after_checks(n) restarts the count, lets n checks pass and throws from the (n + 1)-th
//     on; abort_checks() counts the checks made so far;
//   - a memory limit: set_memory_limit(bytes) makes taking memory throw std::bad_alloc once the
//     live bytes would exceed it, as a host short of image memory does (below 0: no limit);
//   - its own Timing_Table: scope_timer opens "<name> (Cpu)" scopes in timing().
//
// Usage:
//   kv::test::Test_Render_Context rc(4);
//   Kernel_Copy<In, Out, Cpu_Pixel> kernel;
//   kernel.in = ...;
//   kernel.run(rc.context());      // or kernel.run(rc): it converts
//
// Contexts handed out stay valid while any copy of them lives (they share the state), but destroy
// them on the test's thread, never on a pool worker.

#include <cstdint>
#include <memory>

#include "support/test_memory.h"
#include "util/render_context.h"
#include "util/timing_table.h"

namespace kv::test {

class Test_Render_Context {
public:
    explicit Test_Render_Context(std::int64_t workers = 1);

    Render_Context context() const;
    operator Render_Context() const { return context(); }

    std::int64_t workers() const;

    void set_abort(bool abort);
    void abort_after_checks(std::int64_t checks);
    std::int64_t abort_checks() const;

    void set_memory_limit(std::int64_t bytes);

    Timing_Table& timing();
    const Test_Memory_Stats& memory_stats() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace kv::test
