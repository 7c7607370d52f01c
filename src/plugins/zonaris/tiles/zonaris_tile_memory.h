#pragma once
// Per-worker scratch of the depth blur: six pitched buffers that cover one padded tile, 97 bytes
// per pixel. Each buffer is host image memory from the render context, taken at the first data
// access (the blur touches all of them before its tile jobs start, so a shortage shows there as
// std::bad_alloc and not inside a job). A worker reuses its set for every tile it renders; the set
// is sized for the largest padded tile of the grid.

#include <cstdint>
#include <memory>

#include "plugins/zonaris/tiles/zonaris_nodes.h"
#include "util/memory_2d.h"
#include "util/pixel/pixel.h"
#include "util/render_context.h"

namespace kv {

// One pitched buffer of width x height elements of T; owns its memory, never shared.
template <class T>
class Buffer_2d {
public:
    Buffer_2d(const Render_Context& render_context, std::int64_t width, std::int64_t height)
        : memory_(render_context.create_memory_2d(width * static_cast<std::int64_t>(sizeof(T)), height))
    {}
    Buffer_2d(const Buffer_2d&) = delete;
    Buffer_2d& operator=(const Buffer_2d&) = delete;

    // The first call takes the memory (std::bad_alloc when the host has none).
    std::uint8_t* data() const { return memory_->device_data(); }
    std::int64_t width_bytes() const { return memory_->width(); }
    std::int64_t height() const { return memory_->height(); }
    std::int64_t pitch() const { return memory_->device_pitch(); }

private:
    std::shared_ptr<Mapped_Memory_2d> memory_;
};

// The scratch set of one worker, indexed by Iteration::thread_id.
struct Zonaris_Memory_Chunk {
    std::unique_ptr<Buffer_2d<Pixel_Rgba_F32>> color; // composited colour of the inner pixels
    std::unique_ptr<Buffer_2d<float>> mix;            // highlight mix factor
    std::unique_ptr<Buffer_2d<float>> coverage;       // coverage - 1; row scratch of the minimum pass
    std::unique_ptr<Buffer_2d<std::uint8_t>> level;   // depth level, then minimum level
    std::unique_ptr<Buffer_2d<Main_Node>> nodes;      // one node per pixel
    std::unique_ptr<Buffer_2d<Main_Node*>> heads;     // list heads, one per pixel
};

// Scratch bytes per padded tile pixel and worker.
inline constexpr std::int64_t zonaris_bytes_per_pixel = sizeof(Pixel_Rgba_F32) + sizeof(float) +
                                                        sizeof(float) + sizeof(std::uint8_t) +
                                                        sizeof(Main_Node) + sizeof(Main_Node*);
static_assert(zonaris_bytes_per_pixel == 97);

} // namespace kv
