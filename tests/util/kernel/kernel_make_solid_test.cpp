/*
 * Checks the make-solid kernel, which makes every pixel of a layer opaque in place. Straight
 * colour is multiplied by its alpha, matching the floored integer v * alpha / 255 for 8-bit
 * pixels; premultiplied colour is kept, and alpha becomes full white. The tests cover every 8-bit
 * colour and alpha pair, hand-picked 16-bit and float pixels, and empty layers, which must launch
 * nothing.
 */
#include <cstdint>

#include <gtest/gtest.h>

#include "support/test_layer.h"
#include "support/test_render_context.h"
#include "util/kernel/kernel_make_solid_cpu.h"

namespace kv {
namespace {

using test::Test_Image;

template <class P>
void make_solid(const test::Test_Render_Context& rc, const Layer<P>& layer)
{
    // The one layer is both source and destination, so the kernel edits it in place.
    Kernel_Make_Solid<Layer<P>, Cpu_Pixel> kernel;
    kernel.in.image.io = layer;
    kernel.run(rc);
}

TEST(Kernel_Make_Solid, EveryEightBitColourAndAlphaPairAgainstIntegerArithmetic)
{
    test::Test_Render_Context rc(4);
    for (bool premultiplied : {false, true}) {
        // Pixel (c, alpha) holds colour c in R, 255 - c in G and c / 2 in B.
        Test_Image<Pixel_Rgba_U8> image(256, 256, {.bottom_up = true, .premultiplied = premultiplied});
        test::for_each_pixel(image.layer(), [](Pixel_Rgba_U8& p, std::int64_t c, std::int64_t alpha) {
            // The column index is the colour and the row index the alpha, so each of the 65536
            // pairs occurs once.
            p = {{std::uint8_t(c), std::uint8_t(255 - c), std::uint8_t(c / 2), std::uint8_t(alpha)}};
        });
        make_solid(rc, image.layer());
        EXPECT_TRUE(image.canaries_intact());
        test::for_each_pixel(image.layer(), [&](Pixel_Rgba_U8& p, std::int64_t c, std::int64_t alpha) {
            // Straight colour times alpha in integer arithmetic, e.g. c = 200 at alpha 128 gives
            // 200 * 128 / 255 = 100; premultiplied colour stays.
            auto expect = [&](std::int64_t v) { return premultiplied ? v : v * alpha / 255; };
            ASSERT_EQ(p.r(), expect(c)) << c << " " << alpha;
            ASSERT_EQ(p.g(), expect(255 - c)) << c << " " << alpha;
            ASSERT_EQ(p.b(), expect(c / 2)) << c << " " << alpha;
            ASSERT_EQ(p.a(), 255);
        });
    }
}

TEST(Kernel_Make_Solid, SixteenBitAndFloatPixels)
{
    test::Test_Render_Context rc(2);
    Test_Image<Pixel_Rgba_U16> u16(2, 1);
    // Alpha 0 zeroes all colour; full alpha leaves the second pixel as it was.
    u16.at(0, 0) = {{65535, 0, 32768, 0}};
    u16.at(1, 0) = {{65535, 1000, 32768, 65535}};
    make_solid(rc, u16.layer());
    const Pixel_Rgba_U16 expected16[] = {{{0, 0, 0, 65535}}, {{65535, 1000, 32768, 65535}}};
    for (int i = 0; i < 2; ++i) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(u16.at(i, 0).channel(c), expected16[i].channel(c)) << i << " " << c;
        }
    }

    Test_Image<Pixel_Rgba_F32> f32(1, 1);
    // Float channels are scaled without clamping: 2.0 and -1.0 times 0.25 give 0.5 and -0.25.
    f32.at(0, 0) = {{0.5f, 2.0f, -1.0f, 0.25f}};
    make_solid(rc, f32.layer());
    EXPECT_EQ(f32.at(0, 0).r(), 0.125f);
    EXPECT_EQ(f32.at(0, 0).g(), 0.5f);
    EXPECT_EQ(f32.at(0, 0).b(), -0.25f);
    EXPECT_EQ(f32.at(0, 0).a(), 1.0f);
}

TEST(Kernel_Make_Solid, EmptyLayerRunsNoRow)
{
    test::Test_Render_Context rc(2);
    Test_Image<Pixel_Rgba_U8> image(0, 4);
    Kernel_Make_Solid<Layer<Pixel_Rgba_U8>, Cpu_Pixel> kernel;
    kernel.in.image.io = image.layer();
    kernel.run(rc);
    EXPECT_EQ(rc.abort_checks(), 1); // only run's own check: no launch
    // A default layer has no pixels; running on it must leave the earlier image untouched.
    kernel.in.image.io = Layer<Pixel_Rgba_U8>{};
    kernel.run(rc);
    EXPECT_TRUE(image.canaries_intact());
    EXPECT_EQ(kernel.name(), "make solid");
    Test_Image<Pixel_Rgba_U8> host(3, 5, {.bottom_up = true});
    kernel.in.image.io = host.layer();
    // Twice -12 times the 5 rows: a row of 3 four-byte pixels spans 12 bytes, negative here
    // because the layer is stored bottom-up.
    EXPECT_EQ(kernel.workload(), 2 * -12 * 5);
}

} // namespace
} // namespace kv
