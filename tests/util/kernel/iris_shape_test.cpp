// The iris angle from the effects' degrees: within a turn, the product the effects have always formed,
// to the bit; beyond it, the same angle reduced exactly to within a turn; no direction for an angle
// that is not finite.

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "util/kernel/iris_shape.h"

namespace kv {
namespace {

std::uint64_t bits(double v)
{
    return std::bit_cast<std::uint64_t>(v);
}

TEST(Iris_Angle, WithinATurnIsTheProductAsBefore)
{
    for (const double degrees : {0.0, -0.0, 1e-300, 30.0, -45.5, 90.0, 280.0, 359.999, 360.0, -360.0})
        EXPECT_EQ(bits(iris_angle_radians(degrees)), bits(degrees * -std::numbers::pi / 180.0)) << degrees;
}

TEST(Iris_Angle, BeyondATurnIsReducedExactly)
{
    // The remainders by hand: 10^20 is 0 modulo 8 and 10 modulo 45, so 280 modulo 360; 2^60 is
    // 1 modulo 45 and 0 modulo 8, so 136; the largest double, 2^1024 - 2^971, is 128.
    const struct {
        double degrees, within_a_turn;
    } cases[] = {
        {1e20, 280.0},  {-1e20, -280.0}, {1e300, 0.0},     {-1e300, -0.0},  {720.0, 0.0},
        {-725.5, -5.5}, {0x1p60, 136.0}, {DBL_MAX, 128.0}, {3600.25, 0.25},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bits(iris_angle_radians(c.degrees)), bits(iris_angle_radians(c.within_a_turn)))
            << c.degrees;
}

TEST(Iris_Angle, NotFiniteHasNoDirection)
{
    const double inf = std::numeric_limits<double>::infinity();
    for (const double degrees : {inf, -inf, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(iris_angle_radians(degrees), 0.0) << degrees;
}

} // namespace
} // namespace kv
