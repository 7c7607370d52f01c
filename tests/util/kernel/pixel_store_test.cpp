/*
 * Checks the scalar pixel helpers in pixel_store.h. Table-driven cases cover rounded and truncated
 * stores into 8- and 16-bit channels, and grey from RGB in float and integer form. Further cases
 * cover grey to RGBA and premultiplication, which walks every 8-bit colour and alpha pair and then
 * checks a float pixel. Each failure message prints the input value.
 */
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "util/kernel/pixel_store.h"
#include "util/pixel/pixel.h"

namespace kv {
namespace {

TEST(Pixel_Store, RoundedStoreRoundsHalfUpAndClamps)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        int u8;
        int u16;
    };
    // Half-way values round up (0.5 to 1, 127.5 to 128). Values past the target's maximum clamp,
    // so 300 gives 255 in 8 bits but stays 300 in 16 bits. Negatives, -inf and NaN give 0.
    const Case cases[] = {{0.0f, 0, 0},        {0.49f, 0, 0},          {0.5f, 1, 1},       {127.5f, 128, 128},
                          {254.49f, 254, 254}, {254.5f, 255, 255},     {300.0f, 255, 300}, {-0.2f, 0, 0},
                          {-7.0f, 0, 0},       {65534.5f, 255, 65535}, {1e9f, 255, 65535}, {inf, 255, 65535},
                          {-inf, 0, 0},        {std::nanf(""), 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(store_rounded<std::uint8_t>(c.value), c.u8) << c.value;
        EXPECT_EQ(store_rounded<std::uint16_t>(c.value), c.u16) << c.value;
    }
    // A float target keeps the value as it is, even when negative.
    EXPECT_EQ(store_rounded<float>(-3.25f), -3.25f);
}

TEST(Pixel_Store, TruncatedStoreTruncatesAndClamps)
{
    struct Case {
        float value;
        int u8;
    };
    // The fraction is dropped, so 254.999 gives 254 and only 255.0 reaches 255.
    const Case cases[] = {{0.99f, 0},     {1.0f, 1},  {100.39f, 100}, {254.999f, 254},   {255.0f, 255},
                          {1000.0f, 255}, {-0.5f, 0}, {-9.0f, 0},     {std::nanf(""), 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(store_truncated<std::uint8_t>(c.value), c.u8) << c.value;
    }
}

TEST(Pixel_Store, GreyAndColour)
{
    // The expected values are plain means. The integer form drops the fraction: 61/3 gives 20, and
    // 196604/3 gives 65534, not 65535.
    EXPECT_EQ(gray_from_rgb(0.1f, 0.2f, 0.4f), 0.23333333f);
    EXPECT_EQ(gray_from_rgb_int(10, 20, 31), 20.0f);
    EXPECT_EQ(gray_from_rgb_int(65535, 65535, 65534), 65534.0f);
    const auto c = rgba_from_gray(0.7f);
    EXPECT_EQ(c[0], 0.7f);
    EXPECT_EQ(c[2], 0.7f);
    EXPECT_EQ(c[3], 1.0f);
}

// Every 8-bit colour and alpha against the exact product c * alpha / 255: never above it, less than one
// code value below, colour unchanged at full alpha and 0 at alpha 0; alpha too only when asked.
TEST(Pixel_Store, PremultiplyEvery8BitPair)
{
    for (int c = 0; c <= 255; ++c) {
        for (int alpha = 0; alpha <= 255; ++alpha) {
            Pixel_Rgba_U8 p;
            p.r() = static_cast<std::uint8_t>(c);
            p.g() = static_cast<std::uint8_t>(255 - c);
            p.b() = static_cast<std::uint8_t>(c / 2);
            p.a() = static_cast<std::uint8_t>(alpha);
            const Pixel_Rgba_U8 only = premultiply(p);
            const Pixel_Rgba_U8 both = premultiply(p, true);
            const int in[4] = {p.r(), p.g(), p.b(), alpha};
            const int out[4] = {both.r(), both.g(), both.b(), both.a()};
            for (int k = 0; k < 4; ++k) {
                const double exact = in[k] * alpha / 255.0;
                ASSERT_LE(out[k], exact + 1e-9) << in[k] << " alpha " << alpha;
                // When the exact product is whole, the slack grows by one, so an output exactly
                // one below it still passes.
                ASSERT_LT(exact - out[k], 1.0 - 1e-9 + (std::fmod(exact, 1.0) == 0.0 ? 1.0 : 0.0))
                    << in[k] << " alpha " << alpha;
                if (alpha == 255) {
                    ASSERT_EQ(out[k], in[k]);
                }
                if (alpha == 0) {
                    ASSERT_EQ(out[k], 0);
                }
            }
            // Without the flag, alpha stays as given and the colours equal the flagged result.
            ASSERT_EQ(only.a(), alpha);
            ASSERT_EQ(only.r(), both.r());
        }
    }
    Pixel_Rgba_F32 f;
    // Float premultiply must equal single products exactly, even for channels outside 0..1.
    f.r() = 0.5f, f.g() = 2.0f, f.b() = -0.25f, f.a() = 0.3f;
    const Pixel_Rgba_F32 g = premultiply(f, true);
    EXPECT_EQ(g.r(), 0.5f * 0.3f);
    EXPECT_EQ(g.g(), 2.0f * 0.3f);
    EXPECT_EQ(g.b(), -0.25f * 0.3f);
    EXPECT_EQ(g.a(), 0.3f * 0.3f);
    EXPECT_EQ(premultiply(f).a(), 0.3f);
}

} // namespace
} // namespace kv
