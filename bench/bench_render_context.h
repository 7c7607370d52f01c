#pragma once
// A Render_Context for benchmarks: its own thread pool of a chosen size and plain heap buffers with
// 128-byte aligned rows, recycled from render to render. No host, no abort, no timing.

#include "util/memory.h"
#include "util/memory_2d.h"
#include "util/render_context.h"
#include "util/thread_pool.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <new>

namespace kv::bench {

// Freed blocks are kept for the next request of the same size, as a host's image-memory cache keeps
// them, so that renders after the first are timed on memory that is already mapped (the first touch of
// fresh pages is the operating system's cost, and a large one in a virtual machine).
class Bench_Block_Cache {
public:
    std::uint8_t* take(size_t bytes)
    {
        std::lock_guard lock(mutex_);
        auto it = free_.find(bytes);
        if (it != free_.end()) {
            std::uint8_t* block = it->second;
            free_.erase(it);
            return block;
        }
        auto* block = static_cast<std::uint8_t*>(std::aligned_alloc(128, (bytes + 127) / 128 * 128));
        if (block == nullptr) throw std::bad_alloc();
        return block;
    }
    void give(std::uint8_t* block, size_t bytes)
    {
        std::lock_guard lock(mutex_);
        free_.emplace(bytes, block);
    }
    ~Bench_Block_Cache()
    {
        for (auto& [bytes, block] : free_)
            std::free(block);
    }

private:
    std::mutex mutex_;
    std::multimap<size_t, std::uint8_t*> free_;
};

inline Bench_Block_Cache& bench_block_cache()
{
    static Bench_Block_Cache cache;
    return cache;
}

class Bench_Memory_2d : public Memory_2d_Cpu {
public:
    Bench_Memory_2d(int64_t width, int64_t height)
        : width_(width), height_(height), pitch_((width + 127) / 128 * 128)
    {}
    ~Bench_Memory_2d() override
    {
        if (data_ != nullptr) bench_block_cache().give(data_, static_cast<size_t>(pitch_ * height_));
    }

    std::uint8_t* data() override
    {
        if (data_ == nullptr && pitch_ * height_ > 0) {
            data_ = bench_block_cache().take(static_cast<size_t>(pitch_ * height_));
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

class Bench_Memory : public Memory_Cpu {
public:
    explicit Bench_Memory(int64_t size) : size_(size) {}
    ~Bench_Memory() override
    {
        if (data_ != nullptr) bench_block_cache().give(data_, static_cast<size_t>(size_));
    }

    std::uint8_t* data() override
    {
        if (data_ == nullptr && size_ > 0) data_ = bench_block_cache().take(static_cast<size_t>(size_));
        return data_;
    }
    int64_t size() override { return size_; }

private:
    int64_t size_;
    std::uint8_t* data_ = nullptr;
};

inline Render_Context bench_render_context(std::shared_ptr<Thread_Pool> pool)
{
    Render_Context rc;
    rc.render_pipeline = [] { return KV_Render_Pipeline_Cpu; };
    rc.create_memory = [](int64_t bytes) {
        auto buffer = std::make_shared<Bench_Memory>(bytes);
        return std::make_shared<Mapped_Memory>(buffer, buffer);
    };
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
