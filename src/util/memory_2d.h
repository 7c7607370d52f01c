#pragma once
// Pitched 2-D byte buffers and host/device pairs of them. Rows of host-backed buffers start at
// multiples of memory_alignment() (128 bytes); the pitch is the byte distance between row starts.

#include <cstdint>
#include <memory>

namespace kv {

class Memory_2d {
public:
    Memory_2d() = default;
    Memory_2d(const Memory_2d&) = delete;
    Memory_2d& operator=(const Memory_2d&) = delete;
    virtual ~Memory_2d() = default;

    virtual std::uint8_t* data() = 0;  // first row
    virtual std::int64_t width() = 0;  // payload bytes per row
    virtual std::int64_t height() = 0; // rows
    virtual std::int64_t pitch() = 0;  // bytes between row starts
    virtual void copy_from(const void* src, std::int64_t width, std::int64_t height, std::int64_t pitch) = 0;
    virtual void copy_to(void* dst, std::int64_t width, std::int64_t height, std::int64_t pitch) = 0;
};

// A 2-D buffer in CPU-addressable memory. Only the self-copy of a mapped pair is supported: with
// one object as both halves there is never anything to move.
class Memory_2d_Cpu : public Memory_2d {
public:
    void copy_from(const void* src, std::int64_t width, std::int64_t height, std::int64_t pitch) override;
    void copy_to(void* dst, std::int64_t width, std::int64_t height, std::int64_t pitch) override;
};

class Mapped_Memory_2d {
public:
    Mapped_Memory_2d(std::shared_ptr<Memory_2d> cpu, std::shared_ptr<Memory_2d> device);
    Mapped_Memory_2d(const Mapped_Memory_2d&) = delete;
    Mapped_Memory_2d& operator=(const Mapped_Memory_2d&) = delete;
    virtual ~Mapped_Memory_2d() = default;

    virtual std::uint8_t* cpu_data();
    virtual std::uint8_t* device_data();
    virtual std::int64_t width();
    virtual std::int64_t height();
    virtual std::int64_t cpu_pitch();
    virtual std::int64_t device_pitch();
    virtual void upload();
    virtual void download();

protected:
    std::shared_ptr<Memory_2d> _mem_cpu;
    std::shared_ptr<Memory_2d> _mem_device;
};

} // namespace kv
