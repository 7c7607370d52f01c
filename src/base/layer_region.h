#pragma once
// Clip regions for the region-of-definition and region-of-interest actions, as the whole pixels of the
// clip at the action's render scale that cover its region (minimum down, maximum up): x is the host's
// canonical x times scale_x over pixel_aspect, y its canonical y times scale_y. A margin of whole
// pixels is then exact at every pixel aspect and render scale, which whole canonical units are not
// (one unit is five pixels at aspect 0.2). The binding turns an answer back into canonical coordinates;
// a bound left as it was given goes back exactly as the host gave it. Note the order: both x bounds
// first, then both y bounds.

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
