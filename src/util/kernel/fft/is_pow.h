#pragma once
// The size check of the frequency-domain kernels: a layer they transform is N + 2 pixels wide and M
// rows high, N and M powers of two.

#include <cstdint>

namespace kv {

// True for the sizes a frequency-domain layer may have: 1, 2, 4, 8, ... (not 0, not negative).
constexpr bool is_pow(int64_t n) noexcept
{
    return n > 0 && (n & (n - 1)) == 0;
}

} // namespace kv
