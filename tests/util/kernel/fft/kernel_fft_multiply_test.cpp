/*
 * Checks the kernel that multiplies each complex pair of an io layer, in place, by the matching
 * pair of a factor layer. In each pair, pixel 2k is the real part and 2k + 1 the imaginary part.
 * The result must equal, bit for bit, a scalar loop that rounds each of the four products on its
 * own, across several pixel types, worker counts and both row orders, with canaries around io.
 * Malformed shapes must raise the named assertion before any pixel of io changes. The kernel's
 * name and workload are pinned down.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/test_layer.h"
#include "support/test_render_context.h"
#include "util/assert.h"
#include "util/kernel/fft/kernel_fft_multiply_cpu.h"

namespace kv {
namespace {

using test::Test_Image;

// The plain complex product per pair and channel, each product rounded on its own.
template <class Io, class F>
void multiply_reference(const Layer<Io>& io, const Layer<F>& factor)
{
    for (int64_t y = 0; y < io.height(); ++y)
        for (int64_t k = 0; k < io.width() / 2; ++k)
            for (int c = 0; c < Io::channel_count; ++c) {
                // A grey factor has one channel, which multiplies every channel of the io pair.
                const int fc = F::is_gray ? 0 : c;
                float& re = io.at(2 * k, y).channel(c);
                float& im = io.at(2 * k + 1, y).channel(c);
                // Both inputs are read before re is overwritten, because im still needs the
                // original a.
                const float a = re, b = im;
                const float p = factor.at(2 * k, y).channel(fc), q = factor.at(2 * k + 1, y).channel(fc);
                // volatile stores each product as a float, so it is rounded on its own and cannot
                // be fused with the subtraction or addition that follows.
                volatile float pa = p * a, qb = q * b, qa = q * a, pb = p * b;
                re = pa - qb;
                im = qa + pb;
            }
}

template <class Io, class F>
void check_against_reference(int64_t w, int64_t h, int workers, bool bottom_up)
{
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " workers " + std::to_string(workers));
    // io is bottom-up and padded, while expected uses a plain layout. The comparison relies on
    // both being filled from the same seed and range.
    Test_Image<Io> io(w, h, {.bottom_up = bottom_up, .row_padding = 12});
    Test_Image<Io> expected(w, h);
    Test_Image<F> factor(w, h, {.row_padding = 4});
    test::fill_random(io.layer(), 11 + w, -3.0f, 3.0f);
    test::fill_random(expected.layer(), 11 + w, -3.0f, 3.0f);
    test::fill_random(factor.layer(), 97 + h, -2.0f, 2.0f);
    multiply_reference(expected.layer(), factor.layer());

    // The worker count changes per case, so the result must not depend on how many workers run the
    // kernel.
    test::Test_Render_Context rc(workers);
    Kernel_FFT_Multiply<Layer<Io>, Layer<F>, Cpu_Pixel> kernel;
    kernel.in.image.io = io.layer();
    kernel.in.image.factor = factor.layer();
    kernel.run(rc);
    // The canaries catch any write outside io's pixels.
    EXPECT_TRUE(test::same_pixels(io.layer(), expected.layer()));
    EXPECT_TRUE(io.canaries_intact());
}

TEST(KernelFftMultiply, BitExactAgainstScalarProductForEveryInstance)
{
    for (bool bottom_up : {false, true}) {
        // Widths are a power of two plus two spare pixels (8 + 2, 32 + 2, 16 + 2, 64 + 2) and
        // heights are powers of two, the shapes the assertions below require.
        check_against_reference<Pixel_Rgba_F32, Pixel_Rgba_F32>(10, 4, 1, bottom_up);
        check_against_reference<Pixel_Rgba_F32, Pixel_Gray_F32>(34, 8, 3, bottom_up);
        check_against_reference<Pixel_Rgbaw_F32, Pixel_Gray_F32>(18, 16, 2, bottom_up);
        check_against_reference<Pixel_Rgbaw_F32, Pixel_Rgbaw_F32>(66, 2, 4, bottom_up);
    }
    // N = 1: one pair per row; the third pixel is not part of any pair and stays.
    check_against_reference<Pixel_Rgba_F32, Pixel_Rgba_F32>(3, 2, 1, false);
}

TEST(KernelFftMultiply, ShapeChecksRunBeforeAnyWrite)
{
    struct Case {
        int64_t io_w, io_h, f_w, f_h;
        std::string condition;
    };
    // Width 9 leaves 7 and width 2 leaves 0, neither a power of two, and heights 3 and 0 fail the
    // same way. The last two cases differ from io only in the factor's height or width. Each
    // string is the text of the asserted expression.
    const Case cases[] = {
        {9, 4, 9, 4, "is_pow (in.image.io.width() - 2)"},
        {2, 4, 2, 4, "is_pow (in.image.io.width() - 2)"},
        {10, 3, 10, 3, "is_pow (in.image.io.height())"},
        {10, 0, 10, 0, "is_pow (in.image.io.height())"},
        {10, 4, 10, 2, "in.image.io.dim() == in.image.factor.dim()"},
        {10, 4, 6, 4, "in.image.io.dim() == in.image.factor.dim()"},
    };
    test::Test_Render_Context rc(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition + " " + std::to_string(c.io_w) + "x" + std::to_string(c.io_h));
        Test_Image<Pixel_Rgba_F32> io(c.io_w, c.io_h);
        Test_Image<Pixel_Rgba_F32> before(c.io_w, c.io_h);
        Test_Image<Pixel_Rgba_F32> factor(c.f_w, c.f_h);
        test::fill_random(io.layer(), 5);
        test::fill_random(before.layer(), 5);
        test::fill_random(factor.layer(), 6);
        Kernel_FFT_Multiply<Layer<Pixel_Rgba_F32>, Layer<Pixel_Rgba_F32>, Cpu_Pixel> kernel;
        kernel.in.image.io = io.layer();
        kernel.in.image.factor = factor.layer();
        try {
            kernel.run(rc);
            ADD_FAILURE() << "no assertion";
        } catch (const Exception_Assert& e) {
            EXPECT_EQ(e.condition(), c.condition);
            EXPECT_STREQ(e.what(), "ASSERT()");
        }
        // io must still match its untouched copy, so every check runs before any pixel is written.
        EXPECT_TRUE(test::same_pixels(io.layer(), before.layer()));
    }
}

TEST(KernelFftMultiply, LabelAndWorkload)
{
    Test_Image<Pixel_Rgbaw_F32> io(10, 4, {.bottom_up = true});
    Test_Image<Pixel_Gray_F32> factor(10, 4);
    Kernel_FFT_Multiply<Layer<Pixel_Rgbaw_F32>, Layer<Pixel_Gray_F32>, Cpu_Pixel> kernel;
    kernel.in.image.io = io.layer();
    kernel.in.image.factor = factor.layer();
    EXPECT_EQ(kernel.name(), "fft multiply");
    // Read as bytes: 10 pixels of 20 bytes (five floats) over 4 rows give 800, counted as -800 for
    // the bottom-up io. Ten grey pixels of 4 bytes over 4 rows add 160, for -640 in all.
    EXPECT_EQ(kernel.workload(), -200 * 4 + 40 * 4); // the host-style negative stride counts negative
}

} // namespace
} // namespace kv
