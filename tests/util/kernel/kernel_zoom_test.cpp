// Box-sampling zoom against a brute-force double box average.

#include "util/kernel/kernel_zoom_cpu.h"

#include "support/reference_box.h"
#include "support/test_layer.h"
#include "support/test_render_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <type_traits>

namespace kv {
namespace {

using test::max_difference;
using test::Ref_Image;
using test::Test_Image;
using test::Test_Render_Context;

using Gray = Pixel_Gray_F32;
using Rgba = Pixel_Rgba_F32;

// Input and output pixel types may differ, so the kernel converts as it samples. An empty table
// means no prepared sums are given: 869 to 872 show that this path takes memory while a supplied
// table takes none. Modes are cast unchecked, which lets the test at 941 pass unknown values
// through.
template <class In_P, class Out_P>
void run_zoom(const Render_Context& rc, const Layer<In_P>& in, const Layer<Out_P>& out, float sx, float sy,
              uint32_t mx, uint32_t my, Zoom_Table_Layer<Layer<Out_P>> table = {})
{
    Kernel_Zoom<Layer<In_P>, Layer<Out_P>, Cpu_Pixel> kernel;
    kernel.in.image.in = in;
    kernel.in.image.out = out;
    kernel.in.image.sum_table = table;
    kernel.in.scale_x = sx;
    kernel.in.scale_y = sy;
    kernel.in.edge_mode_x = static_cast<Edge_Mode>(mx);
    kernel.in.edge_mode_y = static_cast<Edge_Mode>(my);
    kernel.run(rc);
}

// Flattens the layer row by row from y 0 upward, which is the order the hand-made expectations
// below are written in.
std::vector<float> rows_of(const Layer<Gray>& l)
{
    std::vector<float> v;
    for (int64_t y = 0; y < l.height(); ++y)
        for (int64_t x = 0; x < l.width(); ++x)
            v.push_back(l.at(x, y).gray());
    return v;
}

TEST(Kernel_Zoom, AllEdgeModePairsScalesAndSizesAgainstBoxAverage)
{
    Test_Render_Context rc(3);
    struct Sizes {
        int64_t in_w, in_h, out_w, out_h;
    };
    // The sizes both shrink and grow each axis independently. 1x3 into 4x2 covers a source only
    // one column wide.
    for (const Sizes s : {Sizes{7, 5, 9, 4}, Sizes{6, 8, 5, 7}, Sizes{1, 3, 4, 2}}) {
        Test_Image<Gray> in(s.in_w, s.in_h, {.bottom_up = true});
        test::fill_random(in.layer(), uint64_t(s.in_w * 10 + s.in_h));
        const Ref_Image src = test::ref_from_layer(in.layer());
        // The scales cover zero, below one, one, fractional and far beyond the image. The y scale
        // is derived at 701 so that it never matches x.
        for (float scale : {0.0f, 0.3f, 1.0f, 2.7f, 50.0f})
            for (uint32_t mx = 0; mx < 4; ++mx)
                for (uint32_t my = 0; my < 4; ++my) {
                    // Different scales per axis, so the axes cannot stand in for each other.
                    const float sy = scale == 0.0f ? 0.3f : scale * 0.75f;
                    Test_Image<Gray> out(s.out_w, s.out_h, {.row_padding = 4});
                    run_zoom(rc.context(), in.layer(), out.layer(), scale, sy, mx, my);
                    const Ref_Image want = test::ref_zoom(src, s.out_w, s.out_h, scale, sy, mx, my);
                    // The tolerance grows with the scale, because wider boxes add more values: at
                    // 50 it is 2e-5 * 51, about 1e-3.
                    EXPECT_LE(max_difference(out.layer(), want), 2e-5 * (1 + scale))
                        << s.in_w << "x" << s.in_h << " -> " << s.out_w << "x" << s.out_h << " scale "
                        << scale << " modes " << mx << "," << my;
                    EXPECT_TRUE(out.canaries_intact());
                }
    }
}

// Each instance once, with its conversion on the way in and out, against the reference. Float sources
// reach well outside 0 .. 1, so that RGBA float outputs clamp their alpha. Float outputs agree within
// a few units in the last place; integer outputs are the reference rounded half up, except where the
// reference lies within what single precision may err (4e-7 of the full value) of a half.
template <class In_P, class Out_P>
void check_instance()
{
    SCOPED_TRACE(::testing::Message()
                 << sizeof(In_P) << "-byte pixels into " << sizeof(Out_P) << "-byte ones");
    Test_Render_Context rc(2);
    Test_Image<In_P> in(11, 8, {.bottom_up = true});
    test::fill_random(in.layer(), 99, -1.5f, 2.5f);
    const Ref_Image raw = test::ref_from_layer(in.layer());
    constexpr bool int_in = !std::is_floating_point_v<typename In_P::value_type>;
    constexpr bool int_out = !std::is_floating_point_v<typename Out_P::value_type>;
    // Builds the source as the kernel should see it after conversion. RGB into gray is the mean of
    // the three colours, floored for integer sources. Gray into RGBA copies gray into the colours
    // and gives alpha 1. An integer source feeding a float output is divided by its white. Two
    // integer types keep their own units.
    Ref_Image src(raw.w, raw.h, Out_P::color_channels);
    for (int64_t y = 0; y < raw.h; ++y)
        for (int64_t x = 0; x < raw.w; ++x)
            for (int64_t ch = 0; ch < src.c; ++ch) {
                double v;
                if constexpr (Out_P::is_gray && !In_P::is_gray) {
                    const double s = raw.at(x, y, 0) + raw.at(x, y, 1) + raw.at(x, y, 2);
                    v = int_in ? std::floor(s / 3) : s / 3;
                } else if constexpr (In_P::is_gray && !Out_P::is_gray) {
                    v = ch == 3 ? 1.0 : raw.at(x, y, 0);
                } else {
                    v = raw.at(x, y, ch);
                }
                // For integer input and float output, a value equal to In_P::white becomes 1.0. In
                // every other pairing the value stays as it is.
                src.at(x, y, ch) = (int_in && !int_out) ? v / double(In_P::white) : v;
            }
    Test_Image<Out_P> out(6, 5);
    // Box sizes 1.9 and 1.4, with x in mode 1 and y in mode 3, against the same settings in the
    // reference.
    run_zoom(rc.context(), in.layer(), out.layer(), 1.9f, 1.4f, 1, 3);
    const Ref_Image want = test::ref_zoom(src, 6, 5, 1.9f, 1.4f, 1, 3);
    int clamped = 0;
    for (int64_t y = 0; y < 5; ++y)
        for (int64_t x = 0; x < 6; ++x)
            for (int64_t ch = 0; ch < want.c; ++ch) {
                const double w = want.at(x, y, ch);
                const double got = double(out.layer().at(x, y).channel(int(ch)));
                if constexpr (int_out) {
                    const double white = double(Out_P::white);
                    // Stored values are rounded half up and clamped to 0..white. The reference may
                    // also sit up to 4e-7 of white to either side of a half, so three roundings
                    // are accepted: for a white of 255 that margin is about 1e-4.
                    const auto stored = [&](double v) { return std::clamp(std::floor(v + 0.5), 0.0, white); };
                    const double error = 4e-7 * white;
                    EXPECT_TRUE(got == stored(w) || got == stored(w - error) || got == stored(w + error))
                        << "pixel " << x << "," << y << " channel " << ch << ": " << got << " for " << w;
                } else if (!Out_P::is_gray && ch == 3) {
                    // The clamped alphas are counted so that 768 can show that the -1.5 .. 2.5
                    // source really pushes some out of 0..1.
                    clamped += w < 0.0 || w > 1.0 ? 1 : 0;
                    EXPECT_NEAR(got, std::clamp(w, 0.0, 1.0), 2e-6) << "pixel " << x << "," << y << " alpha";
                } else {
                    EXPECT_NEAR(got, w, 2e-6 * (1.0 + std::fabs(w)))
                        << "pixel " << x << "," << y << " channel " << ch;
                }
            }
    // Only float RGBA into float RGBA both carries the source alpha through unchanged and clamps
    // it, so the count is asserted there alone.
    if constexpr (std::is_same_v<In_P, Rgba> && std::is_same_v<Out_P, Rgba>) {
        EXPECT_GT(clamped, 3); // the clamp of the alpha is exercised
    }
}

TEST(Kernel_Zoom, EveryInstanceMatchesTheReferenceWithItsConversions)
{
    check_instance<Rgba, Rgba>();
    check_instance<Pixel_Rgba_U16, Pixel_Rgba_U16>();
    check_instance<Pixel_Rgba_U8, Pixel_Rgba_U8>();
    check_instance<Pixel_Rgba_U16, Rgba>();
    check_instance<Pixel_Rgba_U8, Rgba>();
    check_instance<Gray, Gray>();
    check_instance<Gray, Rgba>();
    check_instance<Rgba, Gray>();
    check_instance<Pixel_Rgba_U16, Gray>();
    check_instance<Pixel_Rgba_U8, Gray>();
}

TEST(Kernel_Zoom, GrayIntoRgbaAlphaIsTheShareOnTheSource)
{
    Test_Render_Context rc(2);
    Test_Image<Gray> in(4, 4);
    test::fill(in.layer(), Gray{{1.0f}});
    Test_Image<Rgba> out(4, 4);
    // Mode 3 reads zero outside. At scale 1 the box weights are 0.25, 0.5, 0.25 per axis, so an
    // edge pixel loses 0.25 and keeps 0.75. Every channel, alpha too, equals the product of the
    // two axis shares: 0.5625 in the corners.
    run_zoom(rc.context(), in.layer(), out.layer(), 1, 1, 3, 3);
    const float edge[4] = {0.75f, 1.0f, 1.0f, 0.75f};
    for (int64_t y = 0; y < 4; ++y)
        for (int64_t x = 0; x < 4; ++x)
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_FLOAT_EQ(out.at(x, y).channel(ch), edge[x] * edge[y]) << x << "," << y << " ch " << ch;
}

TEST(Kernel_Zoom, ConstantImageStaysConstantUnlessTheOutsideIsZero)
{
    Test_Render_Context rc(2);
    Test_Image<Gray> in(9, 6);
    test::fill(in.layer(), Gray{{0.37f}});
    for (float scale : {0.0f, 0.3f, 1.0f, 2.7f, 50.0f})
        for (uint32_t mode = 0; mode < 3; ++mode) {
            Test_Image<Gray> out(7, 10);
            // The pairs are (0, 2), (1, 1) and (2, 0). None uses mode 3, whose zero outside would
            // pull the edges down as at 792.
            run_zoom(rc.context(), in.layer(), out.layer(), scale, scale, mode, 2 - mode);
            for (float v : rows_of(out.layer()))
                ASSERT_NEAR(v, 0.37f, 2e-6) << "scale " << scale << " mode " << mode;
        }
}

TEST(Kernel_Zoom, SmallFramesByHand)
{
    Test_Render_Context rc(2);
    const auto zoom_gray = [&](const std::vector<float>& src, int64_t w, int64_t h, int64_t ow, int64_t oh,
                               float sx, float sy, uint32_t mode) {
        Test_Image<Gray> in(w, h);
        for (int64_t i = 0; i < w * h; ++i)
            in.at(i % w, i / w).gray() = src[size_t(i)];
        Test_Image<Gray> out(ow, oh);
        run_zoom(rc.context(), in.layer(), out.layer(), sx, sy, mode, mode);
        return rows_of(out.layer());
    };
    const auto expect_near = [](const std::vector<float>& got, const std::vector<float>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], want[i], 1e-6) << "pixel " << i;
    };
    // Worked, with per-axis weights 0.25, 0.5, 0.25: the centre is 16 * 0.25 = 4, the edge middles
    // 16 * 0.125 = 2 and the corners 16 * 0.0625 = 1.
    expect_near(zoom_gray({0, 0, 0, 0, 16, 0, 0, 0, 0}, 3, 3, 3, 3, 1, 1, 3), {1, 2, 1, 2, 4, 2, 1, 2, 1});
    const std::vector<float> ones(16, 1.0f);
    expect_near(zoom_gray(ones, 4, 4, 4, 4, 1, 1, 3), {0.5625f, 0.75f, 0.75f, 0.5625f, 0.75f, 1, 1, 0.75f,
                                                       0.75f, 1, 1, 0.75f, 0.5625f, 0.75f, 0.75f, 0.5625f});
    expect_near(zoom_gray(ones, 4, 4, 4, 4, 1, 1, 0), ones);
    // Worked, in clamp mode: pixel 0 is 0.25 * 0 + 0.5 * 0 + 0.25 * 1 = 0.25, and pixel 3 is 0.25
    // * 2 + 0.5 * 3 + 0.25 * 3 = 2.75.
    expect_near(zoom_gray({0, 1, 2, 3}, 4, 1, 4, 1, 1, 1, 0), {0.25f, 1, 2, 2.75f});
    expect_near(zoom_gray({0, 1, 2, 3}, 4, 1, 8, 1, 0.5f, 0.5f, 0),
                {1.0f / 6, 0.5f, 1, 1.5f, 2, 2.5f, 17.0f / 6, 3});
    expect_near(zoom_gray({0, 1, 2, 3}, 4, 1, 4, 1, 0, 0, 0), {2, 2, 2, 2});
    expect_near(zoom_gray(ones, 4, 4, 2, 2, 2, 2, 3), {4.0f / 9, 2.0f / 3, 2.0f / 3, 1});

