#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "util/kernel/pixel_store.h"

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
    const Case cases[] = {{0.0f, 0, 0},        {0.49f, 0, 0},          {0.5f, 1, 1},       {127.5f, 128, 128},
                          {254.49f, 254, 254}, {254.5f, 255, 255},     {300.0f, 255, 300}, {-0.2f, 0, 0},
                          {-7.0f, 0, 0},       {65534.5f, 255, 65535}, {1e9f, 255, 65535}, {inf, 255, 65535},
                          {-inf, 0, 0},        {std::nanf(""), 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(store_rounded<std::uint8_t>(c.value), c.u8) << c.value;
        EXPECT_EQ(store_rounded<std::uint16_t>(c.value), c.u16) << c.value;
    }
    EXPECT_EQ(store_rounded<float>(-3.25f), -3.25f);
}

TEST(Pixel_Store, TruncatedStoreTruncatesAndClamps)
{
    struct Case {
        float value;
        int u8;
    };
    const Case cases[] = {{0.99f, 0},     {1.0f, 1},  {100.39f, 100}, {254.999f, 254},   {255.0f, 255},
                          {1000.0f, 255}, {-0.5f, 0}, {-9.0f, 0},     {std::nanf(""), 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(store_truncated<std::uint8_t>(c.value), c.u8) << c.value;
    }
}

TEST(Pixel_Store, GreyAndColour)
{
    EXPECT_EQ(gray_from_rgb(0.1f, 0.2f, 0.4f), 0.23333333f);
    EXPECT_EQ(gray_from_rgb_int(10, 20, 31), 20.0f);
    EXPECT_EQ(gray_from_rgb_int(65535, 65535, 65534), 65534.0f);
    const auto c = rgba_from_gray(0.7f);
    EXPECT_EQ(c[0], 0.7f);
    EXPECT_EQ(c[2], 0.7f);
    EXPECT_EQ(c[3], 1.0f);
}

} // namespace
} // namespace kv
