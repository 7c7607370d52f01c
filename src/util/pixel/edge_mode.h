#pragma once
// The per-axis rule for reading a layer outside its extent.

#include <cstdint>

namespace kv {

enum class Edge_Mode : uint32_t {
    clamp = 0,    // the nearest border pixel
    mirror = 1,   // reflected at the edge, the edge pixel repeated (period twice the size)
    repeat = 2,   // wrapped around (period the size)
    constant = 3, // a constant colour the kernel supplies; no index to read
};

// The index inside 0 .. n - 1 that a read at i gives under mode. Indices inside are returned
// unchanged; under constant an outside index is returned unchanged too: the caller tests for it, as
// it must when n <= 0 (there is no pixel to read then).
constexpr int64_t edge_index(int64_t i, int64_t n, Edge_Mode mode)
{
    if ((i >= 0 && i < n) || n <= 0) return i;
    switch (mode) {
        case Edge_Mode::clamp: return i < 0 ? 0 : n - 1;
        case Edge_Mode::mirror: {
            const int64_t a = i < 0 ? -(i + 1) : i; // -(i + 1), not -i - 1: i may be INT64_MIN
            const int64_t q = a / n;
            const int64_t m = a % n;
            return (q % 2 == 0) ? m : n - 1 - m;
        }
        case Edge_Mode::repeat: return ((i % n) + n) % n;
        case Edge_Mode::constant: break;
    }
    return i;
}

} // namespace kv