    // 8-bit output rounds half up: 127.5 -> 128, 254.5 -> 255, 0.5 -> 1.
    Test_Image<Pixel_Rgba_U8> in(3, 1);
    in.at(0, 0) = Pixel_Rgba_U8{{0, 0, 0, 0}};
    in.at(1, 0) = Pixel_Rgba_U8{{127, 254, 0, 0}};
    in.at(2, 0) = Pixel_Rgba_U8{{128, 255, 1, 0}};
    Test_Image<Pixel_Rgba_U8> out(1, 1);
    run_zoom(rc.context(), in.layer(), out.layer(), 0, 0, 0, 0);
    EXPECT_EQ(out.at(0, 0).r(), 128);
    EXPECT_EQ(out.at(0, 0).g(), 255);
    EXPECT_EQ(out.at(0, 0).b(), 1);
    // Alpha is 0 in all three source pixels, so it stays exactly 0.
    EXPECT_EQ(out.at(0, 0).a(), 0);
}

TEST(Kernel_Zoom, PreparedTableGivesTheSameBitsAndWorksWithoutSource)
{
    Test_Render_Context rc(2);
    Test_Image<Pixel_Rgba_U8> in(13, 9, {.bottom_up = true});
    test::fill_random(in.layer(), 5);
    Test_Image<Rgba> table(13, 9);
    {
        // A two-dimensional prefix sum of the 8-bit source, stored as float RGBA: the same kind of
        // table the kernel would build for itself.
        Kernel_Prefix_Scan_2d<Layer<Pixel_Rgba_U8>, Layer<Rgba>, Cpu_Pixel> scan;
        scan.in.image.in = in.layer();
        scan.in.image.out = table.layer();
        scan.in.two_dimensional = true;
        scan.run(rc.context());
    }
    Test_Image<Rgba> built(8, 7), prepared(8, 7);
    run_zoom(rc.context(), in.layer(), built.layer(), 1.7f, 1.2f, 1, 2);
    // The count is taken after the first run, so the second run's use of memory alone is measured.
    const int64_t taken = rc.memory_stats().taken;
    run_zoom(rc.context(), in.layer(), prepared.layer(), 1.7f, 1.2f, 1, 2, table.layer());
    EXPECT_EQ(rc.memory_stats().taken, taken) << "a prepared table is used as it is";
    // The table must be the one the kernel builds internally, since the bits match exactly.
    EXPECT_TRUE(test::same_pixels(prepared.layer(), built.layer()));

    // Without a source the corners read nothing but keep their weight: a table of ones at scale 1
    // misses the four corner sixteenths everywhere, under every rule.
    Test_Image<Gray> ones(5, 4);
    test::fill(ones.layer(), Gray{{1.0f}});
    Test_Image<Gray> gray_table(5, 4);
    {
        Kernel_Prefix_Scan_2d<Layer<Gray>, Layer<Gray>, Cpu_Pixel> scan;
        scan.in.image.in = ones.layer();
        scan.in.image.out = gray_table.layer();
        scan.run(rc.context());
    }
    for (uint32_t mode = 0; mode < 3; ++mode) {
        Test_Image<Gray> out(5, 4);
        // An empty source layer with a table: the kernel must sample only through the table. Every
        // output is 0.75, that is 1 minus four corner sixteenths, whatever the mode.
        run_zoom(rc.context(), Layer<Gray>{}, out.layer(), 1, 1, mode, mode, gray_table.layer());
        for (float v : rows_of(out.layer()))
            EXPECT_FLOAT_EQ(v, 0.75f) << "mode " << mode;
    }
}

