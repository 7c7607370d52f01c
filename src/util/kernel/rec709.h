#pragma once
// The Rec. 709 transfer curve in single precision. Kernels that linearise colour before a blur and
// encode it afterwards call these, so both directions stay one definition. Encoded values up to
// 0.081 are divided by 4.5, larger ones go through the power branch ((v + 0.099) / 1.099)^e with e
// the float nearest to 1 / 0.45; the inverse multiplies values below 0.018 by 4.5 and takes
// 1.099 v^0.45f - 0.099 above. No clamping: values outside 0 .. 1 follow the same branches, a NaN
// takes the power branch and stays NaN, +inf stays +inf and huge values overflow to +inf.
//
// The power is this library's own, not the platform's: the float nearest to the exact power (the
// base and exponent being the floats above), so results are the same bits on every platform and
// processor. It is computed in double precision and rounded once; the few values whose double
// result lies too close to half-way between two floats are settled by an exact (double-double) path.
// The array forms run vectorised on the best instruction set the processor has and give the same
// bits as the single-value forms.

#include <cstddef>

#include "util/kernel/code_path.h"

namespace kv {

// Exponent of the linearising branch: the float nearest to 1 / 0.45.
inline constexpr float rec709_linear_exponent = 2.2222223f;
// Exponent of the encoding branch.
inline constexpr float rec709_encode_exponent = 0.45f;

// Encoded value to linear light.
float rec709_to_linear(float v);
// Linear light to encoded value.
float rec709_from_linear(float v);

// The same over `n` values in place.
void rec709_to_linear(float* values, std::size_t n);
void rec709_from_linear(float* values, std::size_t n);

// The same on a chosen code path (tests and benchmarks); false, with nothing changed, when the
// processor cannot run it.
bool rec709_to_linear(Code_Path path, float* values, std::size_t n);
bool rec709_from_linear(Code_Path path, float* values, std::size_t n);

// x^y rounded once to the nearest float for the two exponents above: the exact path that the fast
// one falls back on (exposed for tests).
float rec709_exact_power(float x, float y);

} // namespace kv
