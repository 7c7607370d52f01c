#include "util/kernel/rec709.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace kv {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();

// The float nearest to the power x^y, from a long double power (64-bit significand on x86-64), or
// nothing when the reference lies too close to half-way between two floats to tell: its own error
// is far below 2^-60, and those values are the rare doubtful cases.
bool reference_power(float x, float y, float& out)
{
    const long double r = std::pow(static_cast<long double>(x), static_cast<long double>(y));
    if (r >= 0x1.ffffffp127L) { // at or beyond half-way from the largest float to 2^128
        out = inf;
        return r != 0x1.ffffffp127L;
    }
    const float f = static_cast<float>(r);
    float best = f;
    for (const float g : {std::nextafter(f, -inf), std::nextafter(f, inf)}) {
        const long double half_way = (static_cast<long double>(f) + g) / 2;
        if (std::fabs(r - half_way) <= r * 0x1p-60L) return false;
        if (std::fabs(r - g) < std::fabs(r - best)) best = g;
    }
    out = best;
    return true;
}

// The curve written from its definition with the reference power; false where undecidable.
bool reference_to_linear(float v, float& out)
{
    if (v <= 0.081f) {
        out = v / 4.5f;
        return true;
    }
    const float base = (v + 0.099f) / 1.099f;
    if (std::isnan(base)) {
        out = base;
        return true;
    }
    return reference_power(base, rec709_linear_exponent, out);
}

bool reference_from_linear(float v, float& out)
{
    if (v < 0.018f) {
        out = 4.5f * v;
        return true;
    }
    if (std::isnan(v)) {
        out = v;
        return true;
    }
    float p = 0.0f;
    if (!reference_power(v, rec709_encode_exponent, p)) return false;
    out = 1.099f * p - 0.099f;
    return true;
}

bool same_bits(float a, float b)
{
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) ||
           (std::isnan(a) && std::isnan(b));
}

// Every 9973rd bit pattern (all signs, NaNs, infinities, denormals), every float around both
// branch points, a spread over [0, 2], and the special values.
std::vector<float> sweep()
{
    std::vector<float> v;
    for (std::uint64_t b = 0; b < (std::uint64_t{1} << 32); b += 9973)
        v.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(b)));
    for (const float knee : {0.081f, 0.018f}) {
        float x = knee;
        for (int i = 0; i < 20000; ++i)
            x = std::nextafter(x, -inf);
        for (int i = 0; i < 40000; ++i, x = std::nextafter(x, inf))
            v.push_back(x);
    }
    for (std::uint32_t b = 0; b <= std::bit_cast<std::uint32_t>(2.0f); b += 2039)
        v.push_back(std::bit_cast<float>(b));
    for (const float s : {0.0f, -0.0f, 1.0f, inf, -inf, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
                          std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()})
        v.push_back(s);
    return v;
}

