#pragma once
// Rendered plates often hold a stray NaN or infinite pixel. The blur keeps running sums along each
// row, which can never subtract such a value back out, so one bad value would spoil everything to
// its right: every value the effect reads from a clip goes through here first, and a value that is
// not finite counts as 0. Integer channels are always finite and pass unchanged.

#include <cmath>
#include <type_traits>

namespace kv {

template <class T>
T finite_or_zero(T v)
{
    if constexpr (std::is_floating_point_v<T>) {
        return std::isfinite(v) ? v : T(0);
    } else {
        return v;
    }
}

// The pixel with each channel passed through finite_or_zero.
template <class P>
P finite_pixel(const P& p)
{
    P out = p;
    if constexpr (std::is_floating_point_v<typename P::value_type>) {
        for (int k = 0; k < P::channel_count; ++k)
            out.channel(k) = finite_or_zero(p.channel(k));
    }
    return out;
}

} // namespace kv
