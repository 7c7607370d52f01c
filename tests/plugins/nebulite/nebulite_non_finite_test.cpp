// Stray NaN and infinite pixels, as rendered plates hold them, in the source and in every extra clip:
// the output holds only finite values and is, to the bit and over the whole frame, the render of the
// same frame with those pixels set to 0. Integer depths get the bad values through the host's
// conversion, which stores them as 0 too.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "nebulite_host.h"
#include "ofx_api.h"

namespace kv::test {
namespace {

using host::Image_Buffer;
using host::Pixel_Depth;

constexpr OfxRectI frame{0, 0, 40, 30};

struct Bad_Pixel {
    int x, y;
};

// Each clip's picture; `bad` pixels get `value` in every channel.
std::shared_ptr<Image_Buffer> clip_image(const std::string& clip, const std::vector<Bad_Pixel>& bad,
                                         float value)
{
    const OfxRectI bounds = clip == "Iris" ? OfxRectI{0, 0, 15, 15} : frame;
    auto image = make_image(Pixel_Depth::f32, bounds, [&](int x, int y, int c) -> float {
        if (clip == "Iris") { // a soft disc
            const float d = std::hypot(float(x) - 7.0f, float(y) - 7.0f);
            return c == 3 ? 1.0f : std::max(0.0f, 1.0f - d / 7.5f) * (0.6f + 0.2f * float(c));
        }
        if (clip == "Background") return c == 3 ? 1.0f : float((x / 3 + y / 3 + c) % 3) * 0.4f;
        // Source and Highlight: a scene with bright spots over a partly transparent band.
        const float a = y >= 10 && y < 18 ? 0.3f : 1.0f;
        if (c == 3) return a;
        const bool spot = x % 9 == 4 && y % 7 == 3;
        return a * (spot ? 0.97f : 0.15f + 0.05f * float((x * 3 + y * 5 + c) % 7));
    });
    for (const Bad_Pixel& p : bad)
        for (int c = 0; c < 4; ++c)
            image->set(p.x, p.y, c, value);
    return image;
}

struct Case {
    const char* clip;
    int show;      // 0 blur, 1 iris, 2 and 3 the selection views
    double radius; // blur radius
};

std::shared_ptr<Image_Buffer> render_case(const Case& k, Pixel_Depth depth, float value)
{
    Nebulite_Host h;
    auto instance = h.instance(kOfxImageEffectContextGeneral);
    if (!instance) return nullptr;
    const std::string bad_clip = k.clip;
    // A bad pixel inside and one on the frame's corner, where the outside rule copies it outward.
    const std::vector<Bad_Pixel> bad = bad_clip == "Iris" ? std::vector<Bad_Pixel>{{7, 7}, {0, 0}}
                                                          : std::vector<Bad_Pixel>{{20, 13}, {0, 0}};
    for (const char* clip : {"Source", "Background", "Highlight", "Iris"}) {
        const bool is_bad = bad_clip == clip;
        instance->connect(clip, clip_image(clip, is_bad ? bad : std::vector<Bad_Pixel>{}, value));
    }
    set_value(*instance, "show", {double(k.show)});
    set_value(*instance, "radius", {k.radius});
    set_value(*instance, "preservative_highlight", {1});
    set_value(*instance, "additive_highlight", {1});
    set_value(*instance, "lightness_start", {0.5});
    set_value(*instance, "colored_iris", {1});
    set_value(*instance, "background_distortion", {20});
    host::Render_Request request;
    request.depth = depth;
    std::shared_ptr<Image_Buffer> output;
    EXPECT_EQ(instance->render(request, output), kOfxStatOK);
    EXPECT_TRUE(h.host.violations().empty());
    return output;
}

TEST(Nebulite_Non_Finite, BadPixelsCountAsZero)
{
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"Source", 0, 4}, {"Highlight", 0, 4}, {"Background", 0, 4}, {"Iris", 0, 4}, {"Source", 0, 0},
        {"Source", 2, 4}, {"Highlight", 2, 4}, {"Highlight", 3, 4},  {"Iris", 1, 4},
    };
    for (const Case& k : cases) {
        for (const float value : {std::nanf(""), inf, -inf}) {
            for (const Pixel_Depth depth : {Pixel_Depth::f32, Pixel_Depth::u16, Pixel_Depth::u8}) {
                SCOPED_TRACE(testing::Message() << k.clip << " show " << k.show << " radius " << k.radius
                                                << " value " << value << " depth " << int(depth));
                const auto got = render_case(k, depth, value);
                const auto want = render_case(k, depth, 0.0f);
                ASSERT_TRUE(got && want);
                ASSERT_EQ(got->bounds.x1, want->bounds.x1);
                ASSERT_EQ(got->bounds.y2, want->bounds.y2);
                ASSERT_EQ(got->storage.size(), want->storage.size());
                // The render is the same to the bit at every CPU count and every repeat, so the whole
                // frame must be the render of 0, exactly.
                int differing = 0;
                int non_finite = 0;
                float first_got = 0.0f, first_want = 0.0f;
                OfxPointI first{0, 0};
                for (int y = got->bounds.y1; y < got->bounds.y2; ++y)
                    for (int x = got->bounds.x1; x < got->bounds.x2; ++x)
                        for (int c = 0; c < 4; ++c) {
                            const float a = got->get(x, y, c);
                            const float b = want->get(x, y, c);
                            if (!std::isfinite(a)) ++non_finite;
                            if (a == b) continue;
                            if (differing++ == 0) first_got = a, first_want = b, first = {x, y};
                        }
                EXPECT_EQ(non_finite, 0);
                EXPECT_EQ(differing, 0) << "first at " << first.x << "," << first.y << ": " << first_got
                                        << " where the render of 0 gives " << first_want;
            }
        }
    }
}

} // namespace
} // namespace kv::test
