/*
 * Copies bytes between host buffers, and between the two halves of a host/device pair. Memory_Cpu
 * checks the count against its own size and then uses memcpy. Mapped_Memory keeps both halves
 * through shared pointers and reports the host half's size. Its upload and download go through the
 * device half's copy_from and copy_to, so the device type decides how the bytes move.
 */
#include "util/memory.h"

#include <cstring>
#include <utility>

#include "util/assert.h"

namespace kv {

void Memory_Cpu::copy_from(const void* src, std::int64_t size)
{
    ASSERT(size >= 0);
    // This test comes before the size check, so a pair with one object as both halves returns here
    // whatever count it passes.
    if (data() == src) {
        return;
    }
    // Never write past the end of the buffer.
    ASSERT(size <= this->size(), "copy of " << size << " bytes into a buffer of " << this->size());
    if (size > 0) {
        std::memcpy(data(), src, static_cast<std::size_t>(size));
    }
}

void Memory_Cpu::copy_to(void* dst, std::int64_t size)
{
    ASSERT(size >= 0);
    if (data() == dst) {
        return;
    }
    ASSERT(size <= this->size(), "copy of " << size << " bytes out of a buffer of " << this->size());
    if (size > 0) {
        std::memcpy(dst, data(), static_cast<std::size_t>(size));
    }
}

Mapped_Memory::Mapped_Memory(std::shared_ptr<Memory> cpu, std::shared_ptr<Memory> device)
    : _mem_cpu(std::move(cpu)), _mem_device(std::move(device))
{}

std::uint8_t* Mapped_Memory::cpu_data()
{
    return _mem_cpu->data();
}

std::uint8_t* Mapped_Memory::device_data()
{
    return _mem_device->data();
}

std::int64_t Mapped_Memory::size()
{
    return _mem_cpu->size();
}

void Mapped_Memory::upload()
{
    ASSERT(_mem_cpu->size() == _mem_device->size(), "mapped memory only supports same sized memory chunks");
    _mem_device->copy_from(_mem_cpu->data(), _mem_cpu->size());
}

void Mapped_Memory::download()
{
    ASSERT(_mem_cpu->size() == _mem_device->size(), "mapped memory only supports same sized memory chunks");
    _mem_device->copy_to(_mem_cpu->data(), _mem_cpu->size());
}

} // namespace kv
