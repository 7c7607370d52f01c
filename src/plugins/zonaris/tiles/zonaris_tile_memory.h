#pragma once
// Per-worker scratch of the depth blur: six pitched buffers, three of them over the padded tile
// (89 bytes per pixel) and three over the tile itself (24 bytes per pixel): the tile's margins only
// carry the pixels that spread into it and the depth levels under their irises. Each buffer is host
// image memory from the render context, taken at the first data access (the blur touches all of them
// before its tile jobs start, so a shortage shows there as std::bad_alloc and not inside a job). A
// worker reuses its set for every tile it renders; the set is sized for the largest tile of the grid.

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
    // Over the tile.
    std::unique_ptr<Buffer_2d<Pixel_Rgba_F32>> color; // composited colour
    std::unique_ptr<Buffer_2d<float>> mix;            // highlight mix factor
    std::unique_ptr<Buffer_2d<float>> coverage;       // coverage - 1
    // Over the padded tile.
    std::unique_ptr<Buffer_2d<std::uint8_t>> level; // depth level, then minimum level
    std::unique_ptr<Buffer_2d<Main_Node>> nodes;    // one node per pixel; Min_Nodes and a row of
                                                    // scratch for the minimum stages before
    std::unique_ptr<Buffer_2d<Main_Node*>> heads;   // list heads, one per pixel
};

// Scratch bytes per pixel and worker: of the padded tile, and of the tile itself.
inline constexpr std::int64_t zonaris_padded_bytes_per_pixel =
    sizeof(std::uint8_t) + sizeof(Main_Node) + sizeof(Main_Node*);
inline constexpr std::int64_t zonaris_tile_bytes_per_pixel =
    sizeof(Pixel_Rgba_F32) + sizeof(float) + sizeof(float);
static_assert(zonaris_padded_bytes_per_pixel == 89 && zonaris_tile_bytes_per_pixel == 24);

// The scratch of one worker for a tile of tw x th pixels with margins mx, my (before the buffers'
// rows are padded to their pitch).
inline std::int64_t zonaris_scratch_bytes(std::int64_t tw, std::int64_t th, std::int64_t mx, std::int64_t my)
{
    return (tw + 2 * mx) * (th + 2 * my) * zonaris_padded_bytes_per_pixel +
           tw * th * zonaris_tile_bytes_per_pixel;
}

} // namespace kv
