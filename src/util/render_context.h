#pragma once
// The one handle through which effects, kernels and kernel bodies reach the host and the machine
// during an action: a plain record of eleven services, copied by value everywhere (every kernel run,
// every launch and every job gets its own copy). The OpenFX binding fills it per action
// (base/openfx/ofx_render_context.h); tests build their own (tests/support/test_render_context.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "util/memory.h"
#include "util/memory_2d.h"
#include "util/thread_iteration.h"
#include "util/timing_table.h"

namespace kv {

// Render pipelines a context can report; the CPU one is the only one produced.
enum KV_Render_Pipeline : int {
    KV_Render_Pipeline_Cpu = 0,
};

struct Render_Context {
    // 0, the CPU pipeline.
    std::function<KV_Render_Pipeline()> render_pipeline;
    // A pair with the given buffer as both halves.
    std::function<std::shared_ptr<Mapped_Memory>(std::shared_ptr<Memory_Cpu>)> map_memory;
    // A new buffer of `bytes` bytes, taken on first data access.
    std::function<std::shared_ptr<Mapped_Memory>(std::int64_t bytes)> create_memory;
    // A 2-D pair with the given buffer as both halves.
    std::function<std::shared_ptr<Mapped_Memory_2d>(std::shared_ptr<Memory_2d_Cpu>)> map_memory_2d;
    // A new 2-D buffer of `rows` rows of `width_bytes` bytes (pitch rounded up to 128 bytes), taken on
    // first data access.
    std::function<std::shared_ptr<Mapped_Memory_2d>(std::int64_t width_bytes, std::int64_t rows)>
        create_memory_2d;
    // Throws Exception_Abort when the host asks to stop.
    std::function<void()> check_abort;
    // Workers to plan for: min(workers, requested) when requested > 0, else the worker count. A job's
    // Iteration::thread_id is always below thread_count(0), so per-worker scratch sized by it fits.
    std::function<std::int64_t(std::int64_t requested)> thread_count;
    // Parallel-for over the indices 0 .. count - 1; returns when every index is done.
    std::function<void(std::int64_t count, std::function<void(const Iteration&)> job)> run_iterations;
    // Does nothing.
    std::function<void(std::string)> timing_mark;
    // Opens a timing scope; it closes when the last pointer to it is released. May be empty.
    std::function<std::shared_ptr<Timing_Table::Scope_Timer>(std::string name, std::int64_t workload)>
        scope_timer;
    // Returns an empty pointer.
    std::function<std::shared_ptr<Timing_Table::Scope_Section>(std::string)> scope_section;
};

} // namespace kv
