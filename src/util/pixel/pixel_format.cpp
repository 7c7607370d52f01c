/*
 * Builds pixel format descriptions and rejects inconsistent ones when they are constructed.
 */
#include "util/pixel/pixel_format.h"

#include "util/assert.h"

namespace kv {

Pixel_Format::Pixel_Format(uint32_t storage_, int64_t color_channel_count_, int64_t extra_channel_count_,
                           int64_t channel_size_, int64_t full_size_, int64_t p0_, int64_t p1_, int64_t p2_,
                           int64_t p3_)
    : storage(storage_),
      color_channel_count(color_channel_count_),
      extra_channel_count(extra_channel_count_),
      channel_size(channel_size_),
      full_size(full_size_),
      p0(p0_),
      p1(p1_),
      p2(p2_),
      p3(p3_)
{
    ASSERT(color_channel_count <= 4);
    ASSERT(extra_channel_count <= 4);

    // A position is required for each colour channel present; the positions of absent channels are
    // not checked.
    ASSERT(color_channel_count >= 1 && p0 >= 0);
    ASSERT(color_channel_count >= 2 ? p1 >= 0 : true);
    ASSERT(color_channel_count >= 3 ? p2 >= 0 : true);
    ASSERT(color_channel_count >= 4 ? p3 >= 0 : true);
    // Padding after the channels is allowed, but they may not exceed the pixel:
    // pixel_format_rgba(2) gives (4 + 0) * 2 = 8 bytes against a full size of 8.
    ASSERT((color_channel_count + extra_channel_count) * channel_size <= full_size);
}

Pixel_Format pixel_format_rgba(int64_t channel_size)
{
    return Pixel_Format(1, 4, 0, channel_size, 4 * channel_size, 0, 1, 2, 3);
}

} // namespace kv
