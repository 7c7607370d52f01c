/*
 * Pairs pitched 2-D buffers as host and device halves. Width, height and host pitch are read from
 * the host half, while each half reports its own pitch. Upload and download first require both
 * halves to have the same width and height. They then hand the device half's copy_from or copy_to
 * the host pointer, width, height and pitch, so the device half reads the host rows at the host's
 * own row spacing.
 */
#include "util/memory_2d.h"

#include <utility>

#include "util/assert.h"

namespace kv {

void Memory_2d_Cpu::copy_from(const void* src, std::int64_t, std::int64_t, std::int64_t)
{
    // This is the case a pair built with this buffer as both halves produces: upload and download
    // pass the buffer's own pointer, so there is nothing to move.
    if (data() == src) {
        return;
    }
    ASSERT_INCOMPLETE;
}

void Memory_2d_Cpu::copy_to(void* dst, std::int64_t, std::int64_t, std::int64_t)
{
    if (data() == dst) {
        return;
    }
    ASSERT_INCOMPLETE;
}

Mapped_Memory_2d::Mapped_Memory_2d(std::shared_ptr<Memory_2d> cpu, std::shared_ptr<Memory_2d> device)
    : _mem_cpu(std::move(cpu)), _mem_device(std::move(device))
{}

std::uint8_t* Mapped_Memory_2d::cpu_data()
{
    return _mem_cpu->data();
}

std::uint8_t* Mapped_Memory_2d::device_data()
{
    return _mem_device->data();
}

std::int64_t Mapped_Memory_2d::width()
{
    return _mem_cpu->width();
}

std::int64_t Mapped_Memory_2d::height()
{
    return _mem_cpu->height();
}

std::int64_t Mapped_Memory_2d::cpu_pitch()
{
    return _mem_cpu->pitch();
}

std::int64_t Mapped_Memory_2d::device_pitch()
{
    return _mem_device->pitch();
}

void Mapped_Memory_2d::upload()
{
    ASSERT(_mem_cpu->width() == _mem_device->width(), "mapped memory only supports same sized memory chunks");
    ASSERT(_mem_cpu->height() == _mem_device->height(),
           "mapped memory only supports same sized memory chunks");
    _mem_device->copy_from(_mem_cpu->data(), _mem_cpu->width(), _mem_cpu->height(), _mem_cpu->pitch());
}

void Mapped_Memory_2d::download()
{
    ASSERT(_mem_cpu->width() == _mem_device->width(), "mapped memory only supports same sized memory chunks");
    ASSERT(_mem_cpu->height() == _mem_device->height(),
           "mapped memory only supports same sized memory chunks");
    _mem_device->copy_to(_mem_cpu->data(), _mem_cpu->width(), _mem_cpu->height(), _mem_cpu->pitch());
}

} // namespace kv
