#pragma once
// How the channels of an untyped image are stored; tells the pixel-type translation which typed
// render to call.

#include <cstdint>

namespace kv {

struct Pixel_Format {
    uint32_t storage = 0;                       // 1 = interleaved channels (every host image), 0 = no image
    int64_t color_channel_count = -1;           // colour channels including alpha, 1 to 4
    int64_t extra_channel_count = -1;           // channels after the colour channels, 0 to 4
    int64_t channel_size = -1;                  // bytes per channel
    int64_t full_size = -1;                     // bytes per pixel
    int64_t p0 = -1, p1 = -1, p2 = -1, p3 = -1; // positions of the colour channels (R, G, B, A)

    // "No image".
    Pixel_Format() = default;
    // Stores the values, then checks them; throws Exception_Assert on a broken rule.
    Pixel_Format(uint32_t storage, int64_t color_channel_count, int64_t extra_channel_count,
                 int64_t channel_size, int64_t full_size, int64_t p0, int64_t p1, int64_t p2, int64_t p3);

    bool operator==(const Pixel_Format&) const = default;
};

// An interleaved RGBA host image with channels of channel_size bytes (1, 2 or 4).
Pixel_Format pixel_format_rgba(int64_t channel_size);

} // namespace kv
