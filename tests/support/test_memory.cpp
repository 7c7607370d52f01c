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
    return (width + 127) / 128 * 128;
}

Heap_Memory::Heap_Memory(std::int64_t size, std::shared_ptr<Test_Memory_Stats> stats)
    : _size(size), _stats(std::move(stats))
{
    ASSERT(size >= 0);
    if (_stats) {
        ++_stats->created;
    }
}

Heap_Memory::~Heap_Memory()
{
    give_back(_data, _size, _stats.get());
}

std::uint8_t* Heap_Memory::data()
{
    if (_data == nullptr && _size > 0) {
        _data = take(_size, _stats.get());
    }
    return _data;
}

Heap_Memory_2d::Heap_Memory_2d(std::int64_t width, std::int64_t height,
                               std::shared_ptr<Test_Memory_Stats> stats)
    : _width(width), _height(height), _pitch(aligned_pitch(width)), _stats(std::move(stats))
{
    ASSERT(width >= 0 && height >= 0);
    if (_stats) {
        ++_stats->created;
    }
}

Heap_Memory_2d::~Heap_Memory_2d()
{
    give_back(_data, _pitch * _height, _stats.get());
}

std::uint8_t* Heap_Memory_2d::data()
{
    if (_data == nullptr && _pitch * _height > 0) {
        _data = take(_pitch * _height, _stats.get());
    }
    return _data;
}

} // namespace kv::test
