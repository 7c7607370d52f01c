/*
 * Implements the test heap buffers. Each buffer records its size at construction and allocates
 * only at its first data() call, through take. take enforces the shared limit, fills the bytes
 * with fresh_memory_byte and counts them. give_back frees the bytes and uncounts them in the
 * destructor. The 1-D and 2-D buffers share these helpers and the same optional Test_Memory_Stats.
 */
#include "support/test_memory.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "util/assert.h"

namespace kv::test {

namespace {

std::uint8_t* take(std::int64_t bytes, Test_Memory_Stats* stats)
{
    // The limit is checked against the unrounded byte count, the same count live_bytes tracks, so
    // a limit of 0 rejects any nonzero request.
    if (stats != nullptr && stats->limit_bytes >= 0 && stats->live_bytes + bytes > stats->limit_bytes) {
        throw std::bad_alloc();
    }
    // aligned_alloc needs a size that is a multiple of the alignment, so a 100-byte request takes
    // 128 bytes.
    const auto rounded = static_cast<std::size_t>(aligned_pitch(bytes));
    auto* data = static_cast<std::uint8_t*>(std::aligned_alloc(128, rounded));
    if (data == nullptr) {
        throw std::bad_alloc();
    }
    std::memset(data, fresh_memory_byte, rounded);
    if (stats != nullptr) {
        ++stats->taken;
        stats->live_bytes += bytes;
    }
    return data;
}

void give_back(std::uint8_t* data, std::int64_t bytes, Test_Memory_Stats* stats)
{
    if (data == nullptr) {
        return;
    }
    std::free(data);
    if (stats != nullptr) {
        stats->live_bytes -= bytes;
    }
}

} // namespace

std::int64_t aligned_pitch(std::int64_t width)
{
    // Integer rounding up: 1 to 128 give 128, 129 gives 256, and 0 stays 0.
    return (width + 127) / 128 * 128;
}

Heap_Memory::Heap_Memory(std::int64_t size, std::shared_ptr<Test_Memory_Stats> stats)
    : size_(size), stats_(std::move(stats))
{
    ASSERT(size >= 0);
    if (stats_) {
        ++stats_->created;
    }
}

Heap_Memory::~Heap_Memory()
{
    give_back(data_, size_, stats_.get());
}

std::uint8_t* Heap_Memory::data()
{
    if (data_ == nullptr && size_ > 0) {
        data_ = take(size_, stats_.get());
    }
    return data_;
}

Heap_Memory_2d::Heap_Memory_2d(std::int64_t width, std::int64_t height,
                               std::shared_ptr<Test_Memory_Stats> stats)
    : width_(width), height_(height), pitch_(aligned_pitch(width)), stats_(std::move(stats))
{
    ASSERT(width >= 0 && height >= 0);
    if (stats_) {
        ++stats_->created;
    }
}

Heap_Memory_2d::~Heap_Memory_2d()
{
    give_back(data_, pitch_ * height_, stats_.get());
}

std::uint8_t* Heap_Memory_2d::data()
{
    if (data_ == nullptr && pitch_ * height_ > 0) {
        data_ = take(pitch_ * height_, stats_.get());
    }
    return data_;
}

} // namespace kv::test
