/*
 * Checks whether an untyped image's pixels are aligned for a channel size, and copies pixels row
 * by row between two images of the same size and format.
 */
#include "util/pixel/layer.h"

#include <cstring>

#include "util/assert.h"

namespace kv {

namespace {

bool aligned_to(const Layer_Description& d, std::int64_t alignment)
{
    if (d.data == nullptr || alignment <= 1) return true;
    // The stride is checked too, since row j starts at data + j * stride. With 4-byte channels a
    // stride of -4100 keeps every row aligned, since -4100 % 4 == 0, but -4102 leaves a remainder
    // of -2.
    return reinterpret_cast<std::uintptr_t>(d.data) % static_cast<std::uintptr_t>(alignment) == 0 &&
           d.stride % alignment == 0;
}

} // namespace

bool rows_aligned(const Layer_Description& d)
{
    return aligned_to(d, d.pixel_format.channel_size);
}

void copy_pixels(const Layer_Description& from, const Layer_Description& to)
{
    ASSERT(from.width == to.width && from.height == to.height && from.pixel_format == to.pixel_format,
           "copying pixels between images of different sizes or formats");
    if (from.empty() || to.empty()) return;
    // Only the pixel bytes of each row are copied: a 10-pixel row of 4-byte pixels moves 40 bytes.
    // Each side steps by its own stride, negative strides included.
    const auto bytes = static_cast<std::size_t>(from.width * from.pixel_format.full_size);
    const auto* in = static_cast<const unsigned char*>(from.data);
    auto* out = static_cast<unsigned char*>(to.data);
    for (std::int64_t j = 0; j < from.height; ++j)
        std::memcpy(out + j * to.stride, in + j * from.stride, bytes);
}

void assert_aligned_for(const Layer_Description& d, std::int64_t alignment)
{
    ASSERT(aligned_to(d, alignment), "a typed view over pixels not aligned to " << alignment << " bytes");
}

} // namespace kv
