#pragma once
// Clip regions for the region-of-definition and region-of-interest actions, in the host's canonical
// coordinates rounded outward to whole numbers (minimum down, maximum up), so that a record covers
// every pixel of the region it stands for. Note the order: both x bounds first, then both y bounds.

#include <cstdint>

namespace kv {

struct Layer_Region {
    std::int64_t x_min = 0;
    std::int64_t x_max = 0;
    std::int64_t y_min = 0;
    std::int64_t y_max = 0;
    float scale_x = 1.0f;
    float scale_y = 1.0f;
    float pixel_aspect = 1.0f;
};

struct Region_Bounds {
    std::int64_t x_min = 0;
    std::int64_t x_max = 0;
    std::int64_t y_min = 0;
    std::int64_t y_max = 0;
};

} // namespace kv
