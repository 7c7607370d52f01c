#pragma once
// Plain heap-backed buffers for tests, standing in for the host's image memory. Like host memory
// they are taken lazily (at the first data()), are not zeroed (new bytes are filled with 0xFF, which
// reads as NaN in float channels and as full in integer ones, so a kernel that reads scratch before
// writing it shows up), and 2-D rows are 128-byte aligned with the pitch rounded up to 128 bytes.
// A zero-byte buffer takes nothing and its data() is null.

#include <atomic>
#include <cstdint>
#include <memory>

#include "util/memory.h"
#include "util/memory_2d.h"

namespace kv::test {

// Counters shared by the buffers of one test render context.
struct Test_Memory_Stats {
    std::atomic<std::int64_t> created{0};    // buffers constructed
    std::atomic<std::int64_t> taken{0};      // buffers whose memory was allocated
    std::atomic<std::int64_t> live_bytes{0}; // bytes allocated and not yet freed
    // Taking memory throws std::bad_alloc once live_bytes would exceed this; below 0: no limit.
    std::atomic<std::int64_t> limit_bytes{-1};
};

// The byte value that fresh test memory holds.
inline constexpr std::uint8_t fresh_memory_byte = 0xFF;

class Heap_Memory : public Memory_Cpu {
public:
    // ASSERTs size >= 0. `stats` may be null.
    explicit Heap_Memory(std::int64_t size, std::shared_ptr<Test_Memory_Stats> stats = nullptr);
    ~Heap_Memory() override;
    std::uint8_t* data() override;
    std::int64_t size() override { return size_; }

private:
    std::int64_t size_;
    std::shared_ptr<Test_Memory_Stats> stats_;
    std::uint8_t* data_ = nullptr;
};

class Heap_Memory_2d : public Memory_2d_Cpu {
public:
    // ASSERTs width >= 0 && height >= 0. `stats` may be null.
    Heap_Memory_2d(std::int64_t width, std::int64_t height,
                   std::shared_ptr<Test_Memory_Stats> stats = nullptr);
    ~Heap_Memory_2d() override;
    std::uint8_t* data() override;
    std::int64_t width() override { return width_; }
    std::int64_t height() override { return height_; }
    std::int64_t pitch() override { return pitch_; }
    bool taken() const { return data_ != nullptr; }

private:
    std::int64_t width_;
    std::int64_t height_;
    std::int64_t pitch_;
    std::shared_ptr<Test_Memory_Stats> stats_;
    std::uint8_t* data_ = nullptr;
};

// width rounded up to the next multiple of 128 (0 stays 0).
std::int64_t aligned_pitch(std::int64_t width);

} // namespace kv::test
