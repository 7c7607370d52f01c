// The typed render's dispatch, in the test program: every "show" value runs its kernel with the
// parameters and clips it should get, in all three pixel types; a value that names no view clears
// the output.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "in_process.h"
#include "plugins/common/effect_helpers.h"
#include "plugins/zonaris/kernel_show_depth_cpu.h"
#include "plugins/zonaris/kernel_show_sharp_zone_cpu.h"
#include "plugins/zonaris/zonaris_render.h"
#include "support/test_layer.h"
#include "support/test_render_context.h"
#include "util/kernel/kernel_draw_iris_cpu.h"
#include "util/kernel/kernel_hsl_selection_cpu.h"

namespace kv::test {
namespace {

// Empty typed fixture: each TYPED_TEST below runs once for each pixel type in Pixel_Types (float,
// 16-bit and 8-bit RGBA).
template <class P>
class Zonaris_Views_Test : public ::testing::Test {};
using Pixel_Types = ::testing::Types<Pixel_Rgba_F32, Pixel_Rgba_U16, Pixel_Rgba_U8>;
TYPED_TEST_SUITE(Zonaris_Views_Test, Pixel_Types);

// The images of one render: the output is offset like the source; the clips are smaller and offset.
template <class P>
struct Scene {
    // Output matches the source's size and offset but is padded and bottom-up, while expected is
    // top-down and unpadded. The clips are smaller and offset, so kernels must place them by
    // coordinates.
    Scene()
        : source(21, 13, {.bottom_up = true, .x = 3, .y = -2}),
          output(21, 13, {.bottom_up = true, .x = 3, .y = -2, .row_padding = 8}),
          expected(21, 13, {.x = 3, .y = -2}),
          depth(15, 9, {.bottom_up = true, .x = 5, .y = 0}),
          highlight(11, 7, {.x = 6, .y = 1}),
          iris(9, 9, {.bottom_up = true})
    {
        // Distinct seeds give each image different content, so a view fed the wrong clip would
        // produce different pixels.
        fill_random(source.layer(), 1);
        fill_random(depth.layer(), 2);
        fill_random(highlight.layer(), 3);
        fill_random(iris.layer(), 4);
    }

    // Clips are passed only when asked for, so every view is also rendered with Depth, Highlight
    // or Iris absent.
    void render(In_Process_Zonaris& z, bool with_clips, bool with_iris)
    {
        std::map<std::string, Layer_Description> layers;
        if (with_clips) {
            layers["Depth"] = description_of(depth.layer());
            layers["Highlight"] = description_of(highlight.layer());
        }
        if (with_iris) layers["Iris"] = description_of(iris.layer());
        z.plugin->render(z.plugin_context(), rc, description_of(source.layer()),
                         description_of(output.layer()), layers, description_of(output.layer()).pixel_format);
    }

