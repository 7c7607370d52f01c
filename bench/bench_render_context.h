#pragma once
// A Render_Context for benchmarks: its own thread pool of a chosen size and plain heap buffers with
// 128-byte aligned rows. No host, no abort, no timing.

#include "util/memory_2d.h"
#include "util/render_context.h"
#include "util/thread_pool.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace kv::bench {

class Bench_Memory_2d : public Memory_2d_Cpu {
public:
    Bench_Memory_2d(int64_t width, int64_t height)
        : width_(width), height_(height), pitch_((width + 127) / 128 * 128)
    {}
    ~Bench_Memory_2d() override { std::free(data_); }

    std::uint8_t* data() override
    {
        if (data_ == nullptr && pitch_ * height_ > 0) {
            data_ =
                static_cast<std::uint8_t*>(std::aligned_alloc(128, static_cast<size_t>(pitch_ * height_)));
            if (data_ == nullptr) throw std::bad_alloc();
        }
        return data_;
    }
    int64_t width() override { return width_; }
    int64_t height() override { return height_; }
    int64_t pitch() override { return pitch_; }

private:
    int64_t width_;
    int64_t height_;
    int64_t pitch_;
    std::uint8_t* data_ = nullptr;
};

inline Render_Context bench_render_context(std::shared_ptr<Thread_Pool> pool)
{
    Render_Context rc;
    rc.render_pipeline = [] { return KV_Render_Pipeline_Cpu; };
    rc.create_memory_2d = [](int64_t width_bytes, int64_t rows) {
        auto buffer = std::make_shared<Bench_Memory_2d>(width_bytes, rows);
        return std::make_shared<Mapped_Memory_2d>(buffer, buffer);
    };
    rc.check_abort = [] {};
    rc.thread_count = [pool](int64_t requested) {
        return requested > 0 && requested < pool->thread_count() ? requested : pool->thread_count();
    };
    rc.run_iterations = [pool](int64_t count, std::function<void(const Iteration&)> job) {
        pool->run(count, std::move(job));
    };
    rc.timing_mark = [](std::string) {};
    rc.scope_timer = [](std::string, int64_t) { return std::shared_ptr<Timing_Table::Scope_Timer>(); };
    rc.scope_section = [](std::string) { return std::shared_ptr<Timing_Table::Scope_Section>(); };
    return rc;
}

} // namespace kv::bench
