// One-dimensional real FFT routines: exact small cases, a naive DFT, and bit identity with the plain
// step-by-step form.

#include "util/kernel/fft/kernel_fft_routines.h"
#include "fft_code_paths.h"
#include "fft_reference.h"
#include "support/test_layer.h"
#include "util/kernel/fft/kernel_fft_lanes.h"
#include "util/pixel/pixel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace kv {
namespace {

using test::splat;

// Deterministic per seed, with each channel drawn uniformly from [-1, 1), so a failing size
// reproduces.
template <class P>
std::vector<P> random_pixels(int64_t count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<P> v(static_cast<size_t>(count));
    for (P& p : v)
        for (int c = 0; c < P::channel_count; ++c)
            p.v[c] = dist(rng);
    return v;
}

// Compares raw bytes, which is stricter than ==: -0 and +0 differ, as does any rounding
// difference.
template <class P>
bool same_bits(const std::vector<P>& a, const std::vector<P>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(P)) == 0;
}

// A row of N real values is followed by two spare pixels. The forward transform leaves X_0 to
// X_{N/2} as pairs, pixel 2k real and 2k + 1 imaginary. For 1, 2, 3, 4: X_0 = 10, X_1 = 1 + 2i - 3
// - 4i = -2 - 2i with the positive exponent, and X_2 = 1 - 2 + 3 - 4 = -2. The imaginary parts of
// X_0 and X_2 are written as 0.
TEST(FftRoutines, ExactSmallRows)
{
    using P = Pixel_Rgba_F32;
    struct Case {
        std::vector<float> in;
        std::vector<float> out;
    };
    // The spare pixels start as junk and must come back overwritten by the last pair.
    const float junk = 123.0f;
    const std::vector<Case> cases = {
        {{1, 2, 3, 4, junk, junk}, {10, 0, -2, -2, -2, 0}},                      // X_1 = -2 - 2i, X_2 = -2
        {{5, 3, junk, junk}, {8, 0, 2, 0}},                                      // N = 2: sum and difference
        {{3, 3, 3, 3, 3, 3, 3, 3, junk, junk}, {24, 0, 0, 0, 0, 0, 0, 0, 0, 0}}, // constant
        {{1, -1, 1, -1, 1, -1, 1, -1, junk, junk}, {0, 0, 0, 0, 0, 0, 0, 0, 8, 0}}, // alternating
        {{7, junk, junk}, {7, 0, 0}},                                               // N = 1: its own spectrum
    };
    for (const Case& c : cases) {
        std::vector<P> row;
        for (float v : c.in)
            row.push_back(splat<P>(v));
        // The transform size N is the pixel count less the two spare pixels.
        fft_real_row_forward(row.data(), static_cast<int64_t>(row.size()) - 2);
        for (size_t i = 0; i < row.size(); ++i)
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_EQ(row[i].v[ch], c.out[i]) << "pixel " << i << " of a row of " << row.size();
    }
}

// Inverting the spectrum of 1, 2, 3, 4 gives each value times N / 2 = 2, with no division by N.
TEST(FftRoutines, ExactInverseRows)
{
    using P = Pixel_Gray_F32;
    std::vector<P> row = {{10}, {0}, {-2}, {-2}, {-2}, {0}};
    fft_real_row_inverse(row.data(), 4);
    const float expected[] = {2, 4, 6, 8, -2, 0}; // (N / 2) x_j; the spare pixels keep their values
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(row[static_cast<size_t>(i)].v[0], expected[i]) << i;

    std::vector<P> one = {{7}, {0}, {0}};
    fft_real_row_forward(one.data(), 1);
    fft_real_row_inverse(one.data(), 1);
    // The forward transform of 7 with N = 1 is 7, and the inverse halves it to 3.5, the N / 2 gain
    // at N = 1.
    EXPECT_EQ(one[0].v[0], 3.5f); // N = 1 keeps the N / 2 gain of every other size
}

// Sizes 0 and 1 must leave the data bit for bit as they were.
TEST(FftRoutines, ComplexOfSizeZeroAndOneChangesNothing)
{
    std::vector<Pixel_Rgba_F32> v = random_pixels<Pixel_Rgba_F32>(2, 1);
    const auto before = v;
    fft_complex(v.data(), 0, 1);
    fft_complex(v.data(), 1, -1);
    EXPECT_TRUE(same_bits(v, before));
}

// An impulse at j = 1 transforms to X_u = e^(+2πiu/8), so the sign of each imaginary part shows
// which exponent the routine uses. At u = 0 and u = 4 the imaginary parts are the zeros written
// for X_0 and X_{N/2}.
TEST(FftRoutines, ImpulseShowsPositiveExponent)
{
    std::vector<Pixel_Gray_F32> row(10, Pixel_Gray_F32{});
    row[1].v[0] = 1.0f;
    fft_real_row_forward(row.data(), 8);
    for (int u = 0; u <= 4; ++u) {
        EXPECT_NEAR(row[static_cast<size_t>(2 * u)].v[0], std::cos(2 * M_PI * u / 8), 1e-6) << u;
        EXPECT_NEAR(row[static_cast<size_t>(2 * u + 1)].v[0], u % 4 == 0 ? 0.0 : std::sin(2 * M_PI * u / 8),
                    1e-6)
            << u;
    }
}

