#pragma once
// Byte buffers and host/device buffer pairs. Every buffer is used through std::shared_ptr and never
// copied; the render context hands pairs of them to kernels.

#include <cstdint>
#include <memory>

namespace kv {

// A block of bytes somewhere (host memory, CPU memory, ...).
class Memory {
public:
    Memory() = default;
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;
    virtual ~Memory() = default;

    virtual std::uint8_t* data() = 0;
    virtual std::int64_t size() = 0;
    // Fills the buffer from src; the buffer's own pointer copies nothing.
    virtual void copy_from(const void* src, std::int64_t size) = 0;
    // Copies the buffer out to dst; the buffer's own pointer copies nothing.
    virtual void copy_to(void* dst, std::int64_t size) = 0;
};

// A buffer in CPU-addressable memory: the copies are plain memcpy; data() and size() are the
// subclass's.
class Memory_Cpu : public Memory {
public:
    void copy_from(const void* src, std::int64_t size) override;
    void copy_to(void* dst, std::int64_t size) override;
};

// A host-side buffer and its device-side twin. On the CPU pipeline both halves are one object, so
// upload and download find equal pointers and copy nothing.
class Mapped_Memory {
public:
    Mapped_Memory(std::shared_ptr<Memory> cpu, std::shared_ptr<Memory> device);
    Mapped_Memory(const Mapped_Memory&) = delete;
    Mapped_Memory& operator=(const Mapped_Memory&) = delete;
    virtual ~Mapped_Memory() = default;

    virtual std::uint8_t* cpu_data();
    virtual std::uint8_t* device_data();
    virtual std::int64_t size();
    virtual void upload();
    virtual void download();

protected:
    std::shared_ptr<Memory> _mem_cpu;
    std::shared_ptr<Memory> _mem_device;
};

} // namespace kv
