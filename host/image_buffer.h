#pragma once
// An RGBA image held by the host: 8-bit, 16-bit or float channels, any bounds, stored bottom-up
// (row bounds.y1 first in memory) or top-down (row bounds.y1 last, so that a plug-in sees negative row
// bytes), with optional padding at the end of each row.

#include <memory>
#include <string>
#include <vector>

#include "ofx_core.h"

namespace kv::host {

enum class Pixel_Depth { u8, u16, f32 };

// How far from the origin a render reaches, in pixels: a region beyond it (an infinite or absurd one) is
// cut there, so images meant to be rendered whole lie within it.
constexpr int render_coordinate_limit = 1 << 20;

// The OpenFX depth string of `depth`, and back (false for anything else).
const char* depth_string(Pixel_Depth depth);
bool depth_from_string(const std::string& s, Pixel_Depth& depth);
int channel_bytes(Pixel_Depth depth);

struct Image_Buffer {
    Pixel_Depth depth = Pixel_Depth::f32;
    OfxRectI bounds{0, 0, 0, 0};
    int row_bytes = 0;     // bytes from one row to the next in memory, padding included
    bool top_down = false; // rows stored from the top (bounds.y2 - 1) down
    std::string premultiplication = "OfxImageAlphaPremultiplied";
    double pixel_aspect = 1.0;
    int guard = 0; // bytes of storage before the first row and after the last, part of no pixel
    std::vector<unsigned char> storage;

    // A zeroed image; `padding` extra bytes end every row, `guard` bytes lie before and after the rows.
    static std::shared_ptr<Image_Buffer> make(Pixel_Depth depth, OfxRectI bounds, int padding = 0,
                                              bool top_down = false, int guard = 0);
    // An image of that depth and those bounds that holds no pixels yet: what a clip is known to give
    // before its pixels are read. No plug-in is handed it (a fetch fails), and nothing reads it.
    static std::shared_ptr<Image_Buffer> without_pixels(Pixel_Depth depth, OfxRectI bounds);

    // Whether its storage holds every pixel of its bounds (an image of no pixels holds them all).
    bool has_pixels() const;

    int width() const { return bounds.x2 - bounds.x1; }
    int height() const { return bounds.y2 - bounds.y1; }
    int pixel_bytes() const { return 4 * channel_bytes(depth); }
    bool contains(int x, int y) const
    {
        return x >= bounds.x1 && x < bounds.x2 && y >= bounds.y1 && y < bounds.y2;
    }
    unsigned char* data() { return storage.data(); }
    // What a plug-in is handed: the address of pixel (bounds.x1, bounds.y1), and the signed distance in
    // bytes from a row to the one above it.
    // An image without pixels hands out the start of its (empty) storage.
    unsigned char* origin();
    const unsigned char* origin() const;
    int signed_row_bytes() const { return top_down ? -row_bytes : row_bytes; }
    unsigned char* pixel(int x, int y);
    const unsigned char* pixel(int x, int y) const;

    // Channel c of pixel (x, y) as a value where white is 1; writes round and clamp integer depths,
    // where NaN and infinite values store as 0 (the effects count them as 0).
    float get(int x, int y, int c) const;
    void set(int x, int y, int c, float value);
};

// A copy of `image` in another depth, stored in the same row order.
std::shared_ptr<Image_Buffer> convert(const Image_Buffer& image, Pixel_Depth depth);

// The values of `image` that `depth` cannot hold and convert() clips: beyond 0 .. 1 by more than half
// a step of an integer depth (none in float). NaN and infinities are not counted: every depth reads
// them as 0.
struct Clipped_Values {
    long long above = 0, below = 0;
    float highest = 0, lowest = 0;
};
Clipped_Values clipped_values(const Image_Buffer& image, Pixel_Depth depth);
// A copy of `image` with its rows stored in the given order, each followed by `padding` bytes.
std::shared_ptr<Image_Buffer> stored(const Image_Buffer& image, bool top_down, int padding = 0);
// A copy of `image` resampled to render scale (sx, sy) by averaging the covered pixels, a NaN or infinite
// value counting as 0; scale 1 copies.
std::shared_ptr<Image_Buffer> rescale(const Image_Buffer& image, double sx, double sy);

} // namespace kv::host