    // The same context runs the plug-in's render and the reference kernels.
    Test_Render_Context rc{3};
    Test_Image<P> source, output, expected, depth, highlight, iris;
};

template <class P>
Hsl_Selection_Settings fixed_selection(bool show_only)
{
    Hsl_Selection_Settings s;
    s.show_only = show_only;
    s.enabled = true;
    s.hue_start = 0, s.hue_end = 1, s.hue_climax = 1, s.hue_soften = 0;
    s.saturation_start = 0, s.saturation_end = 1, s.saturation_climax = 1, s.saturation_soften = 0;
    s.lightness_start = 0.6, s.lightness_end = 0.9, s.lightness_climax = 1, s.lightness_soften = 0.5;
    return s;
}

// For each view, with and without clips, renders through the plug-in and recomputes the expected
// image by running the view's kernel directly; the pixels must be identical.
TYPED_TEST(Zonaris_Views_Test, each_view_runs_its_kernel)
{
    using P = TypeParam;
    using L = Layer<P>;
    // Parameters are set once on the one instance; each iteration changes only "show".
    In_Process_Zonaris z;
    z.set("radius", {40});
    z.set("focal_distance", {100});
    z.set("iris_aspect", {0.25});
    z.set("depth_curve", {1.5});
    z.set("black_point", {0.1});
    z.set("white_point", {0.8});
    z.set("iris_facets", {6});
    z.set("iris_angle", {90});
    z.set("lightness_start", {0.6});
    z.set("lightness_end", {0.9});
    z.set("lightness_soften", {0.5});

    // Views 0 and 5 (the blurs) and values naming no view are covered by
    // blur_views_and_unknown_views.
    for (int show : {1, 2, 3, 4, 6}) {
        for (bool with_clips : {false, true}) {
            Scene<P> s;
            z.set("show", {double(show)});
            s.render(z, with_clips, false);
            // Without a Depth clip the depth views must run with an empty layer, not fail.
            const L depth = with_clips ? s.depth.layer() : L{};
            switch (show) {
                case 1: {
                    Kernel_Draw_Iris<L, L, Cpu_Pixel> k;
                    k.in.image.out = s.expected.layer();
                    k.in.radius = iris_view_radius(21, 13, 1, 1);
                    // The shape's roundness and border are fixed for this view, whatever the iris
                    // parameters are.
                    k.in.shape.rounded = 1.0f, k.in.shape.border_thickness = 0.3f,
                    k.in.shape.border_brightness = 0.0f;
                    // The aspect 0.25 and facets 6 come from iris_aspect and iris_facets set
                    // above.
                    k.in.shape.aspect = 0.25f, k.in.shape.facets = 6;
                    // iris_angle 90 degrees becomes -pi/2 radians: converted and negated.
                    k.in.shape.angle = static_cast<float>(-std::numbers::pi / 2);
                    k.run(s.rc);
                    break;
                }
                case 2: {
                    Kernel_Show_Depth<L, Cpu_Pixel> k;
                    k.in.output = s.expected.layer();
                    k.in.depth = depth;
                    // These come from black_point 0.1, white_point 0.8 and depth_curve 1.5 set
                    // above.
                    k.in.black_point = 0.1f, k.in.white_point = 0.8f, k.in.depth_curve = 1.5f;
                    k.run(s.rc);
                    break;
                }
                case 3:
                case 4: {
                    Kernel_Hsl_Selection<L, Cpu_Pixel> k;
                    k.in.image.in = s.source.layer();
                    k.in.image.out = s.expected.layer();
                    // Without a Highlight clip the selection is computed from the source itself.
                    k.in.image.selection = with_clips ? s.highlight.layer() : s.source.layer();
                    // Only view 4 shows the selection alone; view 3 uses the same settings with
                    // show_only off.
                    k.in.settings = fixed_selection<P>(show == 4);
                    k.run(s.rc);
                    break;
                }
                case 6: {
                    Kernel_Show_Sharp_Zone<L, Cpu_Pixel> k;
                    k.in.source = s.source.layer();
                    k.in.output = s.expected.layer();
                    k.in.depth = depth;
                    k.in.black_point = 0.1f, k.in.white_point = 0.8f, k.in.depth_curve = 1.5f;
                    // Radius 40, focal distance 100 and aspect 0.25 are the parameters set above.
                    k.in.radius = 40.0f, k.in.focal_distance = 100.0f, k.in.iris_aspect = 0.25f;
                    k.run(s.rc);
                    break;
                }
            }
            // The message names the failing view and clip case.
            EXPECT_TRUE(same_pixels(s.output.layer(), s.expected.layer()))
                << "show " << show << " clips " << with_clips;
            // The output's guard bytes must be unchanged, so the render wrote only inside the
            // image.
            EXPECT_TRUE(s.output.canaries_intact());
        }
    }
}

// With an "Iris" clip the iris view shows the clip in grey: every pixel's colour channels are equal and
// close to the mean of the drawn clip's, and alpha is full.
TYPED_TEST(Zonaris_Views_Test, iris_clip_in_grey)
{
    using P = TypeParam;
    using L = Layer<P>;
    In_Process_Zonaris z;
    z.set("show", {1});
    Scene<P> s;
    s.render(z, false, true);
    // The reference draws the Iris clip with default shape settings; the test checks only how the
    // view turns it grey.
    Kernel_Draw_Iris<L, L, Cpu_Pixel> k;
    k.in.image.out = s.expected.layer();
    k.in.image.iris = s.iris.layer();
    k.in.radius = iris_view_radius(21, 13, 1, 1);
    k.run(s.rc);
    // One step of an integer channel, e.g. 1/255 for 8-bit, allowed for rounding.
    const double level = 1.0 / static_cast<double>(P::white);
    for_each_pixel(s.output.layer(), [&](P& p, std::int64_t i, std::int64_t j) {
        const P& drawn = s.expected.at(i, j);
        // The mean of the drawn red, green and blue, normalised to 0..1.
        const double mean = (double(drawn.r()) + drawn.g() + drawn.b()) / 3.0 / P::white;
        ASSERT_EQ(p.r(), p.g());
        ASSERT_EQ(p.r(), p.b());
        // Float pixels must match the mean within 1e-6; integer pixels within one channel step.
        ASSERT_NEAR(double(p.r()) / P::white, mean,
                    std::is_floating_point_v<typename P::value_type> ? 1e-6 : level)
            << i << ", " << j;
        ASSERT_EQ(p.a(), P::white);
    });
}

// "normal blur" and "info density" write every output pixel (the depth blur); a "show" value that
// names no view (a damaged project) clears the output to transparent black.
TYPED_TEST(Zonaris_Views_Test, blur_views_and_unknown_views)
{
    using P = TypeParam;
    In_Process_Zonaris z;
    // 0 and 5 are the blur views; 7, -1 and 1000 name no view.
    for (int show : {0, 5, 7, -1, 1000}) {
        Scene<P> s;
        z.set("show", {double(show)});
        s.render(z, true, true);
        // Every value other than the two blur views must clear the output.
        const bool cleared = show != 0 && show != 5;
        bool ok = true;
        for_each_pixel(s.output.layer(), [&](P& p, std::int64_t, std::int64_t) {
            if (cleared) {
                for (int c = 0; c < 4; ++c)
                    ok = ok && p.channel(c) == 0;
            } else {
                // Written: not every byte of the pixel is still the canary.
                unsigned char bytes[sizeof(P)];
                // The bytes are compared rather than the channels, so a pixel counts as unwritten
                // only when every byte still equals canary_byte.
                std::memcpy(bytes, &p, sizeof bytes);
                bool canary = true;
                for (unsigned char b : bytes)
                    canary = canary && b == canary_byte;
                ok = ok && !canary;
            }
        });
        // Checks are gathered into `ok` inside the lambda and reported once, with the show value.
        EXPECT_TRUE(ok) << "show " << show;
        EXPECT_TRUE(s.output.canaries_intact());
    }
}

} // namespace
} // namespace kv::test
