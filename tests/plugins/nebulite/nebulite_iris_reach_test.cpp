// The blur's transform is cyclic: light must not wrap round from one frame edge to the other however
// far the drawn iris reaches (stretched by its x/y aspect, by a non-square pixel aspect, softened, or
// an iris image wider than high). Checked against a direct, non-cyclic convolution of the frame with
// the iris as drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugins/nebulite/kernel_nebulite_cpu.h"
#include "support/test_layer.h"
#include "support/test_render_context.h"
#include "util/kernel/kernel_draw_iris_cpu.h"

namespace kv {
namespace {

using test::Test_Image;
using test::Test_Render_Context;

struct Case {
    float aspect;
    float pixel_aspect;
    float soften = 0.0f;
    bool iris_image = false; // a 30 x 12 iris clip instead of the polygon
};

struct Frame {
    std::int64_t width, height;
    bool split_vertically; // dark left half, bright right half; else dark bottom, bright top
};

float scene_value(const Frame& f, std::int64_t x, std::int64_t y)
{
    return f.split_vertically ? (x >= f.width / 2 ? 1.0f : 0.0f) : (y >= f.height / 2 ? 1.0f : 0.0f);
}

TEST(Nebulite_Iris_Reach, NoLightWrapsRoundTheFrame)
{
    Test_Render_Context rc(3);
    const float radius = 10.0f;
    // 108 + 2 x 10 is a power of two: a margin of the radius alone leaves no spare columns or rows.
    const Frame frames[] = {{108, 20, true}, {20, 108, false}};
    const Case cases[] = {
        {-0.75f, 1.0f},
        {-0.5f, 1.0f},
        {0.5f, 1.0f},
        {0.75f, 1.0f},
        {0.0f, 0.5f},
        {0.0f, 2.0f},
        {0.5f, 0.5f},
        {-0.5f, 2.0f},
        {0.75f, 2.0f},
        {0.0f, 1.0f, 2.5f},
        {0.0f, 1.0f, 0.0f, true},
    };
    Test_Image<Pixel_Rgba_F32> iris_clip(30, 12, {.premultiplied = true});
    test::for_each_pixel(iris_clip.layer(), [](Pixel_Rgba_F32& p, std::int64_t x, std::int64_t y) {
        const float v = (x + y) % 4 == 0 ? 0.5f : 1.0f;
        p = {{v, v, v, 1.0f}};
    });
    for (const Frame& f : frames) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "aspect " << c.aspect << " pixel aspect " << c.pixel_aspect << " soften "
                         << c.soften << " iris image " << c.iris_image << " split "
                         << (f.split_vertically ? "vertically" : "horizontally"));
            const test::Image_Options options{.premultiplied = true, .pixel_aspect = c.pixel_aspect};
            Test_Image<Pixel_Rgba_F32> source(f.width, f.height, options);
            Test_Image<Pixel_Rgba_F32> output(f.width, f.height, options);
            test::for_each_pixel(source.layer(), [&](Pixel_Rgba_F32& p, std::int64_t x, std::int64_t y) {
                const float v = scene_value(f, x, y);
                p = {{v, v, v, 1.0f}};
            });

            Kernel_Nebulite<Layer<Pixel_Rgba_F32>, Cpu_Pixel> blur;
            auto& in = blur.in;
            in.image.source = source.layer();
            in.image.output = output.layer();
            in.image.selection = source.layer();
            if (c.iris_image) in.image.iris = iris_clip.layer();
            in.radius = radius;
            in.shape.rounded = 0.3f;
            in.shape.border_thickness = 0.3f;
            in.shape.aspect = c.aspect;
            in.shape.angle = 0.2f;
            in.shape.facets = 5;
            in.soften = c.soften;
            blur.run(rc);

            // The iris as the blur draws it, centred in a layer large enough for any of the cases.
            const std::int64_t size = 160;
            Test_Image<Pixel_Gray_F32> iris(size, size, options);
            Kernel_Draw_Iris<Layer<Pixel_Gray_F32>, Layer<Pixel_Rgba_F32>, Cpu_Pixel> draw;
            draw.in.image.out = iris.layer();
            if (c.iris_image) draw.in.image.iris = iris_clip.layer();
            draw.in.radius = in.radius;
            draw.in.shape.rounded = in.shape.rounded;
            draw.in.shape.border_thickness = in.shape.border_thickness;
            draw.in.shape.aspect = in.shape.aspect;
            draw.in.shape.angle = in.shape.angle;
            draw.in.shape.facets = in.shape.facets;
            draw.in.soften = in.soften;
            draw.run(rc);
            struct Tap {
                std::int64_t dx, dy;
                double w;
            };
            std::vector<Tap> taps;
            double total = 0.0;
            for (std::int64_t j = 0; j < size; ++j)
                for (std::int64_t i = 0; i < size; ++i)
                    // The softening's running sums leave rounding dust far out; it carries no light.
                    if (const double w = iris.at(i, j).gray(); std::abs(w) > 1e-6) {
                        // The layer's rim must stay empty, or the reference would miss part of the iris.
                        ASSERT_TRUE(i > 0 && j > 0 && i < size - 1 && j < size - 1);
                        taps.push_back({i - size / 2, j - size / 2, w});
                        total += w;
                    }

            // out(p) = sum over d of iris(d) frame(p - d) / sum of iris, reads beyond the frame clamped.
            double worst = 0.0;
            for (std::int64_t y = 0; y < f.height; ++y)
                for (std::int64_t x = 0; x < f.width; ++x) {
                    double sum = 0.0;
                    for (const Tap& t : taps) {
                        const std::int64_t sx = std::clamp<std::int64_t>(x - t.dx, 0, f.width - 1);
                        const std::int64_t sy = std::clamp<std::int64_t>(y - t.dy, 0, f.height - 1);
                        sum += t.w * scene_value(f, sx, sy);
                    }
                    worst = std::max(worst, std::abs(double(output.at(x, y).r()) - sum / total));
                }
            EXPECT_LT(worst, 1e-4);
            // The dark half's far edge stays dark.
            EXPECT_LT(std::abs(output.at(0, 0).r()), 1e-4);
        }
    }
}

} // namespace
} // namespace kv
