#include <gtest/gtest.h>

#include <cmath>

#include "util/kernel/rec709.h"

namespace kv {
namespace {

TEST(Rec709, KnownPointsAndBranches)
{
    EXPECT_FLOAT_EQ(rec709_to_linear(0.081f), 0.018f); // last value of the linear branch
    EXPECT_FLOAT_EQ(rec709_to_linear(1.0f), 1.0f);
    EXPECT_EQ(rec709_to_linear(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(rec709_from_linear(0.018f), 1.099f * std::pow(0.018f, 0.45f) - 0.099f);
    EXPECT_FLOAT_EQ(rec709_from_linear(0.0179f), 4.5f * 0.0179f);
    EXPECT_TRUE(std::isnan(rec709_to_linear(NAN)));
}

TEST(Rec709, RoundTripAgainstDoubleCurve)
{
    for (int i = 0; i <= 1000; ++i) {
        const double v = i / 1000.0;
        const double lin = v <= 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1.0 / 0.45);
        EXPECT_NEAR(rec709_to_linear(float(v)), lin, 2e-6 * (1 + lin)) << v;
        // The standard curve's two branches meet with a small step at the knee.
        const double tolerance = std::abs(v - 0.081) < 0.002 ? 3e-4 : 2e-6;
        EXPECT_NEAR(rec709_from_linear(rec709_to_linear(float(v))), v, tolerance) << v;
    }
}

} // namespace
} // namespace kv