TEST(Kernel_Zoom, SameBitsWithAnyWorkerCountAndNeverNoChunk)
{
    Test_Image<Rgba> in(23, 17);
    test::fill_random(in.layer(), 11);
    Test_Image<Rgba> reference(31, 12);
    run_zoom(Test_Render_Context(1).context(), in.layer(), reference.layer(), 0.8f, 1.3f, 1, 0);
    for (int workers : {2, 16}) {
        Test_Image<Rgba> out(31, 12);
        run_zoom(Test_Render_Context(workers).context(), in.layer(), out.layer(), 0.8f, 1.3f, 1, 0);
        EXPECT_TRUE(test::same_pixels(out.layer(), reference.layer())) << workers << " workers";
    }
    Test_Render_Context rc(4);
    Render_Context no_cpus = rc.context();
    // A context whose thread_count answers 0 must still render every row, and with the same bits
    // as the one-worker reference.
    no_cpus.thread_count = [](int64_t) -> int64_t { return 0; };
    Test_Image<Rgba> out(31, 12);
    run_zoom(no_cpus, in.layer(), out.layer(), 0.8f, 1.3f, 1, 0);
    EXPECT_TRUE(test::same_pixels(out.layer(), reference.layer()));
}

TEST(Kernel_Zoom, EmptyOutputMissingInputsAndBadScales)
{
    Test_Render_Context rc(2);
    // No output: nothing is built, nothing asserted.
    Test_Image<Gray> in(4, 3);
    test::fill(in.layer(), Gray{{1.0f}});
    Test_Image<Gray> empty(0, 5);
    // Zero output width returns before any checks, even with neither a source nor a table, and
    // builds nothing.
    run_zoom(rc.context(), Layer<Gray>{}, empty.layer(), 1, 1, 0, 0);
    EXPECT_EQ(rc.memory_stats().created, 0);

    // Neither a source nor a table.
    Test_Image<Gray> out(3, 3);
    try {
        // A non-empty output with neither input must raise Exception_Assert, with condition
        // "false" and the stated message.
        run_zoom(rc.context(), Layer<Gray>{}, out.layer(), 1, 1, 0, 0);
        ADD_FAILURE() << "no exception";
    } catch (const Exception_Assert& e) {
        EXPECT_EQ(e.condition(), "false");
        EXPECT_STREQ(e.what(), "need either input image or a prepared sum table");
    }

    // Non-finite scales read nothing; unknown edge modes clamp.
    for (float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f}) {
        // NaN, infinity and 1e30 must not crash or spread NaN. Since the source is all ones, each
        // output is accepted as 0 or 1.
        run_zoom(rc.context(), in.layer(), out.layer(), bad, 1, 1, 1);
        for (float v : rows_of(out.layer()))
            EXPECT_TRUE(v == 0.0f || std::fabs(v - 1.0f) < 1e-5) << v;
    }
    Test_Image<Gray> clamped(3, 3);
    // Modes 9 and 77 must give the same bits as modes 0 and 0.
    run_zoom(rc.context(), in.layer(), out.layer(), 2.5f, 3, 9, 77);
    run_zoom(rc.context(), in.layer(), clamped.layer(), 2.5f, 3, 0, 0);
    EXPECT_TRUE(test::same_pixels(out.layer(), clamped.layer()));
}