// Complex and real transforms against a naive DFT in double precision.
TEST(FftRoutines, MatchesNaiveDft)
{
    using P = Pixel_Gray_F32;
    for (int64_t n = 2; n <= 512; n *= 2) {
        const std::vector<P> x = random_pixels<P>(n + 2, static_cast<unsigned>(n));
        // The bound grows as log2 n times sqrt n; at n = 512 it is 4 × 1.19e-7 × 9 × 22.6, about
        // 9.7e-5.
        const double tolerance = 4.0 * std::numeric_limits<float>::epsilon() *
                                 std::log2(static_cast<double>(n)) * std::sqrt(static_cast<double>(n));
        // Real forward.
        std::vector<P> row = x;
        fft_real_row_forward(row.data(), n);
        for (int64_t k = 0; k <= n / 2; ++k) {
            std::complex<double> s = 0;
            for (int64_t j = 0; j < n; ++j)
                s += static_cast<double>(x[static_cast<size_t>(j)].v[0]) *
                     std::polar(1.0, 2.0 * M_PI * static_cast<double>(j * k % n) / static_cast<double>(n));
            EXPECT_NEAR(row[static_cast<size_t>(2 * k)].v[0], s.real(), tolerance) << "n " << n << " k " << k;
            EXPECT_NEAR(row[static_cast<size_t>(2 * k + 1)].v[0], s.imag(), tolerance)
                << "n " << n << " k " << k;
        }
        // Complex, both directions, on n / 2 values.
        for (int64_t sign : {1, -1}) {
            const int64_t m = n / 2;
            // The first n pixels are read as n / 2 complex values, real and imaginary parts
            // interleaved.
            std::vector<P> z(x.begin(), x.begin() + n);
            fft_complex(z.data(), m, sign);
            for (int64_t k = 0; k < m; ++k) {
                std::complex<double> s = 0;
                for (int64_t j = 0; j < m; ++j)
                    s += std::complex<double>(x[static_cast<size_t>(2 * j)].v[0],
                                              x[static_cast<size_t>(2 * j + 1)].v[0]) *
                         std::polar(1.0, static_cast<double>(sign) * 2.0 * M_PI *
                                             static_cast<double>(j * k % m) / static_cast<double>(m));
                EXPECT_NEAR(z[static_cast<size_t>(2 * k)].v[0], s.real(), tolerance)
                    << n << " " << sign << " " << k;
                EXPECT_NEAR(z[static_cast<size_t>(2 * k + 1)].v[0], s.imag(), tolerance)
                    << n << " " << sign << " " << k;
            }
        }
        // Real inverse gives (n / 2) x, the error growing with that gain.
        fft_real_row_inverse(row.data(), n);
        // The output carries the n / 2 gain, so the bound scales with n rather than sqrt n: about
        // 2.2e-3 at n = 512.
        const double round_trip_tolerance = 4.0 * std::numeric_limits<float>::epsilon() *
                                            std::log2(static_cast<double>(n)) * static_cast<double>(n);
        for (int64_t j = 0; j < n; ++j)
            EXPECT_NEAR(row[static_cast<size_t>(j)].v[0],
                        0.5 * static_cast<double>(n) * x[static_cast<size_t>(j)].v[0], round_trip_tolerance)
                << "n " << n << " j " << j;
    }
}

// Runs the library and the plain reference on the same random row for n = 2 to 4096. It demands
// identical bytes after the forward transform, after the inverse of that result, and after the
// complex inverse on n / 2 values.
template <class P>
void expect_rows_match_reference()
{
    const test::Fft_Reference reference{P::channel_count};
    for (int64_t n = 2; n <= 4096; n *= 2) {
        const std::vector<P> x = random_pixels<P>(n + 2, static_cast<unsigned>(n + P::channel_count));
        std::vector<P> ours = x, plain = x;
        fft_real_row_forward(ours.data(), n);
        reference.row_forward(fft_channels(plain.data()), n);
        // ASSERT ends the loop at the first size that differs, so later sizes are not reported on
        // top of it.
        ASSERT_TRUE(same_bits(ours, plain)) << "forward, n " << n;
        fft_real_row_inverse(ours.data(), n);
        reference.row_inverse(fft_channels(plain.data()), n);
        ASSERT_TRUE(same_bits(ours, plain)) << "inverse, n " << n;
        std::vector<P> z = x, z_plain = x;
        fft_complex(z.data(), n / 2, -1);
        reference.complex(fft_channels(z_plain.data()), n / 2, -1);
        ASSERT_TRUE(same_bits(z, z_plain)) << "complex inverse, n " << n;
    }
}

