#pragma once
// Reads outside a layer, per axis, as kernels apply them: the arithmetic of each Edge_Mode lives in
// edge_index (util/pixel/edge_mode.h); this adds what a kernel needs on top of it so that no read
// can leave the layer: a "no pixel" answer, and a defined rule for mode values from outside.

#include <cmath>
#include <cstdint>

#include "util/pixel/edge_mode.h"

namespace kv {

// Index on 0 .. n - 1 that a read at position i of an axis of n pixels lands on, or -1 when it
// lands on no pixel: under `constant` (the kernel supplies the value, or nothing) and on an empty
// axis whatever the mode (there is nothing to clamp, mirror or wrap onto). Mode values are taken
// as stored in kernel parameters; one outside the four known rules clamps.
inline int64_t edge_source_index(uint32_t mode, int64_t i, int64_t n) noexcept
{
    if (i >= 0 && i < n) return i;
    if (n <= 0 || mode == static_cast<uint32_t>(Edge_Mode::constant)) return -1;
    const Edge_Mode rule =
        mode <= static_cast<uint32_t>(Edge_Mode::repeat) ? static_cast<Edge_Mode>(mode) : Edge_Mode::clamp;
    return edge_index(i, n, rule);
}

// Largest magnitude of a sample coordinate that is turned into an index: far beyond any image, yet
// differences of such indices fit an int64 and products of two of them are exact in a double.
inline constexpr double edge_coordinate_limit = 4503599627370496.0; // 2^52

// Floor of x as a 64-bit index when x is finite and within edge_coordinate_limit; false otherwise
// (NaN, infinities and absurdly distant positions count as outside and are never converted).
inline bool floor_index(double x, int64_t& index) noexcept
{
    if (!(std::fabs(x) <= edge_coordinate_limit)) return false;
    index = static_cast<int64_t>(std::floor(x));
    return true;
}

} // namespace kv