TEST(Rec709, KnownPointsAndBranches)
{
    EXPECT_FLOAT_EQ(rec709_to_linear(0.081f), 0.018f); // last value of the linear branch
    EXPECT_FLOAT_EQ(rec709_to_linear(1.0f), 1.0f);
    EXPECT_EQ(rec709_to_linear(0.0f), 0.0f);
    float p = 0.0f;
    ASSERT_TRUE(reference_power(0.018f, 0.45f, p));
    EXPECT_EQ(rec709_from_linear(0.018f), 1.099f * p - 0.099f);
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

TEST(Rec709, SpecialValues)
{
    struct Case {
        float v;
        float to_linear;
        float from_linear;
    };
    constexpr float denormal = std::numeric_limits<float>::denorm_min() * 7;
    const Case cases[] = {
        {inf, inf, inf},
        {-inf, -inf, -inf},
        {0.0f, 0.0f, 0.0f},
        {-0.0f, -0.0f, -0.0f},
        {denormal, denormal / 4.5f, 4.5f * denormal}, // linear branches, nothing flushed
        {-0.5f, -0.5f / 4.5f, 4.5f * -0.5f},          // negative values follow the linear branches
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(same_bits(rec709_to_linear(c.v), c.to_linear)) << c.v;
        EXPECT_TRUE(same_bits(rec709_from_linear(c.v), c.from_linear)) << c.v;
    }
    // Huge but finite encoded values overflow to +inf; the encoding of the largest float stays finite.
    EXPECT_EQ(rec709_to_linear(1e30f), inf);
    EXPECT_TRUE(std::isfinite(rec709_from_linear(std::numeric_limits<float>::max())));
    EXPECT_TRUE(std::isnan(rec709_from_linear(NAN)));

    // The exact power itself, over what a power of a float may be given.
    for (const float y : {rec709_linear_exponent, rec709_encode_exponent}) {
        EXPECT_TRUE(std::isnan(rec709_exact_power(NAN, y)));
        EXPECT_TRUE(std::isnan(rec709_exact_power(-0.5f, y)));
        EXPECT_EQ(rec709_exact_power(0.0f, y), 0.0f);
        EXPECT_EQ(rec709_exact_power(1.0f, y), 1.0f);
        EXPECT_EQ(rec709_exact_power(inf, y), inf);
        for (const float x : {denormal, 1e-30f, 1e-20f, 3.0f, 1e20f, std::numeric_limits<float>::max()}) {
            float expected = 0.0f;
            if (reference_power(x, y, expected)) {
                EXPECT_TRUE(same_bits(rec709_exact_power(x, y), expected)) << x;
            }
        }
    }
    EXPECT_EQ(rec709_exact_power(std::numeric_limits<float>::denorm_min(), rec709_linear_exponent), 0.0f);
}

TEST(Rec709, CorrectlyRoundedPower)
{
    if (std::numeric_limits<long double>::digits < 64)
        GTEST_SKIP() << "no wide long double for the reference";
    const std::vector<float> values = sweep();
    int undecided = 0;
    for (const float v : values) {
        float expected = 0.0f;
        if (reference_to_linear(v, expected)) {
            ASSERT_TRUE(same_bits(rec709_to_linear(v), expected)) << std::hexfloat << v;
        } else {
            ++undecided;
        }
        if (reference_from_linear(v, expected)) {
            ASSERT_TRUE(same_bits(rec709_from_linear(v), expected)) << std::hexfloat << v;
        } else {
            ++undecided;
        }
    }
    EXPECT_LE(undecided, 2); // the reference cannot settle values within 2^-60 of half-way
}

// Values whose power lies within 2^-44 of half-way between two floats: the fast power cannot round
// them with certainty and hands them to the exact one (found by scanning the floats).
TEST(Rec709, NearlyHalfWayValues)
{
    if (std::numeric_limits<long double>::digits < 64)
        GTEST_SKIP() << "no wide long double for the reference";
    const float linear_bases[] = {0x1.6cfd56p-3f, 0x1.9267ecp-3f, 0x1.c8d23p-3f,  0x1.fb5a1ap-3f,
                                  0x1.28b44cp-2f, 0x1.4e7636p-2f, 0x1.72c8eep-2f, 0x1.962cf6p-2f};
    const float encode_values[] = {0x1.56d75cp-6f, 0x1.ac70d6p-6f, 0x1.d4c3aep-6f, 0x1.03e6d6p-5f,
                                   0x1.333222p-5f, 0x1.5c243ap-5f, 0x1.9305ap-5f,  0x1.b6aee4p-5f};
    for (const float x : linear_bases) {
        float expected = 0.0f;
        ASSERT_TRUE(reference_power(x, rec709_linear_exponent, expected));
        EXPECT_TRUE(same_bits(rec709_exact_power(x, rec709_linear_exponent), expected)) << std::hexfloat << x;
    }
    std::vector<float> values(std::begin(encode_values), std::end(encode_values));
    for (const float x : encode_values) {
        float expected = 0.0f;
        ASSERT_TRUE(reference_from_linear(x, expected));
        EXPECT_TRUE(same_bits(rec709_from_linear(x), expected)) << std::hexfloat << x;
        float p = 0.0f;
        ASSERT_TRUE(reference_power(x, rec709_encode_exponent, p));
        EXPECT_TRUE(same_bits(rec709_exact_power(x, rec709_encode_exponent), p)) << std::hexfloat << x;
    }
    for (const Code_Path path : {Code_Path::plain, Code_Path::avx2, Code_Path::avx512}) {
        std::vector<float> out = values;
        if (!rec709_from_linear(path, out.data(), out.size())) continue;
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_TRUE(same_bits(out[i], rec709_from_linear(values[i]))) << code_path_name(path) << " " << i;
    }
}

TEST(Rec709, EveryCodePathGivesTheScalarBits)
{
    const std::vector<float> values = sweep();
    int paths_run = 0;
    for (const Code_Path path : {Code_Path::plain, Code_Path::avx2, Code_Path::avx512}) {
        // Whole arrays, and short ones that end inside a vector.
        for (const size_t length : {values.size(), size_t{13}, size_t{1}, size_t{0}}) {
            std::vector<float> to = values;
            std::vector<float> from = values;
            const bool ran = rec709_to_linear(path, to.data(), length);
            EXPECT_EQ(rec709_from_linear(path, from.data(), length), ran);
            if (!ran) break;
            for (size_t i = 0; i < values.size(); ++i) {
                const float v = values[i];
                ASSERT_TRUE(same_bits(to[i], i < length ? rec709_to_linear(v) : v))
                    << code_path_name(path) << " " << std::hexfloat << v;
                ASSERT_TRUE(same_bits(from[i], i < length ? rec709_from_linear(v) : v))
                    << code_path_name(path) << " " << std::hexfloat << v;
            }
            paths_run += length == values.size();
        }
    }
    EXPECT_GE(paths_run, 1);
    std::vector<float> best = values;
    rec709_to_linear(best.data(), best.size());
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_TRUE(same_bits(best[i], rec709_to_linear(values[i])));
}

} // namespace
} // namespace kv
