/*
 * Tests Pixel_Format: the default value meaning no image, the order in which the constructor
 * checks its arguments, and the host RGBA helper. Each rejected case breaks a single rule and
 * names the condition text that the failing assert reports. A change in the order of the checks
 * therefore shows up as a different condition.
 */
#include "util/pixel/pixel_format.h"
#include "util/assert.h"

#include <gtest/gtest.h>

#include <string>

namespace kv {
namespace {

TEST(Pixel_Format, DefaultMeansNoImage)
{
    const Pixel_Format f;
    EXPECT_EQ(f.storage, 0u);
    for (int64_t v :
         {f.color_channel_count, f.extra_channel_count, f.channel_size, f.full_size, f.p0, f.p1, f.p2, f.p3})
        EXPECT_EQ(v, -1);
}

TEST(Pixel_Format, ChecksItsRulesInOrder)
{
    struct Case {
        int64_t colors, extras, channel_size, full_size, p0, p1, p2, p3;
        const char* failed; // nullptr: accepted
    };
    // The accepted cases include 1-, 2- and 4-byte RGBA, RGBA plus one extra channel with p3 at 0,
    // and a one-channel gray. The last rejected case needs (4 + 1) * 4 = 20 bytes in a 16-byte
    // pixel.
    const Case cases[] = {
        {4, 0, 1, 4, 0, 1, 2, 3, nullptr},
        {4, 0, 2, 8, 0, 1, 2, 3, nullptr},
        {4, 0, 4, 16, 0, 1, 2, 3, nullptr},
        {4, 1, 4, 20, 1, 2, 3, 0, nullptr},
        {1, 0, 4, 4, 0, -1, -1, -1, nullptr},
        {5, 0, 1, 8, 0, 1, 2, 3, "color_channel_count <= 4"},
        {4, 5, 1, 16, 0, 1, 2, 3, "extra_channel_count <= 4"},
        {0, 0, 1, 4, 0, 1, 2, 3, "color_channel_count >= 1 && p0 >= 0"},
        {1, 0, 1, 4, -1, 1, 2, 3, "color_channel_count >= 1 && p0 >= 0"},
        {2, 0, 1, 4, 0, -1, 2, 3, "color_channel_count >= 2 ? p1 >= 0 : true"},
        {3, 0, 1, 4, 0, 1, -1, 3, "color_channel_count >= 3 ? p2 >= 0 : true"},
        {4, 0, 1, 4, 0, 1, 2, -1, "color_channel_count >= 4 ? p3 >= 0 : true"},
        {4, 1, 4, 16, 0, 1, 2, 3, "(color_channel_count + extra_channel_count) * channel_size <= full_size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failed ? c.failed : "accepted");
        try {
            // The first argument is 1 in every case, as in pixel_format_rgba's result; the rest
            // follow the Case fields in order.
            const Pixel_Format f(1, c.colors, c.extras, c.channel_size, c.full_size, c.p0, c.p1, c.p2, c.p3);
            EXPECT_EQ(c.failed, nullptr);
            EXPECT_EQ(f.full_size, c.full_size);
        } catch (const Exception_Assert& e) {
            // A valid case that throws stops the loop and prints the condition it hit.
            ASSERT_NE(c.failed, nullptr) << e.condition();
            EXPECT_EQ(e.condition(), c.failed);
        }
    }
}

TEST(Pixel_Format, HostRgba)
{
    // Two-byte channels: four colours, no extras, 8 bytes per pixel, positions 0 to 3.
    EXPECT_EQ(pixel_format_rgba(2), Pixel_Format(1, 4, 0, 2, 8, 0, 1, 2, 3));
    EXPECT_EQ(pixel_format_rgba(4).full_size, 16);
}

} // namespace
} // namespace kv
