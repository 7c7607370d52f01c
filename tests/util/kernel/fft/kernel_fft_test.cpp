// Two-dimensional FFT kernels: shape checks, exact small cases, FFTW in double precision, the
// round-trip gain, the plain step-by-step form bit for bit with any worker count, sums and factors.

#include "fft_code_paths.h"
#include "fft_reference.h"
#include "support/test_layer.h"
#include "support/test_render_context.h"
#include "util/assert.h"
#include "util/kernel/fft/kernel_fft_cpu.h"
#include "util/kernel/fft/kernel_fft_routines.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace kv {
namespace {

template <class P>
using Forward = Kernel_FFT_Forward<Layer<P>, Cpu_Pixel>;
template <class P>
using Reverse = Kernel_FFT_Reverse<Layer<P>, Cpu_Pixel>;

using test::splat;

template <class P>
void forward(const Layer<P>& io, Render_Context rc)
{
    Forward<P> kernel;
    kernel.in.image.io = io;
    kernel.in.accumulate = false;
    kernel.run(rc);
}

template <class P>
void reverse(const Layer<P>& io, Render_Context rc)
{
    Reverse<P> kernel;
    kernel.in.image.io = io;
    kernel.in.scale = false;
    kernel.in.factors = splat<P>(1.0f);
    kernel.run(rc);
}

template <class P>
void copy_pixels(const Layer<P>& to, const Layer<P>& from)
{
    for (int64_t y = 0; y < from.height(); ++y)
        std::memcpy(to.row(y), from.row(y), static_cast<size_t>(from.width()) * sizeof(P));
}

// Rows of the layer packed one after another, as the plain form works on them.
template <class P>
std::vector<float> packed(const Layer<P>& layer)
{
    std::vector<float> v(static_cast<size_t>(layer.width() * layer.height() * P::channel_count));
    for (int64_t y = 0; y < layer.height(); ++y)
        std::memcpy(v.data() + y * layer.width() * P::channel_count, layer.row(y),
                    static_cast<size_t>(layer.width()) * sizeof(P));
    return v;
}

TEST(FftKernels, ShapeChecks)
{
    test::Test_Render_Context rc(2);
    struct Case {
        int64_t width, height;
        const char* failed; // condition text, or null when the shape passes
    };
    const Case cases[] = {
        {7, 4, "is_pow (in.image.io.width() - 2)"},
        {2, 4, "is_pow (in.image.io.width() - 2)"},
        {10, 0, "is_pow (in.image.io.height())"},
        {10, 3, "is_pow (in.image.io.height())"},
        {3, 1, nullptr},
        {10, 4, nullptr},
    };
    for (const Case& c : cases) {
        test::Test_Image<Pixel_Rgba_F32> image(c.width, c.height);
        test::fill_random(image.layer(), 5);
        const std::vector<float> before = packed(image.layer());
        for (bool reverse_kernel : {false, true}) {
            Forward<Pixel_Rgba_F32> fwd;
            Reverse<Pixel_Rgba_F32> rev;
            fwd.in.image.io = rev.in.image.io = image.layer();
            fwd.out.sum = splat<Pixel_Rgba_F32>(9.0f);
            Kernel& kernel = reverse_kernel ? static_cast<Kernel&>(rev) : fwd;
            if (c.failed == nullptr) {
                EXPECT_NO_THROW(kernel.run(rc)) << c.width << "x" << c.height;
                continue;
            }
            try {
                kernel.run(rc);
                ADD_FAILURE() << c.width << "x" << c.height << " passed";
            } catch (const Exception_Assert& e) {
                EXPECT_EQ(e.condition(), c.failed);
                EXPECT_STREQ(e.what(), "ASSERT()");
                EXPECT_NE(e.file().find("util/kernel/fft/kernel_fft_cpu"), std::string::npos);
            }
            EXPECT_EQ(packed(image.layer()), before) << "a refused layer is untouched";
            EXPECT_EQ(fwd.out.sum.v[0], 9.0f) << "a refused run leaves the sum";
            EXPECT_TRUE(image.canaries_intact());
        }
    }
}

TEST(FftKernels, ExactSmallCases)
{
    test::Test_Render_Context rc(2);
    // One row (1, 2, 3, 4): the height-1 column pass changes nothing.
    test::Test_Image<Pixel_Rgba_F32> row(6, 1);
    const float samples[] = {1, 2, 3, 4, 77, 77};
    for (int x = 0; x < 6; ++x)
        row.at(x, 0) = splat<Pixel_Rgba_F32>(samples[x]);
    forward(row.layer(), rc);
    const float spectrum[] = {10, 0, -2, -2, -2, 0};
    for (int x = 0; x < 6; ++x)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(row.at(x, 0).v[c], spectrum[x]) << x;

    // A constant 10 x 4 layer: everything in the DC term.
    test::Test_Image<Pixel_Rgbaw_F32> flat(10, 4, {.bottom_up = true});
    test::fill(flat.layer(), splat<Pixel_Rgbaw_F32>(1.5f));
    forward(flat.layer(), rc);
    for (int64_t y = 0; y < 4; ++y)
        for (int64_t x = 0; x < 10; ++x)
            for (int c = 0; c < 5; ++c)
                EXPECT_EQ(flat.at(x, y).v[c], x == 0 && y == 0 ? 48.0f : 0.0f) << x << "," << y;

    // Forward then reverse multiplies by N M / 2 = 16; small integers stay exact.
    test::Test_Image<Pixel_Gray_F32> image(10, 4);
    for (int64_t y = 0; y < 4; ++y)
        for (int64_t x = 0; x < 10; ++x)
            image.at(x, y).v[0] = static_cast<float>((x * 3 + y * 5) % 7) - 3.0f;
    const std::vector<float> input = packed(image.layer());
    forward(image.layer(), rc);
    reverse(image.layer(), rc);
    for (int64_t y = 0; y < 4; ++y)
        for (int64_t x = 0; x < 8; ++x)
            EXPECT_NEAR(image.at(x, y).v[0], 16.0f * input[static_cast<size_t>(y * 10 + x)], 1e-4)
                << x << "," << y;
    EXPECT_TRUE(flat.canaries_intact() && image.canaries_intact() && row.canaries_intact());
}

// Our forward is the complex conjugate of FFTW's real-to-complex transform; our reverse is half of
// FFTW's complex-to-real transform of the conjugated spectrum. Both checked per channel in the L2
// norm against single-precision rounding growing with log2(N M).
template <class P>
void expect_matches_fftw(int64_t n, int64_t m)
{
    constexpr int C = P::channel_count;
    const int64_t w = n + 2, h = n / 2 + 1;
    test::Test_Render_Context rc(3);
    test::Test_Image<P> image(w, m, {.bottom_up = true});
    test::fill_random(image.layer(), static_cast<uint64_t>(n * 31 + m), -1.0f, 1.0f);
    const std::vector<float> input = packed(image.layer());
    forward(image.layer(), rc);

    double* real = fftw_alloc_real(static_cast<size_t>(n * m));
    fftw_complex* spectrum = fftw_alloc_complex(static_cast<size_t>(h * m));
    const int rows = static_cast<int>(m), columns = static_cast<int>(n);
    fftw_plan to_spectrum = fftw_plan_dft_r2c_2d(rows, columns, real, spectrum, FFTW_ESTIMATE);
    fftw_plan to_real = fftw_plan_dft_c2r_2d(rows, columns, spectrum, real, FFTW_ESTIMATE);
    const double tolerance =
        3.0 * std::numeric_limits<float>::epsilon() * std::log2(static_cast<double>(2 * n * m));

    // `given` receives FFTW's spectrum in our convention (conjugated), rounded to float, for the
    // reverse kernel; `expected` half of FFTW's complex-to-real transform of that same spectrum.
    test::Test_Image<P> given(w, m);
    std::vector<std::vector<double>> expected(C);
    for (int c = 0; c < C; ++c) {
        for (int64_t y = 0; y < m; ++y)
            for (int64_t x = 0; x < n; ++x)
                real[y * n + x] = input[static_cast<size_t>((y * w + x) * C + c)];
        fftw_execute(to_spectrum);
        double error = 0, norm = 0;
        for (int64_t v = 0; v < m; ++v)
            for (int64_t u = 0; u < h; ++u) {
                const std::complex<double> ref(spectrum[v * h + u][0], -spectrum[v * h + u][1]);
                const std::complex<double> ours(image.at(2 * u, v).v[c], image.at(2 * u + 1, v).v[c]);
                error += std::norm(ours - ref);
                norm += std::norm(ref);
                given.at(2 * u, v).v[c] = static_cast<float>(ref.real());
                given.at(2 * u + 1, v).v[c] = static_cast<float>(ref.imag());
                spectrum[v * h + u][0] = given.at(2 * u, v).v[c];
                spectrum[v * h + u][1] = -static_cast<double>(given.at(2 * u + 1, v).v[c]);
            }
        EXPECT_LE(std::sqrt(error), tolerance * std::sqrt(norm))
            << "forward " << n << "x" << m << " channel " << c;
        fftw_execute(to_real);
        for (int64_t k = 0; k < n * m; ++k)
            expected[static_cast<size_t>(c)].push_back(0.5 * real[k]);
    }
    reverse(given.layer(), rc);
    for (int c = 0; c < C; ++c) {
        double error = 0, norm = 0;
        for (int64_t y = 0; y < m; ++y)
            for (int64_t x = 0; x < n; ++x) {
                const double ref = expected[static_cast<size_t>(c)][static_cast<size_t>(y * n + x)];
                error += (given.at(x, y).v[c] - ref) * (given.at(x, y).v[c] - ref);
                norm += ref * ref;
            }
        EXPECT_LE(std::sqrt(error), tolerance * std::sqrt(norm))
            << "reverse " << n << "x" << m << " channel " << c;
    }
    fftw_destroy_plan(to_spectrum);
    fftw_destroy_plan(to_real);
    fftw_free(real);
    fftw_free(spectrum);
    EXPECT_TRUE(image.canaries_intact() && given.canaries_intact());
}

// The comparisons with FFTW and with the plain form run on every code path the processor runs.
class FftKernelsOnEveryPath : public ::testing::TestWithParam<Fft_Code_Path> {};

INSTANTIATE_TEST_SUITE_P(Paths, FftKernelsOnEveryPath, ::testing::ValuesIn(test::all_fft_code_paths),
                         test::fft_code_path_label);

TEST_P(FftKernelsOnEveryPath, MatchFftwInDoublePrecision)
{
    const test::Fft_Path_Selection use(GetParam());
    if (!use.selected()) GTEST_SKIP() << use.why_not();
    const int64_t sizes[][2] = {{1, 8}, {2, 1}, {4, 2}, {16, 8}, {64, 32}, {8, 128}, {256, 64}};
    for (const auto& s : sizes) {
        expect_matches_fftw<Pixel_Rgba_F32>(s[0], s[1]);
        expect_matches_fftw<Pixel_Rgbaw_F32>(s[0], s[1]);
        expect_matches_fftw<Pixel_Gray_F32>(s[0], s[1]);
    }
}

// The organised kernels give the bits of the plain form, with any worker count, over host-style
// bottom-up layers with padded rows; the reverse of the forward result too.
template <class P>
void expect_plain_form_bits(int64_t n, int64_t m)
{
    const test::Fft_Reference reference{P::channel_count};
    std::vector<float> plain;
    for (int64_t workers : {1, 2, 16}) {
        test::Test_Render_Context rc(workers);
        test::Test_Image<P> image(n + 2, m, {.bottom_up = true, .row_padding = 24});
        test::fill_random(image.layer(), static_cast<uint64_t>(n + 7 * m), -2.0f, 2.0f);
        if (plain.empty()) {
            plain = packed(image.layer());
            reference.forward_2d(plain.data(), n, m);
        }
        forward(image.layer(), rc);
        ASSERT_EQ(packed(image.layer()), plain)
            << "forward " << n << "x" << m << ", " << workers << " workers";
        std::vector<float> back = plain;
        reference.reverse_2d(back.data(), n, m);
        reverse(image.layer(), rc);
        const std::vector<float> ours = packed(image.layer());
        for (int64_t y = 0; y < m; ++y)
            ASSERT_EQ(0, std::memcmp(ours.data() + y * (n + 2) * P::channel_count,
                                     back.data() + y * (n + 2) * P::channel_count,
                                     static_cast<size_t>(n * P::channel_count) * sizeof(float)))
                << "reverse " << n << "x" << m << ", " << workers << " workers, row " << y;
        EXPECT_TRUE(image.canaries_intact());
    }
}

TEST_P(FftKernelsOnEveryPath, BitIdenticalToPlainFormWithAnyWorkers)
{
    const test::Fft_Path_Selection use(GetParam());
    if (!use.selected()) GTEST_SKIP() << use.why_not();
    const int64_t sizes[][2] = {{2, 1},  {2, 2},  {4, 1},    {8, 4},   {16, 16},
                                {64, 8}, {8, 64}, {512, 32}, {32, 512}};
    for (const auto& s : sizes) {
        expect_plain_form_bits<Pixel_Rgba_F32>(s[0], s[1]);
        expect_plain_form_bits<Pixel_Rgbaw_F32>(s[0], s[1]);
        expect_plain_form_bits<Pixel_Gray_F32>(s[0], s[1]);
    }
}

// Forward then reverse gives N M / 2 times the input, up to the largest frame the effect uses.
TEST(FftKernels, RoundTripGain)
{
    const int64_t sizes[][2] = {{1, 4}, {32, 16}, {8192, 4096}};
    for (const auto& s : sizes) {
        const int64_t n = s[0], m = s[1];
        test::Test_Render_Context rc(4);
        test::Test_Image<Pixel_Gray_F32> image(n + 2, m, {.canary = 0});
        // A cheap pseudo-random pattern in [-1, 1): the large frame is filled in a blink.
        uint32_t state = 99;
        for (int64_t y = 0; y < m; ++y) {
            Pixel_Gray_F32* row = image.layer().row(y);
            for (int64_t x = 0; x < n + 2; ++x) {
                state = state * 1664525u + 1013904223u;
                row[x].v[0] = static_cast<float>(state >> 8) * 0x1p-23f - 1.0f;
            }
        }
        const std::vector<float> input = packed(image.layer());
        forward(image.layer(), rc);
        reverse(image.layer(), rc);
        const double gain = static_cast<double>(n * m) / 2.0;
        double error = 0, norm = 0;
        for (int64_t y = 0; y < m; ++y) {
            const Pixel_Gray_F32* row = image.layer().row(y);
            for (int64_t x = 0; x < n; ++x) {
                const double ref = gain * input[static_cast<size_t>(y * (n + 2) + x)];
                error += (row[x].v[0] - ref) * (row[x].v[0] - ref);
                norm += ref * ref;
            }
        }
        const double tolerance =
            3.0 * std::numeric_limits<float>::epsilon() * std::log2(static_cast<double>(2 * n * m));
        EXPECT_LE(std::sqrt(error), tolerance * std::sqrt(norm)) << n << "x" << m;
    }
}

TEST(FftKernels, AccumulatedSum)
{
    test::Test_Render_Context rc(3);
    test::Test_Image<Pixel_Rgba_F32> image(10, 4);
    test::fill(image.layer(), splat<Pixel_Rgba_F32>(1.0f));
    for (int64_t y = 0; y < 4; ++y)
        image.at(8, y) = image.at(9, y) = splat<Pixel_Rgba_F32>(100.0f); // spare pixels are not samples
    Forward<Pixel_Rgba_F32> kernel;
    kernel.in.image.io = image.layer();
    kernel.in.accumulate = true;
    kernel.out.sum = splat<Pixel_Rgba_F32>(5.0f);
    kernel.run(rc);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(kernel.out.sum.v[c], 32.0f);

    kernel.in.accumulate = false; // runs again from the spectrum; the sum is reset, not kept
    kernel.run(rc);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(kernel.out.sum.v[c], 0.0f);
}

TEST(FftKernels, ReverseFactors)
{
    test::Test_Render_Context rc(2);
    const Pixel_Rgba_F32 factors{{0.5f, 1.0f, 2.0f, 0.0f}};
    for (int64_t n : {1, 16}) {
        test::Test_Image<Pixel_Rgba_F32> plain(n + 2, 8), scaled(n + 2, 8);
        test::fill_random(plain.layer(), 3, -1.0f, 1.0f);
        copy_pixels(scaled.layer(), plain.layer());
        reverse(plain.layer(), rc);
        Reverse<Pixel_Rgba_F32> kernel;
        kernel.in.image.io = scaled.layer();
        kernel.in.scale = true;
        kernel.in.factors = factors;
        kernel.run(rc);
        for (int64_t y = 0; y < 8; ++y)
            for (int64_t x = 0; x < n; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(scaled.at(x, y).v[c], plain.at(x, y).v[c] * factors.v[c])
                        << n << ": " << x << "," << y;
    }
}

TEST(FftKernels, AbortEndsTheKernel)
{
    test::Test_Render_Context rc(2);
    test::Test_Image<Pixel_Rgba_F32> image(66, 32);
    test::fill_random(image.layer(), 1);
    rc.abort_after_checks(5); // the run's own check and a few jobs
    Forward<Pixel_Rgba_F32> kernel;
    kernel.in.image.io = image.layer();
    EXPECT_THROW(kernel.run(rc), Exception_Abort);
    EXPECT_EQ(rc.memory_stats().live_bytes.load(), 0) << "the scratch is released on the way out";
}

// Rows and columns long enough that a job checks for abort after every butterfly stage: the same bits
// as the plain form, and an abort stops the one job of the row pass inside its stages, before it writes
// anything back.
TEST(FftKernels, LongTransformsStopWithinAJob)
{
    const test::Fft_Reference reference{Pixel_Rgba_F32::channel_count};
    for (const auto& [n, m] : {std::pair<int64_t, int64_t>{int64_t{1} << 17, 4}, {2, int64_t{1} << 17}}) {
        test::Test_Render_Context rc(2);
        test::Test_Image<Pixel_Rgba_F32> image(n + 2, m);
        test::fill_random(image.layer(), 3, -2.0f, 2.0f);
        std::vector<float> plain = packed(image.layer());
        reference.forward_2d(plain.data(), n, m);
        forward(image.layer(), rc);
        EXPECT_EQ(packed(image.layer()), plain) << n << "x" << m;
    }
    test::Test_Render_Context rc(2);
    test::Test_Image<Pixel_Rgba_F32> image((int64_t{1} << 17) + 2, 4);
    test::fill_random(image.layer(), 3, -2.0f, 2.0f);
    const std::vector<float> before = packed(image.layer());
    rc.abort_after_checks(2); // the run's own check and the first stage of the row job
    EXPECT_THROW(forward(image.layer(), rc), Exception_Abort);
    EXPECT_EQ(packed(image.layer()), before);
}

// A context whose thread_count answers fewer workers than its pool has: a worker beyond the scratch
// fails the run instead of writing past the scratch.
TEST(FftKernels, WorkerBeyondScratchFails)
{
    test::Test_Render_Context rc(4);
    Render_Context lying = rc.context();
    lying.thread_count = [](int64_t) -> int64_t { return 1; };
    test::Test_Image<Pixel_Gray_F32> image(1026, 256);
    test::fill_random(image.layer(), 1);
    Forward<Pixel_Gray_F32> kernel;
    kernel.in.image.io = image.layer();
    // Worker 0 may take every job when the others are slow to start; then the run succeeds.
    try {
        kernel.run(lying);
    } catch (const Exception_Assert& e) {
        EXPECT_EQ(e.condition(), "iteration.thread_id >= 0 && iteration.thread_id < scratch.height");
    }
    EXPECT_TRUE(image.canaries_intact());
}

} // namespace
} // namespace kv
