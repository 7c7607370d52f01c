// The lightness window of the highlight selection on 8-bit and 16-bit frames: their lightness never
// exceeds 1, so a window given above 1 is folded back by whole turns (1 .. 1.2 selects 0 .. 0.2, the
// dark pixels), while float frames, whose lightness is open above, take the window as given. An
// integer render with the window 1 .. 1.2 therefore equals a float render of the same pixels with the
// window 0 .. 0.2, within the output's quantisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "nebulite_frames.h"

namespace kv::test {
namespace {

using host::Image_Buffer;
using host::Pixel_Depth;

// Opaque pixels on the 8-bit grid (also exact in 16 bits): a dark region the folded window selects,
// brighter colours it does not, and pure white spots, which only an unfolded window would select.
std::shared_ptr<Image_Buffer> graded_scene(OfxRectI bounds)
{
    return make_image(Pixel_Depth::f32, bounds, [](int x, int y, int c) {
        if (c == 3) return 1.0f;
        int k;
        if (x % 9 == 4 && y % 7 == 3) {
            k = 255;
        } else if (x < 16) {
            k = 8 + (x * 3 + y * 5 + c * 11) % 38; // lightness below 0.2
        } else {
            k = 70 + (x * 7 + y * 13 + c * 29) % 150;
        }
        return float(k) / 255.0f;
    });
}

struct Amounts {
    double preservative, additive;
};

TEST(Nebulite_Lightness_Window, IntegerDepthsEqualFloatWithTheFoldedWindow)
{
    const OfxRectI bounds{0, 0, 40, 30};
    for (const Amounts& amounts : {Amounts{0, 2}, Amounts{2, 0.5}}) {
        SCOPED_TRACE("preservative " + std::to_string(amounts.preservative) + " additive " +
                     std::to_string(amounts.additive));
        Nebulite_Host h;
        auto instance = h.instance();
        ASSERT_TRUE(instance);
        instance->connect("Source", graded_scene(bounds));
        set_value(*instance, "radius", {3});
        set_value(*instance, "preservative_highlight", {amounts.preservative});
        set_value(*instance, "additive_highlight", {amounts.additive});

        set_value(*instance, "lightness_start", {0});
        set_value(*instance, "lightness_end", {0.2});
        const auto reference = render_frame(*instance, Pixel_Depth::f32);
        set_value(*instance, "lightness_start", {1});
        set_value(*instance, "lightness_end", {1.2});
        for (Pixel_Depth depth : {Pixel_Depth::u8, Pixel_Depth::u16}) {
            const auto out = render_frame(*instance, depth);
            ASSERT_TRUE(reference && out);
            const double white = depth == Pixel_Depth::u8 ? 255.0 : 65535.0;
            for (int y = bounds.y1; y < bounds.y2; ++y)
                for (int x = bounds.x1; x < bounds.x2; ++x)
                    for (int c = 0; c < 4; ++c)
                        ASSERT_NEAR(out->get(x, y, c), std::clamp(reference->get(x, y, c), 0.0f, 1.0f),
                                    0.5 / white + 1e-5)
                            << (depth == Pixel_Depth::u8 ? "8" : "16") << "-bit at " << x << "," << y
                            << " channel " << c;
        }
    }
}

} // namespace
} // namespace kv::test
