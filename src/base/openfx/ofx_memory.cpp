#include "base/openfx/ofx_memory.h"

#include <limits>
#include <new>

#include "base/host_recognition.h"
#include "base/system_dependencies.h"
#include "ofxs_image_effect.h"
#include "ofxs_image_memory.h"
#include "util/assert.h"

namespace kv {

namespace {

// Allocates and locks `bytes` of host image memory into `memory`; returns the locked pointer.
std::uint8_t* take_host_memory(std::int64_t bytes, OFX::ImageEffect* effect,
                               std::unique_ptr<OFX::ImageMemory>& memory)
{
    // DaVinci Resolve wants image memory that belongs to no instance.
    OFX::ImageEffect* owner = host_is_resolve() ? nullptr : effect;
    auto block = std::make_unique<OFX::ImageMemory>(static_cast<std::size_t>(bytes), owner);
    auto* data = static_cast<std::uint8_t*>(block->lock());
    if (data == nullptr) {
        throw std::bad_alloc();
    }
    memory = std::move(block);
    return data;
}

// Unlocks and frees; a failing host call must not escape a destructor (it would end the host).
void give_back_host_memory(std::unique_ptr<OFX::ImageMemory>& memory) noexcept
{
    if (!memory) {
        return;
    }
    try {
        memory->unlock();
    } catch (...) {}
    memory.reset();
}

// The byte count of rows * pitch, or bad_alloc when it cannot be represented.
std::int64_t checked_bytes(std::int64_t pitch, std::int64_t rows)
{
    if (pitch > 0 && rows > std::numeric_limits<std::int64_t>::max() / pitch) {
        throw std::bad_alloc();
    }
    return pitch * rows;
}

std::int64_t aligned(std::int64_t width)
{
    const std::int64_t alignment = memory_alignment();
    if (width > std::numeric_limits<std::int64_t>::max() - alignment) {
        throw std::bad_alloc();
    }
    return (width + alignment - 1) / alignment * alignment;
}

} // namespace

Memory_Cpu_OFX_Lazy::Memory_Cpu_OFX_Lazy(std::int64_t size, OFX::ImageEffect* effect)
    : size_(size), effect_(effect)
{
    ASSERT(size >= 0);
}

Memory_Cpu_OFX_Lazy::~Memory_Cpu_OFX_Lazy()
{
    give_back_host_memory(memory_);
}

std::uint8_t* Memory_Cpu_OFX_Lazy::data()
{
    if (data_ == nullptr && size_ > 0) {
        data_ = take_host_memory(size_, effect_, memory_);
    }
    return data_;
}

Memory_2d_Cpu_OFX_Lazy::Memory_2d_Cpu_OFX_Lazy(std::int64_t width, std::int64_t height,
                                               OFX::ImageEffect* effect)
    : width_(width), height_(height), pitch_(0), effect_(effect)
{
    ASSERT(width >= 0 && height >= 0);
    pitch_ = aligned(width);
}

Memory_2d_Cpu_OFX_Lazy::~Memory_2d_Cpu_OFX_Lazy()
{
    give_back_host_memory(memory_);
}

std::uint8_t* Memory_2d_Cpu_OFX_Lazy::data()
{
    if (data_ == nullptr) {
        const std::int64_t bytes = checked_bytes(pitch_, height_);
        if (bytes > 0) {
            data_ = take_host_memory(bytes, effect_, memory_);
        }
    }
    return data_;
}

} // namespace kv
