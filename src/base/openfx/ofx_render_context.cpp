/*
 * Builds the OpenFX render context for one action. Scratch memory is allocated through the effect,
 * the host's abort flag is polled and turned into an exception, parallel loops run on one thread
 * pool shared by the whole library, and timing goes into the caller's table. The pool is sized
 * once, at the first use, from the host's CPU count. Later size queries answer that fixed size,
 * not the host's current count.
 */
#include "base/openfx/ofx_render_context.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "base/host_recognition.h"
#include "base/openfx/ofx_memory.h"
#include "base/system_dependencies.h"
#include "ofxs_image_effect.h"
#include "ofxs_multi_thread.h"
#include "util/assert.h"
#include "util/log.h"

namespace kv {

std::int64_t clamp_thread_count(std::int64_t reported, std::int64_t hardware)
{
    // The upper bound is never below max_threads_per_hardware_thread, because max(hardware, 1)
    // lifts a zero or negative count to 1. Example: with 8 hardware threads, a reported 64 becomes
    // 32 and a reported 0 becomes 1.
    return std::clamp<std::int64_t>(reported, 1,
                                    max_threads_per_hardware_thread * std::max<std::int64_t>(hardware, 1));
}

std::int64_t host_thread_count()
{
    const std::int64_t hardware = cpu_count(-1);
    // Under DaVinci Resolve the hardware count replaces the host's answer.
    const std::int64_t reported =
        host_is_resolve() ? hardware : static_cast<std::int64_t>(OFX::MultiThread::getNumCPUs());
    return clamp_thread_count(reported, hardware);
}

Thread_Pool& library_thread_pool()
{
    // A function-local static is built on the first call, even from several threads at once, and
    // is never rebuilt afterwards.
    static Thread_Pool pool(host_thread_count());
    return pool;
}

Render_Context make_render_context_ofx(OFX::ImageEffect* effect, Timing_Table* table)
{
    ASSERT(effect != nullptr && table != nullptr);
    Render_Context rc;
    rc.render_pipeline = [] { return KV_Render_Pipeline_Cpu; };
    rc.map_memory = [](std::shared_ptr<Memory_Cpu> buffer) {
        return std::make_shared<Mapped_Memory>(buffer, buffer);
    };
    rc.create_memory = [effect](std::int64_t bytes) {
        auto buffer = std::make_shared<Memory_Cpu_OFX_Lazy>(bytes, effect);
        return std::make_shared<Mapped_Memory>(buffer, buffer);
    };
    rc.map_memory_2d = [](std::shared_ptr<Memory_2d_Cpu> buffer) {
        return std::make_shared<Mapped_Memory_2d>(buffer, buffer);
    };
    rc.create_memory_2d = [effect](std::int64_t width_bytes, std::int64_t rows) {
        auto buffer = std::make_shared<Memory_2d_Cpu_OFX_Lazy>(width_bytes, rows, effect);
        return std::make_shared<Mapped_Memory_2d>(buffer, buffer);
    };
    rc.check_abort = [effect] {
        // Throwing lets a running kernel unwind at its next check instead of finishing the frame.
        if (effect->abort()) {
            throw Exception_Abort();
        }
    };
    // The pool's size, not the host's current answer: per-worker scratch sized by it always covers
    // every worker of the pool that will run the jobs.
    rc.thread_count = [](std::int64_t requested) {
        const std::int64_t n = library_thread_pool().thread_count();
        // Example: with a pool of 8, a request of 3 gives 3, a request of 20 gives 8, and 0 or a
        // negative request gives 8.
        return requested > 0 ? std::min(n, requested) : n;
    };
    rc.run_iterations = [](std::int64_t count, std::function<void(const Iteration&)> job) {
        library_thread_pool().run(count, std::move(job));
    };
    rc.timing_mark = [table](std::string text) { table->mark(text); };
    rc.scope_timer = [table](std::string name, std::int64_t workload) {
        if (process_log().is_active()) {
            return table->start_scope(name + " (Cpu)", workload, nullptr, 0.0);
        }
        return table->start_scope("(Void)", 0, std::make_unique<Stop_Watch_Void>(), 0.0);
    };
    // Sections are not recorded: every call answers an empty pointer.
    rc.scope_section = [](std::string) { return std::shared_ptr<Timing_Table::Scope_Section>(); };
    return rc;
}

} // namespace kv
