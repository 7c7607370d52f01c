#pragma once
// The rule for image values that are not numbers: a NaN, +inf or -inf channel read from an image
// contributes nothing, so it is taken as 0 where it is read, before any sum, product or transform.
// One such pixel in a rendered plate would otherwise spread through every sum it enters (a whole
// frame after a transform, the rest of a row after a running sum that can never subtract it back
// out). Integer channels always hold numbers and pass unchanged.

#include <cmath>
#include <type_traits>

namespace kv {

template <class T>
inline T finite_or_zero(T v)
{
    if constexpr (std::is_floating_point_v<T>) {
        return std::isfinite(v) ? v : T(0);
    } else {
        return v;
    }
}

// The pixel with every non-finite channel set to 0.
template <class P>
inline P finite_pixel(P p)
{
    if constexpr (std::is_floating_point_v<typename P::value_type>) {
        for (int c = 0; c < P::channel_count; ++c)
            p.channel(c) = finite_or_zero(p.channel(c));
    }
    return p;
}

} // namespace kv
