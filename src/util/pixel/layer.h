#pragma once
// Typed and untyped views of one image. A view owns nothing; host images are stored bottom-up, so
// their views have a negative stride and row 0 is the host's last row in memory.
//
// A typed view reads and writes whole pixels through P*, so every pixel it covers must lie at an
// address aligned for P's channel type: the data pointer and the stride are multiples of the channel
// size. The OpenFX contract lets a host hand over rows of any byte length (and a first pixel at any
// address); an untyped description of such an image is made fit for typed views by the binding,
// which copies its pixels into aligned memory (rows_aligned, copy_pixels), and layer_from_description
// refuses it with an assertion rather than read through a misaligned pointer.

#include "util/pixel/pixel_format.h"

#include <cstdint>

namespace kv {

// Width and height of a layer in pixels.
struct Layer_Dim {
    int64_t width = 0;
    int64_t height = 0;
    bool operator==(const Layer_Dim&) const = default;
};

// Typed view of one image: pixel (i, j) lies at data + j * stride + i * sizeof(P) bytes, and is the
// global pixel (x + i, y + j), y growing downwards. Filled field by field; read the size through
// width(), height() and dim().
template <class P>
struct Layer {
    using pixel_type = P;

    P* data = nullptr;  // first pixel of the top row
    int64_t stride = 0; // bytes from one row to the next downwards; negative for host images
    int64_t width_ = 0; // pixel counts; read through width() and height()
    int64_t height_ = 0;
    int64_t x = 0; // global position of the top-left pixel
    int64_t y = 0;
    float scale_x = 1.0f; // render scale (1 at full resolution)
    float scale_y = 1.0f;
    float pixel_aspect = 1.0f;
    bool premultiplied = false;

    int64_t width() const { return width_; }
    int64_t height() const { return height_; }
    Layer_Dim dim() const { return {width_, height_}; }
    bool empty() const { return data == nullptr || width_ <= 0 || height_ <= 0; }
    void set_dim(int64_t width, int64_t height)
    {
        width_ = width;
        height_ = height;
    }

    P* row(int64_t j) const { return reinterpret_cast<P*>(reinterpret_cast<char*>(data) + j * stride); }
    P& at(int64_t i, int64_t j) const { return row(j)[i]; }
};

// Untyped description of one clip image as fetched from the host. The default is "no image".
struct Layer_Description {
    int64_t width = 0;
    int64_t height = 0;
    int64_t x = 0;
    int64_t y = 0;
    float scale_x = 1.0f;
    float scale_y = 1.0f;
    float pixel_aspect = 1.0f;
    bool premultiplied = false;
    void* data = nullptr; // top row
    int64_t stride = 0;   // bytes, negative for host images
    Pixel_Format pixel_format;
    bool empty() const { return data == nullptr || width <= 0 || height <= 0; } // as Layer::empty
};

// The same content, handed out through a shared pointer whose deleter keeps the host image alive.
struct Layer_Typeless : Layer_Description {};

// Whether every pixel of `d` lies at an address aligned for its channels (see the top of this file).
// True for a description without an image or with channels of one byte.
bool rows_aligned(const Layer_Description& d);

// Copies the pixels of `from` into `to`, which has the same size and pixel format, row by row as
// bytes (the padding after each row untouched): defined whatever the alignment of either.
void copy_pixels(const Layer_Description& from, const Layer_Description& to);

// Throws Exception_Assert unless every pixel of `d` lies at an address that is a multiple of
// `alignment` bytes.
void assert_aligned_for(const Layer_Description& d, std::int64_t alignment);

// Copies the placement of an image (global position, render scale, pixel aspect, premultiplied flag)
// between any two records that name these fields alike: Layer, Layer_Description, test images' options.
template <class To, class From>
void copy_placement(To& to, const From& from)
{
    to.x = from.x;
    to.y = from.y;
    to.scale_x = from.scale_x;
    to.scale_y = from.scale_y;
    to.pixel_aspect = from.pixel_aspect;
    to.premultiplied = from.premultiplied;
}

// The typed view of a description, field by field, once the pixel type P has been chosen.
template <class P>
Layer<P> layer_from_description(const Layer_Description& d)
{
    assert_aligned_for(d, alignof(P));
    Layer<P> layer;
    layer.data = static_cast<P*>(d.data);
    layer.stride = d.stride;
    layer.width_ = d.width;
    layer.height_ = d.height;
    copy_placement(layer, d);
    return layer;
}

} // namespace kv
