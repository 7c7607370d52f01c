#pragma once
// The render context of an OpenFX action: scratch memory in the host's image memory, the host's
// abort query, and the library's one thread pool for the parallel-for. Plugin_OFX builds one per
// action; the effect instance and the timing table must outlive every copy that is used.

#include <cstdint>

#include "util/render_context.h"
#include "util/thread_pool.h"
#include "util/timing_table.h"

namespace OFX {
class ImageEffect;
} // namespace OFX

namespace kv {

// The eleven services bound to `effect` and `table`. Timing scopes carry their kernel's name
// (" (Cpu)" appended) while the process log is active, and are anonymous "(Void)" scopes with a
// zero dedicated time otherwise.
Render_Context make_render_context_ofx(OFX::ImageEffect* effect, Timing_Table* table);

// The library's thread pool, shared by all instances and all actions; created at the first use
// with host_thread_count() workers and never resized, so thread_count(0) - which answers its
// size - always covers every Iteration::thread_id. Joined when the library is unloaded.
Thread_Pool& library_thread_pool();

// Workers to create: the host's CPU count (the hardware thread count under DaVinci Resolve; 1 when
// the host cannot say), kept within 1 .. max_threads_per_hardware_thread * hardware threads.
std::int64_t host_thread_count();

inline constexpr std::int64_t max_threads_per_hardware_thread = 4;

// `reported` kept within 1 .. max_threads_per_hardware_thread * max(hardware, 1).
std::int64_t clamp_thread_count(std::int64_t reported, std::int64_t hardware);

} // namespace kv
