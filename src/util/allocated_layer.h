#pragma once
// Owned scratch layers on 2-D buffers from the render context. The pixels are taken when the data
// pointer is first read (building the view with layer()), and freed with the last owner of `memory`.
//
//   auto temp = allocate_layer_like<Pixel_Rgba_F32>(render_context, in.image.in);
//   Layer<Pixel_Rgba_F32> view = temp->layer();   // stride = the 128-byte aligned pitch, top-down

#include <cstdint>
#include <memory>

#include "util/memory_2d.h"
#include "util/pixel/layer.h"
#include "util/render_context.h"

namespace kv {

template <class P>
struct Allocated_Layer {
    std::shared_ptr<Mapped_Memory_2d> memory;
    bool premultiplied = false;
    std::int64_t x = 0;
    std::int64_t y = 0;
    float pixel_aspect = 1.0f;
    float scale_x = 1.0f;
    float scale_y = 1.0f;

    // Keeps the geometry and asks the context for width * sizeof(P) bytes by height rows; no pixel
    // memory is taken yet. A negative size fails in the memory's constructor.
    Allocated_Layer(Render_Context render_context, std::int64_t width, std::int64_t height,
                    bool premultiplied, std::int64_t x, std::int64_t y, float pixel_aspect, float scale_x,
                    float scale_y)
        : premultiplied(premultiplied),
          x(x),
          y(y),
          pixel_aspect(pixel_aspect),
          scale_x(scale_x),
          scale_y(scale_y)
    {
        memory = render_context.create_memory_2d(width * static_cast<std::int64_t>(sizeof(P)), height);
    }

    // The view; the first call takes the memory. An empty buffer gives a null data pointer.
    Layer<P> layer() const
    {
        Layer<P> view;
        view.data = reinterpret_cast<P*>(memory->device_data());
        view.stride = memory->device_pitch();
        view.set_dim(memory->width() / static_cast<std::int64_t>(sizeof(P)), memory->height());
        copy_placement(view, *this);
        return view;
    }
};

template <class P>
std::unique_ptr<Allocated_Layer<P>> allocate_layer(const Render_Context& render_context, std::int64_t width,
                                                   std::int64_t height, bool premultiplied, std::int64_t x,
                                                   std::int64_t y, float pixel_aspect, float scale_x,
                                                   float scale_y)
{
    return std::make_unique<Allocated_Layer<P>>(render_context, width, height, premultiplied, x, y,
                                                pixel_aspect, scale_x, scale_y);
}

// A layer of pixel type Q with the geometry of `like` (whose pixel type may differ).
template <class Q, class P>
std::unique_ptr<Allocated_Layer<Q>> allocate_layer_like(const Render_Context& render_context,
                                                        const Layer<P>& like)
{
    return std::make_unique<Allocated_Layer<Q>>(render_context, like.width(), like.height(),
                                                like.premultiplied, like.x, like.y, like.pixel_aspect,
                                                like.scale_x, like.scale_y);
}

} // namespace kv
