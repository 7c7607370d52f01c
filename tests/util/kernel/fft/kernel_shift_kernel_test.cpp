#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_layer.h"
#include "support/test_render_context.h"
#include "util/kernel/fft/kernel_shift_kernel_cpu.h"
#include "util/kernel/rec709.h"

namespace kv {
namespace {

using test::Test_Image;

int64_t wrap(int64_t i, int64_t n)
{
    int64_t r = i % n;
    return r < 0 ? r + n : r;
}

double linear_d(double v)
{
    return v <= 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1.0 / 0.45);
}

bool same_bits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

struct Geometry {
    int64_t in_w, in_h, in_x, in_y;
    int64_t out_w, out_h, out_x, out_y;
    int64_t offset_x, offset_y;
};

const Geometry geometries[] = {
    {4, 4, 0, 0, 4, 4, 0, 0, 2, 2},    // the centre of a square kernel to the origin
    {4, 4, 0, 0, 4, 4, 0, 0, -1, 0},   // a negative shift wraps to the far edge
    {3, 2, 0, 0, 8, 5, 0, 0, 0, 0},    // a small input repeats over a larger output
    {5, 3, 2, -1, 8, 7, -3, 4, 5, -9}, // different positions, offsets beyond the size
    {7, 6, -10, 20, 4, 4, 100, -50, -1000003, 777777},
    {23, 3, 0, 0, 41, 3, 0, 0, 9, 1}, // rows long enough for the vector curve, cut in three runs
};

// Every output pixel is the input pixel at the shifted position taken modulo the input size; with
// linearisation off it is copied bit for bit. The sums match a double sum of the values written.
template <class In, class Out>
void check_shift(const Geometry& g, bool linearize, int workers)
{
    SCOPED_TRACE("offset " + std::to_string(g.offset_x) + "," + std::to_string(g.offset_y) + " linearize " +
                 std::to_string(linearize));
    Test_Image<In> in(g.in_w, g.in_h, {.bottom_up = true, .x = g.in_x, .y = g.in_y});
    Test_Image<Out> out(g.out_w, g.out_h, {.x = g.out_x, .y = g.out_y, .row_padding = 8});
    test::fill_random(in.layer(), 3 + g.in_w);

    test::Test_Render_Context rc(workers);
    Kernel_Shift_Kernel<Layer<In>, Layer<Out>, Cpu_Pixel> kernel;
    kernel.in.image.in = in.layer();
    kernel.in.image.out = out.layer();
    kernel.in.offset_x = g.offset_x;
    kernel.in.offset_y = g.offset_y;
    kernel.in.linearize = linearize;
    kernel.run(rc);

    std::vector<double> sum(Out::channel_count, 0.0);
    for (int64_t y = 0; y < g.out_h; ++y)
        for (int64_t x = 0; x < g.out_w; ++x) {
            const In& p = in.at(wrap(x + g.out_x + g.offset_x - g.in_x, g.in_w),
                                wrap(y + g.out_y + g.offset_y - g.in_y, g.in_h));
            const Out& o = out.at(x, y);
            std::vector<double> expected;
            if constexpr (In::is_gray) {
                expected = {linearize ? linear_d(p.gray()) : p.gray()};
            } else {
                expected = {p.r(), p.g(), p.b(), p.a()};
                if (linearize)
                    for (int c = 0; c < 3; ++c)
                        expected[c] = linear_d(expected[c]);
                if (Out::extra_channels > 0) // the weight: grey of the colour as read
                    expected.push_back((double(p.r()) + p.g() + p.b()) / 3.0);
            }
            for (int c = 0; c < Out::channel_count; ++c) {
                if (!linearize && c < In::channel_count) {
                    ASSERT_TRUE(same_bits(o.channel(c), p.channel(c))) << x << "," << y << " channel " << c;
                }
                // Linearised colour is the single-value curve's, bit for bit, wherever the row is cut.
                if (linearize && c < (In::is_gray ? 1 : 3)) {
                    ASSERT_TRUE(same_bits(o.channel(c), rec709_to_linear(p.channel(c))))
                        << x << "," << y << " channel " << c;
                }
                ASSERT_NEAR(o.channel(c), expected[c], 2e-6 * (1 + std::abs(expected[c]))) << x << "," << y;
                sum[c] += expected[c];
            }
        }
    for (int c = 0; c < Out::channel_count; ++c)
        EXPECT_NEAR(kernel.out.sum.channel(c), sum[c], 1e-5 * sum[c]) << "channel " << c;
    EXPECT_TRUE(out.canaries_intact());
}

TEST(KernelShiftKernel, PeriodicCopyAndSumsForEveryInstance)
{
    for (const Geometry& g : geometries)
        for (bool linearize : {false, true}) {
            check_shift<Pixel_Rgba_F32, Pixel_Rgba_F32>(g, linearize, 3);
            check_shift<Pixel_Gray_F32, Pixel_Gray_F32>(g, linearize, 2);
            check_shift<Pixel_Rgba_F32, Pixel_Rgbaw_F32>(g, linearize, 4);
        }
}

TEST(KernelShiftKernel, WeightIsTakenBeforeLinearisation)
{
    Test_Image<Pixel_Rgba_F32> in(1, 1);
    Test_Image<Pixel_Rgbaw_F32> out(2, 1);
    in.at(0, 0) = {{0.3f, 0.6f, 0.9f, 0.5f}};
    test::Test_Render_Context rc(1);
    Kernel_Shift_Kernel<Layer<Pixel_Rgba_F32>, Layer<Pixel_Rgbaw_F32>, Cpu_Pixel> kernel;
    kernel.in.image.in = in.layer();
    kernel.in.image.out = out.layer();
    kernel.in.linearize = true;
    kernel.run(rc);
    const Pixel_Rgbaw_F32& o = out.at(1, 0);
    EXPECT_FLOAT_EQ(o.extra(0), 0.6f);
    EXPECT_NEAR(o.r(), linear_d(0.3), 1e-6);
    EXPECT_EQ(o.a(), 0.5f);
    EXPECT_FLOAT_EQ(kernel.out.sum.extra(0), 1.2f);
}

TEST(KernelShiftKernel, AllOnesSumExactlyOnManyWorkers)
{
    Test_Image<Pixel_Rgba_F32> in(2, 2);
    Test_Image<Pixel_Rgba_F32> out(64, 64);
    test::fill(in.layer(), Pixel_Rgba_F32{{1.0f, 1.0f, 1.0f, 1.0f}});
    test::Test_Render_Context rc(4);
    Kernel_Shift_Kernel<Layer<Pixel_Rgba_F32>, Layer<Pixel_Rgba_F32>, Cpu_Pixel> kernel;
    kernel.in.image.in = in.layer();
    kernel.in.image.out = out.layer();
    for (int run = 0; run < 2; ++run) { // the sum starts from zero on every run
        kernel.run(rc);
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(kernel.out.sum.channel(c), 4096.0f);
    }
    EXPECT_EQ(kernel.name(), "Shift Kernel");
}

// No data or no pixels on either side: nothing is written and the sums are zero. A layer whose
// width and height are both negative has a positive pixel count but no pixels either.
TEST(KernelShiftKernel, EmptyLayersWriteNothing)
{
    struct Case {
        int64_t in_w, in_h, out_w, out_h;
        bool in_null, out_null;
    };
    const Case cases[] = {{0, 4, 4, 4, false, false},   {4, 4, 4, 4, true, false},
                          {4, 4, 4, 4, false, true},    {4, 4, 4, 0, false, false},
                          {-2, -3, 4, 4, false, false}, {4, 4, -4, -4, false, false}};
    test::Test_Render_Context rc(2);
    for (const Case& c : cases) {
        Test_Image<Pixel_Rgba_F32> in(4, 4);
        Test_Image<Pixel_Rgba_F32> out(4, 4);
        test::fill_random(in.layer(), 1);
        test::fill(out.layer(), Pixel_Rgba_F32{{7, 7, 7, 7}});
        Kernel_Shift_Kernel<Layer<Pixel_Rgba_F32>, Layer<Pixel_Rgba_F32>, Cpu_Pixel> kernel;
        kernel.in.image.in = in.layer();
        kernel.in.image.in.set_dim(c.in_w, c.in_h);
        kernel.in.image.out = out.layer();
        kernel.in.image.out.set_dim(c.out_w, c.out_h);
        if (c.in_null) kernel.in.image.in.data = nullptr;
        if (c.out_null) kernel.in.image.out.data = nullptr;
        kernel.out.sum = {{5, 5, 5, 5}};
        kernel.run(rc);
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_EQ(kernel.out.sum.channel(ch), 0.0f);
        test::for_each_pixel(out.layer(),
                             [](const Pixel_Rgba_F32& p, int64_t, int64_t) { EXPECT_EQ(p.r(), 7.0f); });
    }
}

} // namespace
} // namespace kv