// Box sums far outside the table reduce to a few in-range reads yet equal the brute-force sum.
TEST(Kernel_Zoom, SumTableBoxAgainstBruteForce)
{
    Test_Render_Context rc(1);
    for (int64_t n : {1, 3, 4}) {
        Test_Image<Gray> in(n, n + 1);
        for (int64_t y = 0; y < n + 1; ++y)
            for (int64_t x = 0; x < n; ++x)
                in.at(x, y).gray() = float(1 + x + 10 * y);
        Test_Image<Gray> table(n, n + 1);
        Kernel_Prefix_Scan_2d<Layer<Gray>, Layer<Gray>, Cpu_Pixel> scan;
        scan.in.image.in = in.layer();
        scan.in.image.out = table.layer();
        scan.run(rc.context());
        const Ref_Image src = test::ref_from_layer(in.layer());
        std::mt19937 rng(static_cast<unsigned>(n));
        // Box bounds reach about nine widths beyond both ends, so every mode must fold or drop
        // positions far outside the table.
        std::uniform_int_distribution<int64_t> pos(-9 * n - 4, 10 * n + 4);
        for (int k = 0; k < 150; ++k) {
            int64_t a0 = pos(rng), a1 = pos(rng), b0 = pos(rng), b1 = pos(rng);
            if (a0 > a1) std::swap(a0, a1);
            if (b0 > b1) std::swap(b0, b1);
            for (uint32_t mx = 0; mx < 4; ++mx)
                for (uint32_t my = 0; my < 4; ++my) {
                    double want = 0;
                    for (int64_t j = b0 + 1; j <= b1; ++j)
                        for (int64_t i = a0 + 1; i <= a1; ++i) {
                            // Each column i and row j from a0 + 1 .. a1 and b0 + 1 .. b1 is mapped
                            // by test::ref_edge. A negative result is a position that reads
                            // nothing and adds 0.
                            const int64_t x = test::ref_edge(mx, i, src.w), y = test::ref_edge(my, j, src.h);
                            if (x >= 0 && y >= 0) want += src.at(x, y, 0);
                        }
                    float count = 0;
                    const float got = sum_table_box(table.layer(), mx, my, a0, a1, b0, b1, count);
                    // The tolerance is relative plus a small absolute term, since large float sums
                    // of a few table reads lose low bits.
                    ASSERT_NEAR(got, want, 1e-6 * std::fabs(want) + 1e-3)
                        << "n " << n << " cols " << a0 << ".." << a1 << " rows " << b0 << ".." << b1
                        << " modes " << mx << "," << my;
                    // count is the full box area under every mode, including positions that read
                    // nothing, so weights stay with the box even where the outside is zero.
                    ASSERT_EQ(count, float((a1 - a0) * (b1 - b0)));
                }
        }
    }
}

} // namespace
} // namespace kv

namespace kv {
namespace {

TEST(Kernel_Zoom, AbortMidwayReleasesTheBuiltTable)
{
    test::Test_Render_Context rc(1);
    test::Test_Image<Pixel_Rgba_U8> in(16, 12);
    test::fill_random(in.layer(), 2);
    test::Test_Image<Pixel_Rgba_U8> out(16, 12);
    // 36 checks: 2 + 13 + 17 = 32 are spent building the table, and the rest land inside the zoom
    // rows.
    rc.abort_after_checks(36); // past the table (2 + 13 + 17 checks), inside the zoom rows
    EXPECT_THROW(run_zoom(rc.context(), in.layer(), out.layer(), 1, 1, 0, 0), Exception_Abort);
    // The kernel built one table itself, and the abort released all of it.
    EXPECT_EQ(rc.memory_stats().taken, 1);
    EXPECT_EQ(rc.memory_stats().live_bytes, 0);
}

} // namespace
} // namespace kv
