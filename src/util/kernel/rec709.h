#pragma once
// The Rec. 709 transfer curve in single precision. Kernels that linearise colour before a blur and
// encode it afterwards call these two, so both directions stay one definition. Encoded values up to
// 0.081 are divided by 4.5, larger ones go through the power branch ((v + 0.099) / 1.099)^(1 / 0.45);
// the inverse multiplies values below 0.018 by 4.5 and takes 1.099 v^0.45 - 0.099 above. No clamping:
// values outside 0 .. 1 follow the same branches.

#include <cmath>

namespace kv {

// Exponent of the linearising branch: the float nearest to 1 / 0.45.
inline constexpr float rec709_linear_exponent = 2.2222223f;

// Encoded value to linear light. A NaN takes the power branch and stays NaN.
inline float rec709_to_linear(float v)
{
    if (v <= 0.081f) return v / 4.5f;
    return std::pow((v + 0.099f) / 1.099f, rec709_linear_exponent);
}

// Linear light to encoded value.
inline float rec709_from_linear(float v)
{
    if (v < 0.018f) return 4.5f * v;
    return 1.099f * std::pow(v, 0.45f) - 0.099f;
}

} // namespace kv