// On every code path the processor runs.
class FftRoutinesOnEveryPath : public ::testing::TestWithParam<Fft_Code_Path> {};

TEST_P(FftRoutinesOnEveryPath, BitIdenticalToPlainForm)
{
    const test::Fft_Path_Selection use(GetParam());
    if (!use.selected()) GTEST_SKIP() << use.why_not();
    // Confirms the selection took effect, so a pass counts for the requested path and not the
    // previous one.
    ASSERT_EQ(fft_code_path(), GetParam());
    // Pixels of four, five and one channels, so each channel count goes through the selected path.
    expect_rows_match_reference<Pixel_Rgba_F32>();
    expect_rows_match_reference<Pixel_Rgbaw_F32>();
    expect_rows_match_reference<Pixel_Gray_F32>();
}

// The butterfly stages run one group at a time give the bits of all of them at once.
TEST_P(FftRoutinesOnEveryPath, ButterflyStagesInGroupsGiveTheSameBits)
{
    const test::Fft_Path_Selection use(GetParam());
    if (!use.selected()) GTEST_SKIP() << use.why_not();
    for (const int64_t n : {2, 8, 64, 1024}) {
        for (const int64_t lanes : {1, 5, 16}) {
            std::mt19937 rng(static_cast<unsigned>(n * lanes));
            std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
            // n complex values, two floats each, for every one of `lanes` lanes.
            std::vector<float> all(static_cast<size_t>(2 * n * lanes));
            for (float& v : all)
                v = dist(rng);
            std::vector<float> one_by_one = all, in_pairs = all;
            // All stages in one call give the bits the grouped runs must match.
            fft_lanes_butterflies(all.data(), n, lanes, -1);
            for (int64_t half = 1; half < n; half *= 2)
                fft_lanes_butterfly_stages(one_by_one.data(), n, lanes, -1, half, 2 * half);
            for (int64_t half = 1; half < n; half *= 4)
                fft_lanes_butterfly_stages(in_pairs.data(), n, lanes, -1, half, 4 * half);
            // Vectors of float compare with ==, so every value must be exactly equal.
            EXPECT_EQ(one_by_one, all) << "n " << n << ", " << lanes << " lanes";
            EXPECT_EQ(in_pairs, all) << "n " << n << ", " << lanes << " lanes";
        }
    }
}

// Each instance is named after its code path.
INSTANTIATE_TEST_SUITE_P(Paths, FftRoutinesOnEveryPath, ::testing::ValuesIn(test::all_fft_code_paths),
                         test::fft_code_path_label);

// The plain path always runs; the best the processor runs is the one used unless another is chosen;
// a path the processor cannot run is refused and changes nothing.
TEST(FftRoutines, CodePathSelection)
{
    // The list of paths this processor runs starts with plain, and the path in use by default is
    // its last entry.
    const std::vector<Fft_Code_Path> paths = fft_supported_code_paths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), Fft_Code_Path::plain);
    EXPECT_EQ(fft_code_path(), paths.back());
    for (const Fft_Code_Path path : test::all_fft_code_paths) {
        const bool runs = std::find(paths.begin(), paths.end(), path) != paths.end();
        {
            const test::Fft_Path_Selection use(path);
            EXPECT_EQ(use.selected(), runs) << fft_code_path_name(path);
            // A refused path leaves the default in use.
            EXPECT_EQ(fft_code_path(), runs ? path : paths.back()) << fft_code_path_name(path);
        }
        // Once the selection object is destroyed, the default is back, whether or not the
        // selection succeeded.
        EXPECT_EQ(fft_code_path(), paths.back());
    }
}

// Every channel of a pixel gives what a one-channel row holding only that channel gives.
TEST(FftRoutines, ChannelsAreIndependent)
{
    // One five-channel row, and five one-channel rows each holding one of its channels.
    const int64_t n = 64;
    std::vector<Pixel_Rgbaw_F32> row = random_pixels<Pixel_Rgbaw_F32>(n + 2, 7);
    std::vector<std::vector<Pixel_Gray_F32>> single(5, std::vector<Pixel_Gray_F32>(n + 2));
    for (int c = 0; c < 5; ++c)
        for (int64_t i = 0; i < n + 2; ++i)
            single[static_cast<size_t>(c)][static_cast<size_t>(i)].v[0] = row[static_cast<size_t>(i)].v[c];
    fft_real_row_forward(row.data(), n);
    for (int c = 0; c < 5; ++c) {
        fft_real_row_forward(single[static_cast<size_t>(c)].data(), n);
        // Exact equality: a channel's result must not depend on its neighbours in the pixel.
        for (int64_t i = 0; i < n + 2; ++i)
            ASSERT_EQ(row[static_cast<size_t>(i)].v[c],
                      single[static_cast<size_t>(c)][static_cast<size_t>(i)].v[0])
                << "channel " << c << " pixel " << i;
    }
}

} // namespace
} // namespace kv
