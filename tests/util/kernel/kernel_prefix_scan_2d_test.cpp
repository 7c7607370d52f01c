// Summed-area tables against naive double sums.

#include "util/kernel/kernel_prefix_scan_2d_cpu.h"

#include "support/reference_box.h"
#include "support/test_layer.h"
#include "support/test_render_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

namespace kv {
namespace {

using test::max_difference;
using test::Ref_Image;
using test::Test_Image;
using test::Test_Render_Context;

// What each source pixel adds to a table of pixel type Table_P, computed in double.
template <class Table_P, class In_P>
Ref_Image ref_table_input(const Layer<In_P>& in)
{
    // The source is read as double values; each branch below maps its channels to the table's.
    const Ref_Image src = test::ref_from_layer(in);
    Ref_Image r(in.width(), in.height(), Table_P::color_channels);
    for (int64_t y = 0; y < in.height(); ++y)
        for (int64_t x = 0; x < in.width(); ++x) {
            // Grey into grey copies the single channel.
            if constexpr (Table_P::is_gray && In_P::is_gray) {
                r.at(x, y, 0) = src.at(x, y, 0);
            } else if constexpr (Table_P::is_gray) {
                // RGBA into grey averages the three colour channels, floored for integer sources:
                // 255, 255 and 254 sum to 764, and 764 / 3 = 254.67 becomes 254.
                const double s = src.at(x, y, 0) + src.at(x, y, 1) + src.at(x, y, 2);
                r.at(x, y, 0) =
                    std::is_floating_point_v<typename In_P::value_type> ? s / 3 : std::floor(s / 3);
            } else if constexpr (In_P::is_gray) {
                // Grey into RGBA repeats the grey in all three colours and adds 1 in alpha, so the
                // alpha channel of the summed table counts pixels.
                for (int ch = 0; ch < 3; ++ch)
                    r.at(x, y, ch) = src.at(x, y, 0);
                r.at(x, y, 3) = 1;
            } else {
                for (int ch = 0; ch < 4; ++ch)
                    r.at(x, y, ch) = src.at(x, y, ch);
            }
        }
    return r;
}

template <class In_P, class Table_P>
void run_scan(const Render_Context& rc, const Layer<In_P>& in, const Layer<Table_P>& out,
              bool two_dimensional)
{
    // Connects the source and the table, sets whether to sum in two dimensions, then runs once.
    Kernel_Prefix_Scan_2d<Layer<In_P>, Layer<Table_P>, Cpu_Pixel> kernel;
    kernel.in.image.in = in;
    kernel.in.image.out = out;
    kernel.in.two_dimensional = two_dimensional;
    kernel.run(rc);
}

// Integer-valued sources whose totals stay below 2^24 are summed exactly; float sources closely.
template <class In_P, class Table_P>
void check_instance(int64_t w, int64_t h, double tolerance)
{
    Test_Render_Context rc(3);
    // The source is stored bottom-up at an offset while the table is top-down with row padding, so
    // the two layouts differ.
    Test_Image<In_P> in(w, h, {.bottom_up = true, .x = -5, .y = 11});
    // The seed depends on the size, so each instance sees different data.
    test::fill_random(in.layer(), uint64_t(w * 131 + h));
    if constexpr (std::is_same_v<In_P, Pixel_Gray_F32>) // whole numbers, so the sums are exact too
        test::for_each_pixel(in.layer(),
                             [](In_P& p, int64_t, int64_t) { p.gray() = std::floor(p.gray() * 1000); });
    // The per-pixel reference input is built once and summed again for each flag value.
    const Ref_Image input = ref_table_input<Table_P>(in.layer());
    for (bool two_dimensional : {true, false}) {
        Test_Image<Table_P> out(w, h, {.row_padding = 12});
        run_scan(rc.context(), in.layer(), out.layer(), two_dimensional);
        // Compared with the double-precision prefix sum for the same flag value; a tolerance of 0
        // demands exact equality.
        EXPECT_LE(max_difference(out.layer(), test::ref_prefix_sum(input, two_dimensional)), tolerance)
            << "two_dimensional " << two_dimensional;
        EXPECT_TRUE(out.canaries_intact());
    }
}

TEST(Kernel_Prefix_Scan_2d, EveryInstanceAgainstNaiveSums)
{
    // The largest 8-bit total is 255 times 851 pixels = 216,985 and the largest 16-bit one 65535
    // times 63 = 4,128,705, both below 2^24 = 16,777,216, so single-precision tables hold them
    // exactly.
    check_instance<Pixel_Rgba_U8, Pixel_Rgba_F32>(37, 23, 0.0);
    check_instance<Pixel_Rgba_U8, Pixel_Gray_F32>(36, 21, 0.0);
    check_instance<Pixel_Rgba_U16, Pixel_Rgba_F32>(9, 7, 0.0);
    check_instance<Pixel_Rgba_U16, Pixel_Gray_F32>(8, 6, 0.0);
    check_instance<Pixel_Gray_F32, Pixel_Gray_F32>(17, 13, 0.0);
    check_instance<Pixel_Gray_F32, Pixel_Rgba_F32>(16, 12, 0.0);
    // Float RGBA sources round in single precision and are allowed 1e-4.
    check_instance<Pixel_Rgba_F32, Pixel_Rgba_F32>(19, 14, 1e-4);
    check_instance<Pixel_Rgba_F32, Pixel_Gray_F32>(18, 15, 1e-4);
}

TEST(Kernel_Prefix_Scan_2d, SameBitsWithAnyWorkerCountAndNeverNoChunk)
{
    Test_Image<Pixel_Rgba_F32> in(41, 29);
    test::fill_random(in.layer(), 7, -1.0f, 1.0f);
    Test_Image<Pixel_Rgba_F32> reference(41, 29);
    // The single-worker result is the reference that each other worker count must reproduce bit
    // for bit.
    run_scan(Test_Render_Context(1).context(), in.layer(), reference.layer(), true);
    for (int workers : {2, 16}) {
        Test_Image<Pixel_Rgba_F32> out(41, 29);
        run_scan(Test_Render_Context(workers).context(), in.layer(), out.layer(), true);
        EXPECT_TRUE(test::same_pixels(out.layer(), reference.layer())) << workers << " workers";
    }
    // A host that reports no CPUs: the columns are still summed.
    Test_Render_Context rc(4);
    Render_Context no_cpus = rc.context();
    // The thread-count callback returns 0 whatever its argument; the scan must still produce the
    // reference.
    no_cpus.thread_count = [](int64_t) -> int64_t { return 0; };
    Test_Image<Pixel_Rgba_F32> out(41, 29);
    run_scan(no_cpus, in.layer(), out.layer(), true);
    EXPECT_TRUE(test::same_pixels(out.layer(), reference.layer()));
}

TEST(Kernel_Prefix_Scan_2d, SinglePixelsByHand)
{
    Test_Render_Context rc(2);
    // 764 / 3 truncated into a grey table; 255 per channel into an RGBA one.
    Test_Image<Pixel_Rgba_U8> px(1, 1);
    px.at(0, 0) = Pixel_Rgba_U8{{255, 255, 254, 255}};
    Test_Image<Pixel_Gray_F32> gray(1, 1);
    run_scan(rc.context(), px.layer(), gray.layer(), true);
    EXPECT_EQ(gray.at(0, 0).gray(), 254.0f);
    px.at(0, 0) = Pixel_Rgba_U8{{255, 255, 255, 255}};
    Test_Image<Pixel_Rgba_F32> rgba(1, 1);
    run_scan(rc.context(), px.layer(), rgba.layer(), true);
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_EQ(rgba.at(0, 0).channel(ch), 255.0f);

    // A grey-to-RGBA table counts pixels in its alpha.
    Test_Image<Pixel_Gray_F32> g(7, 5);
    test::fill_random(g.layer(), 3);
    Test_Image<Pixel_Rgba_F32> t(7, 5);
    run_scan(rc.context(), g.layer(), t.layer(), true);
    // The bottom-right entry sums the alpha of all 7 times 5 = 35 pixels, each 1.
    EXPECT_EQ(t.at(6, 4).a(), 35.0f);
}

TEST(Kernel_Prefix_Scan_2d, TablesOfAnotherSizeAreWrittenWhollyAndNothingBeyond)
{
    Test_Render_Context rc(2);
    Test_Image<Pixel_Gray_F32> in(5, 4);
    // With every source pixel 1, each table entry counts the source pixels in its rectangle.
    test::fill(in.layer(), Pixel_Gray_F32{{1.0f}});
    // Larger table: the source counts as zeros where it has no pixels.
    Test_Image<Pixel_Gray_F32> big(8, 6);
    run_scan(rc.context(), in.layer(), big.layer(), true);
    // Beyond the 5 by 4 source the counts stop growing, e.g. (7, 5) holds 5 times 4 = 20.
    for (int64_t y = 0; y < 6; ++y)
        for (int64_t x = 0; x < 8; ++x)
            EXPECT_EQ(big.at(x, y).gray(), float(std::min<int64_t>(x + 1, 5) * std::min<int64_t>(y + 1, 4)));
    // Smaller table: only what it covers, and no write outside it.
    Test_Image<Pixel_Gray_F32> small(3, 2);
    run_scan(rc.context(), in.layer(), small.layer(), true);
    // Entry (2, 1) covers 3 by 2 ones, so it holds 6.
    EXPECT_EQ(small.at(2, 1).gray(), 6.0f);
    EXPECT_TRUE(small.canaries_intact());
    // No source pixels at all: zeros.
    Layer<Pixel_Gray_F32> none = in.layer();
    none.data = nullptr;
    // Null data replaces the 6 left by the previous run with 0.
    run_scan(rc.context(), none, small.layer(), true);
    EXPECT_EQ(small.at(2, 1).gray(), 0.0f);
    // A table one row high is the row's running sum.
    Test_Image<Pixel_Gray_F32> row(5, 1);
    run_scan(rc.context(), in.layer(), row.layer(), true);
    // Five ones in a row sum to 5 at its last pixel.
    EXPECT_EQ(row.at(4, 0).gray(), 5.0f);
}

} // namespace
} // namespace kv
