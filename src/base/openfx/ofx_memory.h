#pragma once
// Scratch buffers in the host's image memory, taken at the first data() and given back (unlocked,
// then freed) when the last owner lets go. A zero-byte buffer never asks the host for anything and
// its data() is null. Under DaVinci Resolve the memory is requested without an effect instance.
// The first data() of a buffer must come from one thread; afterwards any thread may use the pointer.

#include <cstdint>
#include <memory>

#include "util/memory.h"
#include "util/memory_2d.h"

namespace OFX {
class ImageEffect;
class ImageMemory;
} // namespace OFX

namespace kv {

class Memory_Cpu_OFX_Lazy : public Memory_Cpu {
public:
    // ASSERTs size >= 0.
    Memory_Cpu_OFX_Lazy(std::int64_t size, OFX::ImageEffect* effect);
    ~Memory_Cpu_OFX_Lazy() override;

    // Throws std::bad_alloc when the host has no memory for it.
    std::uint8_t* data() override;
    std::int64_t size() override { return size_; }

private:
    std::int64_t size_;
    OFX::ImageEffect* effect_;
    std::unique_ptr<OFX::ImageMemory> memory_;
    std::uint8_t* data_ = nullptr;
};

class Memory_2d_Cpu_OFX_Lazy : public Memory_2d_Cpu {
public:
    // ASSERTs width >= 0 && height >= 0; the pitch is width rounded up to memory_alignment().
    Memory_2d_Cpu_OFX_Lazy(std::int64_t width, std::int64_t height, OFX::ImageEffect* effect);
    ~Memory_2d_Cpu_OFX_Lazy() override;

    // Takes pitch * height bytes; throws std::bad_alloc when the host has no memory for it.
    std::uint8_t* data() override;
    std::int64_t width() override { return width_; }
    std::int64_t height() override { return height_; }
    std::int64_t pitch() override { return pitch_; }

private:
    std::int64_t width_;
    std::int64_t height_;
    std::int64_t pitch_;
    OFX::ImageEffect* effect_;
    std::unique_ptr<OFX::ImageMemory> memory_;
    std::uint8_t* data_ = nullptr;
};

} // namespace kv
