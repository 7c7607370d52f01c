/*
 * Stores an image in one byte vector with a guard margin before and after its rows, a row stride
 * that may include padding, and rows in bottom-up or top-down order; pixel() maps coordinates
 * through all three. get and set convert channels to and from float, quantising the integer
 * depths, and copying, depth conversion, relayout and box-filter rescaling are built on them.
 * clipped_values counts the values that storing at an integer depth would clamp.
 */
#include "image_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "ofx_image_effect.h"

namespace kv::host {

const char* depth_string(Pixel_Depth depth)
{
    switch (depth) {
        case Pixel_Depth::u8: return kOfxBitDepthByte;
        case Pixel_Depth::u16: return kOfxBitDepthShort;
        case Pixel_Depth::f32: return kOfxBitDepthFloat;
    }
    // Reached only for a value outside the three enumerators.
    return kOfxBitDepthNone;
}

// On an unrecognised string this returns false and leaves `depth` as it was.
bool depth_from_string(const std::string& s, Pixel_Depth& depth)
{
    if (s == kOfxBitDepthByte)
        depth = Pixel_Depth::u8;
    else if (s == kOfxBitDepthShort)
        depth = Pixel_Depth::u16;
    else if (s == kOfxBitDepthFloat)
        depth = Pixel_Depth::f32;
    else
        return false;
    return true;
}

int channel_bytes(Pixel_Depth depth)
{
    return depth == Pixel_Depth::u8 ? 1 : depth == Pixel_Depth::u16 ? 2 : 4;
}

std::shared_ptr<Image_Buffer> Image_Buffer::make(Pixel_Depth depth, OfxRectI bounds, int padding,
                                                 bool top_down, int guard)
{
    // Bounds with equal edges are accepted and give an empty image; only inverted bounds or
    // negative padding or guard are refused.
    if (bounds.x2 < bounds.x1 || bounds.y2 < bounds.y1 || padding < 0 || guard < 0)
        throw std::invalid_argument("bad image bounds");
    auto image = std::make_shared<Image_Buffer>();
    image->depth = depth;
    image->bounds = bounds;
    image->top_down = top_down;
    // Computed in long long so that a very wide image cannot overflow int before the 1 << 30
    // check.
    const long long row = static_cast<long long>(image->width()) * image->pixel_bytes() + padding;
    if (row > (1LL << 30)) throw std::invalid_argument("image rows too long");
    image->row_bytes = static_cast<int>(row);
    image->guard = guard;
    // Zero-filled: every row with its padding, plus `guard` bytes before the first row and after
    // the last.
    image->storage.assign(static_cast<size_t>(row) * static_cast<size_t>(image->height()) + 2 * size_t(guard),
                          0);
    return image;
}

// No storage and no row stride: this describes an image's depth and bounds only.
std::shared_ptr<Image_Buffer> Image_Buffer::without_pixels(Pixel_Depth depth, OfxRectI bounds)
{
    if (bounds.x2 < bounds.x1 || bounds.y2 < bounds.y1) throw std::invalid_argument("bad image bounds");
    auto image = std::make_shared<Image_Buffer>();
    image->depth = depth;
    image->bounds = bounds;
    return image;
}

bool Image_Buffer::has_pixels() const
{
    // An empty image needs no bytes, so it counts as having them. Otherwise the stride must hold a
    // full row of pixels, and the storage must cover every row plus both guards.
    if (width() <= 0 || height() <= 0) return true;
    const long long rows = static_cast<long long>(row_bytes) * height();
    return row_bytes >= static_cast<long long>(width()) * pixel_bytes() &&
           static_cast<long long>(storage.size()) >= rows + 2LL * guard;
}

unsigned char* Image_Buffer::pixel(int x, int y)
{
    // Top-down stores the highest row first. With y1=0 and y2=4, y=3 is stored row 0 when top-down
    // and row 3 otherwise.
    const int row = top_down ? bounds.y2 - 1 - y : y - bounds.y1;
    return storage.data() + guard + static_cast<std::ptrdiff_t>(row) * row_bytes +
           static_cast<std::ptrdiff_t>(x - bounds.x1) * pixel_bytes();
}

const unsigned char* Image_Buffer::pixel(int x, int y) const
{
    return const_cast<Image_Buffer*>(this)->pixel(x, y);
}

unsigned char* Image_Buffer::origin()
{
    // In a top-down image this points at the last stored row. An empty image gets the first byte
    // after the front guard.
    return width() > 0 && height() > 0 ? pixel(bounds.x1, bounds.y1) : storage.data() + guard;
}

const unsigned char* Image_Buffer::origin() const
{
    return const_cast<Image_Buffer*>(this)->origin();
}

float Image_Buffer::get(int x, int y, int c) const
{
    const unsigned char* p = pixel(x, y);
    switch (depth) {
        case Pixel_Depth::u8: return p[c] / 255.0f;
        case Pixel_Depth::u16: {
            uint16_t v;
            std::memcpy(&v, p + 2 * c, 2);
            return v / 65535.0f;
        }
        case Pixel_Depth::f32: {
            float v;
            std::memcpy(&v, p + 4 * c, 4);
            return v;
        }
    }
    return 0;
}

void Image_Buffer::set(int x, int y, int c, float value)
{
    unsigned char* p = pixel(x, y);
    // Rounds half up, then clamps to white. At u8, 0.5 gives floor(128.0), which is 128.
    auto quantise = [&](float white) {
        // Negatives store as 0, and so do NaN and infinities, which the effects count as 0.
        if (!(value > 0) || !std::isfinite(value)) return 0.0f;
        return std::min(white, std::floor(value * white + 0.5f));
    };
    switch (depth) {
        case Pixel_Depth::u8: p[c] = static_cast<unsigned char>(quantise(255.0f)); break;
        case Pixel_Depth::u16: {
            const auto v = static_cast<uint16_t>(quantise(65535.0f));
            std::memcpy(p + 2 * c, &v, 2);
            break;
        }
        // Floats are stored unchanged, NaN and infinities included.
        case Pixel_Depth::f32: std::memcpy(p + 4 * c, &value, 4); break;
    }
}

namespace {

// Every pixel goes through get and set, so converting to an integer depth quantises and clamps the
// values.
std::shared_ptr<Image_Buffer> copy(const Image_Buffer& image, Pixel_Depth depth, bool top_down, int padding)
{
    auto out = Image_Buffer::make(depth, image.bounds, padding, top_down);
    out->premultiplication = image.premultiplication;
    out->pixel_aspect = image.pixel_aspect;
    for (int y = image.bounds.y1; y < image.bounds.y2; ++y)
        for (int x = image.bounds.x1; x < image.bounds.x2; ++x)
            for (int c = 0; c < 4; ++c)
                out->set(x, y, c, image.get(x, y, c));
    return out;
}

} // namespace

std::shared_ptr<Image_Buffer> convert(const Image_Buffer& image, Pixel_Depth depth)
{
    // Keeps the row order and drops any padding.
    return copy(image, depth, image.top_down, 0);
}

Clipped_Values clipped_values(const Image_Buffer& image, Pixel_Depth depth)
{
    Clipped_Values clipped;
    if (depth == Pixel_Depth::f32) return clipped;
    const float white = depth == Pixel_Depth::u8 ? 255.0f : 65535.0f;
    // For u8, v >= 1 + 0.5/255 gives v*255 + 0.5 >= 256, which set() clamps to 255. Values between
    // 1 and that threshold round to 255 anyway, so they are not counted.
    const float top = 1.0f + 0.5f / white, bottom = -0.5f / white; // where set() leaves the range
    for (int y = image.bounds.y1; y < image.bounds.y2; ++y)
        for (int x = image.bounds.x1; x < image.bounds.x2; ++x)
            for (int c = 0; c < 4; ++c) {
                const float v = image.get(x, y, c);
                // Non-finite values are left out of both counts.
                if (!std::isfinite(v)) continue;
                if (v >= top) {
                    // The first value counted sets the extreme; each later one can only widen it.
                    clipped.highest = ++clipped.above == 1 ? v : std::max(clipped.highest, v);
                } else if (v <= bottom) {
                    clipped.lowest = ++clipped.below == 1 ? v : std::min(clipped.lowest, v);
                }
            }
    return clipped;
}

std::shared_ptr<Image_Buffer> stored(const Image_Buffer& image, bool top_down, int padding)
{
    return copy(image, image.depth, top_down, padding);
}

std::shared_ptr<Image_Buffer> rescale(const Image_Buffer& image, double sx, double sy)
{
    if (!(sx > 0) || !(sy > 0)) throw std::invalid_argument("render scale must be positive");
    // A scale of exactly 1 gives a plain copy at the same depth, without padding.
    if (sx == 1.0 && sy == 1.0) return convert(image, image.depth);
    const OfxRectI b = image.bounds;
    // Floor and ceil keep a partly covered pixel. Bounds 0..5 at scale 0.5 become 0..3, because
    // ceil(2.5) is 3.
    const OfxRectI nb{static_cast<int>(std::floor(b.x1 * sx)), static_cast<int>(std::floor(b.y1 * sy)),
                      static_cast<int>(std::ceil(b.x2 * sx)), static_cast<int>(std::ceil(b.y2 * sy))};
    auto out = Image_Buffer::make(image.depth, nb, 0, image.top_down);
    out->premultiplication = image.premultiplication;
    out->pixel_aspect = image.pixel_aspect;
    for (int y = nb.y1; y < nb.y2; ++y) {
        // Output row y averages source rows floor(y/sy) up to ceil((y+1)/sy), at least one row,
        // clipped to the bounds. At sy=0.5 and y=2 that is rows 4..6, cut to row 4 alone when y2
        // is 5.
        const int y0 = std::max(b.y1, static_cast<int>(std::floor(y / sy)));
        const int y1 = std::min(b.y2, std::max(y0 + 1, static_cast<int>(std::ceil((y + 1) / sy))));
        for (int x = nb.x1; x < nb.x2; ++x) {
            const int x0 = std::max(b.x1, static_cast<int>(std::floor(x / sx)));
            const int x1 = std::min(b.x2, std::max(x0 + 1, static_cast<int>(std::ceil((x + 1) / sx))));
            for (int c = 0; c < 4; ++c) {
                double sum = 0;
                int n = 0;
                // A NaN or infinite value counts as 0, as the effects count it: it would otherwise
                // poison the whole box.
                for (int yy = y0; yy < y1; ++yy)
                    for (int xx = x0; xx < x1; ++xx, ++n)
                        if (const float v = image.get(xx, yy, c); std::isfinite(v)) sum += v;
                // n also counts the skipped non-finite values, so they weigh as zeros in the mean.
                // n is 0 only when the box lies wholly outside the source bounds, which gives 0.
                out->set(x, y, c, n ? static_cast<float>(sum / n) : 0.0f);
            }
        }
    }
    return out;
}

} // namespace kv::host
