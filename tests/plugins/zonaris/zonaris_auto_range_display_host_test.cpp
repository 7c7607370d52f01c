// The slider ranges "auto range" hands the host, through the in-process host: a depth range that lies
// within [0, 1], ends included, keeps the sliders on [0, 1]; any other range becomes the sliders'
// range. Ends exactly at 0 or 1 are the common case: an 8-bit or 16-bit Depth image reaching full
// white measures exactly 1.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <memory>
#include <string>

#include "ofx_api.h"
#include "zonaris_host.h"

namespace kv::test {
namespace {

using host::Pixel_Depth;

constexpr OfxRectI frame{0, 0, 64, 4};

struct Range_Case {
    const char* name;
    Pixel_Depth depth;
    float lo, hi; // a ramp from lo at the left to hi at the right
};

TEST(Zonaris_Auto_Range_Display, SlidersFollowTheMeasuredRange)
{
    const Range_Case cases[] = {
        {"float up to exactly 1", Pixel_Depth::f32, 0.25f, 1.0f},
        {"float from exactly 0", Pixel_Depth::f32, 0.0f, 0.5f},
        {"float exactly 0 to 1", Pixel_Depth::f32, 0.0f, 1.0f},
        {"8-bit up to full white", Pixel_Depth::u8, 0.25f, 1.0f},
        {"16-bit from black to full white", Pixel_Depth::u16, 0.0f, 1.0f},
        {"float above 1", Pixel_Depth::f32, 0.5f, 1.5f},
        {"float below 0", Pixel_Depth::f32, -0.5f, 0.5f},
    };
    for (const Range_Case& c : cases) {
        host::Host_Options options;
        options.inputs_in_own_depth = true; // the Depth image reaches the action in its own depth
        Zonaris_Host z(options);
        auto instance = z.instance();
        ASSERT_TRUE(instance);
        instance->connect("Source", make_image(Pixel_Depth::f32, frame, [](int, int, int) { return 0.2f; }));
        const auto depth = make_image(c.depth, frame, [&](int x, int, int k) {
            return k == 3 ? 1.0f : c.lo + (c.hi - c.lo) * static_cast<float>(x) / 63.0f;
        });
        instance->connect("Depth", depth);
        // The range as stored, measured pixel by pixel.
        double lo = DBL_MAX, hi = -DBL_MAX;
        for (int y = frame.y1; y < frame.y2; ++y) {
            for (int x = frame.x1; x < frame.x2; ++x) {
                lo = std::min(lo, double(depth->get(x, y, 0)));
                hi = std::max(hi, double(depth->get(x, y, 0)));
            }
        }
        ASSERT_TRUE(user_edit(*instance, "auto_range")) << c.name;
        EXPECT_NEAR(instance->param("black_point").value.at(0), lo, 1e-6) << c.name;
        EXPECT_NEAR(instance->param("white_point").value.at(0), hi, 1e-6) << c.name;
        const bool unit = lo >= 0.0 && hi <= 1.0;
        for (const char* point : {"black_point", "white_point"}) {
            const host::Property_Set& p = instance->param(point).props;
            EXPECT_NEAR(p.get_double(kOfxParamPropDisplayMin), unit ? 0.0 : lo, 1e-6)
                << c.name << " " << point;
            EXPECT_NEAR(p.get_double(kOfxParamPropDisplayMax), unit ? 1.0 : hi, 1e-6)
                << c.name << " " << point;
        }
    }
}

} // namespace
} // namespace kv::test
