// Nebulite renders through the in-process host: the three depths agree, the highlight amounts do
// what they promise, the selection and iris views match their kernels run directly, and bad input
// (odd geometry, aborts, memory shortage) fails cleanly with everything released.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "nebulite_host.h"
#include "ofx_api.h"
#include "plugins/nebulite/nebulite_render.h"
#include "support/effect_trials/iris_angle_check.h"
#include "support/test_layer.h"
#include "support/test_render_context.h"
#include "util/kernel/hsl_selection.h"
#include "util/kernel/kernel_draw_iris_cpu.h"
#include "util/kernel/kernel_hsl_selection_cpu.h"

namespace kv::test {
namespace {

using host::Image_Buffer;
using host::Pixel_Depth;

// A soft scene with a few bright spots and a partly transparent band (premultiplied values).
std::shared_ptr<Image_Buffer> scene(OfxRectI bounds, bool transparent_band)
{
    // Each call gives channel c of pixel (x, y). Colour channels are multiplied by the alpha a, so
    // the image is premultiplied, and the alpha channel is a itself.
    return make_image(Pixel_Depth::f32, bounds, [&](int x, int y, int c) {
        // With transparent_band, rows y1 + 6 through y1 + 11 get alpha 0.4. That is six rows,
        // counted from the bottom of bounds; every other row is opaque.
        const float a = transparent_band && y >= bounds.y1 + 6 && y < bounds.y1 + 12 ? 0.4f : 1.0f;
        if (c == 3) return a;
        // Spots fall where x % 11 == 3 and y % 9 == 4, for example (3, 4), (14, 4) and (3, 13).
        // Elsewhere the ramp stays between 0.2 and about 0.67 (0.2 + 0.5 × 16 / 17), so each spot
        // is the brightest value around it.
        const bool spot = (x % 11 == 3 && y % 9 == 4);
        const float v = spot ? 0.95f : 0.2f + 0.5f * float((x * 7 + y * 3 + c * 5) % 17) / 17.0f;
        return v * a;
    });
}

// Renders one frame at the given depth and scale. Without a status pointer the render must return
// kOfxStatOK. With one, the status is only stored, so tests that expect a failure can check it
// themselves. The output is returned either way and may be empty after a failure.
std::shared_ptr<Image_Buffer> render(host::Instance& instance, Pixel_Depth depth, OfxStatus* status = nullptr,
                                     OfxPointD scale = {1, 1})
{
    host::Render_Request request;
    request.depth = depth;
    request.render_scale = scale;
    std::shared_ptr<Image_Buffer> output;
    const OfxStatus s = instance.render(request, output);
    if (status != nullptr) {
        *status = s;
    } else {
        EXPECT_EQ(s, kOfxStatOK);
    }
    return output;
}

// Largest difference of two renders of the same region, channel values on 0 .. 1.
double max_difference(const Image_Buffer& a, const Image_Buffer& b)
{
    // Walks a's bounds and reads b at the same coordinates, so b must cover at least a's bounds.
    // All four channels count, alpha included.
    double worst = 0.0;
    for (int y = a.bounds.y1; y < a.bounds.y2; ++y)
        for (int x = a.bounds.x1; x < a.bounds.x2; ++x)
            for (int c = 0; c < 4; ++c)
                worst = std::max(worst, double(std::abs(a.get(x, y, c) - b.get(x, y, c))));
    return worst;
}

// The float render is the reference: 16-bit must match it within 2e-4, and 8-bit within 3.5 steps
// of 1/255. The test runs with and without a Background clip, so the refraction path is compared
// too. One instance renders all three depths with the same parameters.
TEST(Nebulite_Render, DepthsAgreeWithinQuantisation)
{
    for (bool refraction : {false, true}) {
        Nebulite_Host h;
        auto instance = h.instance(kOfxImageEffectContextGeneral);
        ASSERT_TRUE(instance);
        const OfxRectI bounds{0, 0, 37, 23};
        instance->connect("Source", scene(bounds, refraction));
        if (refraction) {
            // A checkerboard of 4 × 4 pixel squares: 0.1 × c on dark squares and 0.8 + 0.1 × c on
            // light ones, so the three colour channels differ.
            instance->connect("Background", make_image(Pixel_Depth::f32, bounds, [](int x, int y, int c) {
                                  return c == 3 ? 1.0f : float((x / 4 + y / 4) % 2) * 0.8f + 0.1f * float(c);
                              }));
        }
        set_value(*instance, "radius", {4});
        set_value(*instance, "iris_facets", {6});
        set_value(*instance, "iris_rounded", {0});
        set_value(*instance, "background_distortion", {20});
        const auto f = render(*instance, Pixel_Depth::f32);
        const auto s = render(*instance, Pixel_Depth::u16);
        const auto b = render(*instance, Pixel_Depth::u8);
        ASSERT_TRUE(f && s && b);
        EXPECT_LT(max_difference(*f, *s), 2e-4) << "refraction " << refraction;
        EXPECT_LT(max_difference(*f, *b), 3.5 / 255) << "refraction " << refraction;
        EXPECT_TRUE(h.host.violations().empty());
    }
}

// A uniform colour blurs to itself, so any change inside the frame comes from the highlight. The
// expected selection weight w comes from running the HSL selection directly with the settings the
// instance's parameters stand for: full hue and saturation ranges, and lightness from 0.5 to 1.
TEST(Nebulite_Render, AdditiveHighlightRaisesSelectedColoursByItsFactor)
{
    Nebulite_Host h;
    auto instance = h.instance();
    ASSERT_TRUE(instance);
    const OfxRectI bounds{0, 0, 40, 30};
    const float colour[4] = {0.9f, 0.85f, 0.8f, 1.0f};
    instance->connect("Source",
                      make_image(Pixel_Depth::f32, bounds, [&](int, int, int c) { return colour[c]; }));
    set_value(*instance, "radius", {3});
    set_value(*instance, "gamma_correction", {0});
    set_value(*instance, "lightness_start", {0.5});
    set_value(*instance, "lightness_end", {1.0});

    Hsl_Selection_Settings settings;
    settings.enabled = true;
    settings.hue_end = settings.hue_climax = 1.0;
    settings.saturation_end = settings.saturation_climax = 1.0;
    settings.lightness_start = 0.5;
    settings.lightness_end = settings.lightness_climax = 1.0;
    Hsl_Selection_Prepared prepared;
    prepare_hsl_selection(prepared, settings, hsl_selection_unfolded_lightness);
    // The weight is rounded to float precision before it enters the expected factor.
    const double w = static_cast<float>(
        hsl_selection_weight(prepared, Pixel_Rgba_F32{{colour[0], colour[1], colour[2], colour[3]}}));
    // The colour must be clearly selected, or the three cases below would hardly differ from a
    // plain blur.
    ASSERT_GT(w, 0.1);

    struct Case {
        double preservative, additive;
    };
    for (const Case& c : {Case{0, 2}, Case{1.5, 2}, Case{3, 0}}) {
        set_value(*instance, "preservative_highlight", {c.preservative});
        set_value(*instance, "additive_highlight", {c.additive});
        const auto out = render(*instance, Pixel_Depth::f32);
        ASSERT_TRUE(out);
        // Worked cases: preservative 0 and additive 2 give 1 + 2w. Preservative 3 and additive 0
        // give (1 + 3w) / (1 + 3w) = 1, so the preservative gain alone leaves a uniform area
        // unchanged. Preservative 1.5 and additive 2 give (1 + 3.5w) / (1 + 1.5w).
        const double factor = (1 + w * (c.preservative + c.additive)) / (1 + c.preservative * w);
        for (int y = 8; y < 22; ++y) // away from the margins, which are never boosted
            for (int x = 8; x < 32; ++x)
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_NEAR(out->get(x, y, ch), colour[ch] * factor, 1e-4)
                        << c.preservative << " " << c.additive << " at " << x << "," << y;
    }
}

// With a strong preservative gain, every output channel stays within the source's own minimum and
// maximum for that channel, with 1e-4 of slack. Yet the channel's brightest value rises more than
// 0.05 above the plain blur's.
TEST(Nebulite_Render, PreservativeHighlightKeepsColoursInTheSourceRange)
{
    Nebulite_Host h;
    auto instance = h.instance();
    ASSERT_TRUE(instance);
    const OfxRectI bounds{0, 0, 45, 31};
    const auto source = scene(bounds, false);
    instance->connect("Source", source);
    set_value(*instance, "radius", {5});
    set_value(*instance, "lightness_start", {0.7});
    const auto plain = render(*instance, Pixel_Depth::f32);
    set_value(*instance, "preservative_highlight", {8});
    const auto out = render(*instance, Pixel_Depth::f32);
    ASSERT_TRUE(plain && out);
    for (int c = 0; c < 3; ++c) {
        // The start values lie beyond any channel value, so the first pixel sets each extreme.
        float lo = 1e9f, hi = -1e9f, plain_hi = -1e9f, out_hi = -1e9f;
        for (int y = bounds.y1; y < bounds.y2; ++y)
            for (int x = bounds.x1; x < bounds.x2; ++x) {
                lo = std::min(lo, source->get(x, y, c));
                hi = std::max(hi, source->get(x, y, c));
                plain_hi = std::max(plain_hi, plain->get(x, y, c));
                out_hi = std::max(out_hi, out->get(x, y, c));
            }
        for (int y = bounds.y1; y < bounds.y2; ++y)
            for (int x = bounds.x1; x < bounds.x2; ++x) {
                ASSERT_GE(out->get(x, y, c), lo - 1e-4f);
                ASSERT_LE(out->get(x, y, c), hi + 1e-4f);
            }
        EXPECT_GT(out_hi, plain_hi + 0.05f) << "the highlights dominate the blur around them";
    }
}

// A top-down view of a host image (stored bottom-up), at the global origin.
Layer<Pixel_Rgba_F32> view(Image_Buffer& image)
{
    Layer<Pixel_Rgba_F32> v;
    v.data = reinterpret_cast<Pixel_Rgba_F32*>(image.pixel(image.bounds.x1, image.bounds.y2 - 1));
    v.stride = -image.row_bytes;
    v.set_dim(image.width(), image.height());
    v.premultiplied = true;
    return v;
}

// Show 2 and show 3 must equal the HSL selection kernel run on the same source, bit for bit, with
// no tolerance. Show 3 sets show_only in the kernel; show 2 leaves it false.
TEST(Nebulite_Render, SelectionViewsEqualTheSelectionKernel)
{
    Nebulite_Host h;
    auto instance = h.instance();
    ASSERT_TRUE(instance);
    const OfxRectI bounds{0, 0, 23, 17};
    auto source = scene(bounds, true);
    instance->connect("Source", source);
    set_value(*instance, "lightness_start", {0.4});
    set_value(*instance, "lightness_soften", {1.5});
    set_value(*instance, "preservative_highlight", {0}); // no part in the views
    for (int show : {2, 3}) {
        set_value(*instance, "show", {double(show)});
        auto out = render(*instance, Pixel_Depth::f32);
        ASSERT_TRUE(out);
        Test_Render_Context rc(1);
        Test_Image<Pixel_Rgba_F32> expected(23, 17, {.premultiplied = true});
        Kernel_Hsl_Selection<Layer<Pixel_Rgba_F32>, Cpu_Pixel> kernel;
        // The input and selection layers both read the source top-down, as the output is read
        // below, so pixel (x, y) means the same place in both.
        kernel.in.image.in = view(*source);
        kernel.in.image.out = expected.layer();
        kernel.in.image.selection = view(*source);
        kernel.in.settings.show_only = show == 3;
        kernel.in.settings.enabled = true;
        // These settings mirror the instance parameters set above: lightness from 0.4 with
        // softening 1.5, and the full hue and saturation ranges.
        kernel.in.settings.hue_end = kernel.in.settings.hue_climax = 1.0;
        kernel.in.settings.saturation_end = kernel.in.settings.saturation_climax = 1.0;
        kernel.in.settings.lightness_start = 0.4;
        kernel.in.settings.lightness_end = kernel.in.settings.lightness_climax = 1.0;
        kernel.in.settings.lightness_soften = 1.5;
        kernel.run(rc);
        const Layer<Pixel_Rgba_F32> got = view(*out);
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 23; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(got.at(x, y).channel(c), expected.at(x, y).channel(c))
                        << show << " " << x << "," << y;
    }
}

// A bright point on dark grey: the blur shows the iris's shape, and so does the iris view.
TEST(Nebulite_Render, HugeIrisAnglesDrawTheAngleTheyStandFor)
{
    Nebulite_Host h;
    auto instance = h.instance();
    ASSERT_TRUE(instance);
    // Alpha is 1 everywhere. The colour is 0.1 except at (20, 16), which is 1 in every channel.
    instance->connect("Source", make_image(Pixel_Depth::f32, {0, 0, 40, 32}, [](int x, int y, int c) {
                          return c == 3 || (x == 20 && y == 16) ? 1.0f : 0.1f;
                      }));
    set_value(*instance, "radius", {8});
    set_value(*instance, "iris_facets", {5});
    set_value(*instance, "iris_rounded", {0});
    expect_huge_iris_angles_reduced(*instance, {0, 1});
}

// The iris view must equal Kernel_Draw_Iris drawn directly, pixel for pixel. Then, with an Iris
// clip connected, it must be grey without colored_iris and show colour with it.
TEST(Nebulite_Render, IrisViewDrawsTheIris)
{
    Nebulite_Host h;
    auto instance = h.instance();
    ASSERT_TRUE(instance);
    instance->connect("Source",
                      make_image(Pixel_Depth::f32, {0, 0, 640, 480}, [](int, int, int) { return 0.3f; }));
    set_value(*instance, "show", {1});
    set_value(*instance, "iris_facets", {7});
    set_value(*instance, "iris_rounded", {0.2});
    auto out = render(*instance, Pixel_Depth::f32);
    ASSERT_TRUE(out);

    Test_Render_Context rc(2);
    Test_Image<Pixel_Rgba_F32> expected(640, 480, {.premultiplied = true});
    Kernel_Draw_Iris<Layer<Pixel_Rgba_F32>, Layer<Pixel_Rgba_F32>, Cpu_Pixel> draw;
    draw.in.image.out = expected.layer();
    // No radius is set on the instance, so this exact comparison holds only if the view draws its
    // iris at radius 100 for this frame.
    draw.in.radius = 100.0f;
    draw.in.shape.rounded = 0.2f;
    draw.in.shape.border_thickness = 0.3f;
    draw.in.shape.facets = 7;
    draw.run(rc);
    const Layer<Pixel_Rgba_F32> got = view(*out);
    double lit = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(got.at(x, y).channel(c), expected.at(x, y).channel(c)) << x << "," << y;
            // Red summed over the whole frame measures how much of it the iris lights.
            lit += got.at(x, y).r();
        }
    // π × 80² × 0.5 is about 10,048, which is half the area of a disc of radius 80 at full red.
    EXPECT_GT(lit, 3.14 * 80 * 80 * 0.5); // an iris of radius about 100 is there

    // With an iris clip: opaque grey by default, the clip's colours with "colored iris".
    instance->connect("Iris", make_image(Pixel_Depth::f32, {0, 0, 20, 20}, [](int x, int y, int c) {
                          return c == 3 ? 1.0f : float((x + 2 * y + 5 * c) % 7) / 7.0f;
                      }));
    for (Pixel_Depth depth : {Pixel_Depth::u8, Pixel_Depth::f32})
        for (bool colored : {false, true}) {
            set_value(*instance, "colored_iris", {double(colored)});
            auto image = render(*instance, depth);
            ASSERT_TRUE(image);
            bool any_colour = false;
            // Every third pixel in each direction is sampled: 214 × 160 samples.
            for (int y = 0; y < 480; y += 3)
                for (int x = 0; x < 640; x += 3) {
                    // The view is opaque at every sample, at both depths and with or without
                    // colour.
                    ASSERT_EQ(image->get(x, y, 3), 1.0f);
                    const bool grey = image->get(x, y, 0) == image->get(x, y, 1) &&
                                      image->get(x, y, 1) == image->get(x, y, 2);
                    if (!colored) {
                        ASSERT_TRUE(grey) << x << "," << y;
                    }
                    any_colour = any_colour || !grey;
                }
            // With colored_iris at least one sample must be non-grey; without it, none may be.
            EXPECT_EQ(any_colour, colored);
        }
}

// Frames one pixel wide, one pixel high, or both are blurred with radius 6, far larger than the
// frame. Every view (show 0 to 3), at 8-bit and at float, must render and give finite values at
// (0, 0), with no host violations.
TEST(Nebulite_Render, OnePixelWideFramesRenderEveryView)
{
    for (OfxRectI bounds : {OfxRectI{0, 0, 1, 40}, OfxRectI{0, 0, 40, 1}, OfxRectI{0, 0, 1, 1}}) {
        Nebulite_Host h;
        auto instance = h.instance();
        ASSERT_TRUE(instance);
        instance->connect("Source", scene(bounds, false));
        set_value(*instance, "radius", {6});
        for (int show = 0; show < 4; ++show) {
            set_value(*instance, "show", {double(show)});
            for (Pixel_Depth depth : {Pixel_Depth::u8, Pixel_Depth::f32}) {
                auto out = render(*instance, depth);
                ASSERT_TRUE(out);
                for (int c = 0; c < 4; ++c)
                    EXPECT_TRUE(std::isfinite(out->get(0, 0, c))) << show;
            }
        }
        EXPECT_TRUE(h.host.violations().empty());
    }
}

TEST(Nebulite_Render, BadPixelAspectFailsTheRender)
{
    // Zero, negative and NaN pixel aspects must each fail the render with kOfxStatFailed, for show
    // 0 and for show 1. The host must record no violation, and no allocated memory block may stay
    // live.
    for (double aspect : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        Nebulite_Host h;
        auto instance = h.instance();
        ASSERT_TRUE(instance);
        auto source = scene({0, 0, 16, 16}, false);
        source->pixel_aspect = aspect;
        instance->connect("Source", source);
        set_value(*instance, "radius", {3});
        for (int show : {0, 1}) {
            set_value(*instance, "show", {double(show)});
            OfxStatus status = kOfxStatOK;
            render(*instance, Pixel_Depth::f32, &status);
            EXPECT_EQ(status, kOfxStatFailed) << aspect;
        }
        EXPECT_TRUE(h.host.violations().empty());
        EXPECT_EQ(h.host.live_memory_blocks(), 0u);
    }
}

TEST(Nebulite_Render, AbortAndMemoryShortageReleaseEverything)
{
    // Each count of host queries set as abort_after_queries must end in kOfxStatFailed. There must
    // be no violations and no memory blocks or images left live. A Background clip and a
    // preservative gain are set as well.
    for (long queries : {1L, 3L, 10L, 30L}) {
        host::Host_Options options;
        options.abort_after_queries = queries;
        Nebulite_Host h(options);
        auto instance = h.instance();
        ASSERT_TRUE(instance);
        instance->connect("Source", scene({0, 0, 60, 40}, false));
        instance->connect("Background", scene({0, 0, 60, 40}, true));
        set_value(*instance, "radius", {5});
        set_value(*instance, "preservative_highlight", {1});
        OfxStatus status = kOfxStatOK;
        render(*instance, Pixel_Depth::f32, &status);
        EXPECT_EQ(status, kOfxStatFailed) << queries;
        EXPECT_TRUE(h.host.violations().empty()) << queries;
        EXPECT_EQ(h.host.live_memory_blocks(), 0u);
        EXPECT_EQ(h.host.live_images(), 0u);
    }
    // Under a 1 << 20 = 1,048,576 byte limit, a 200 × 150 frame with radius 40 must fail with
    // kOfxStatErrMemory and release every block. This holds for both extremes of iris_soften, 0
    // and 1e308. One float RGBA frame of that size takes 200 × 150 × 16 = 480,000 bytes.
    for (double soften : {0.0, 1e308}) {
        host::Host_Options options;
        options.memory_limit_bytes = 1 << 20;
        Nebulite_Host h(options);
        auto instance = h.instance();
        ASSERT_TRUE(instance);
        instance->connect("Source", scene({0, 0, 200, 150}, false));
        set_value(*instance, "radius", {40});
        set_value(*instance, "iris_soften", {soften});
        OfxStatus status = kOfxStatOK;
        render(*instance, Pixel_Depth::f32, &status);
        EXPECT_EQ(status, kOfxStatErrMemory) << soften;
        EXPECT_TRUE(h.host.violations().empty());
        EXPECT_EQ(h.host.live_memory_blocks(), 0u);
    }
}

TEST(Nebulite_Render, LogsThePipelineAndTheStages)
{
    Nebulite_Host h;
    auto instance = h.instance();
    ASSERT_TRUE(instance);
    instance->connect("Source", scene({0, 0, 20, 20}, false));
    instance->connect("Background", scene({0, 0, 20, 20}, true));
    set_value(*instance, "radius", {3});
    // The log file may already hold lines from earlier renders. Its size is taken before the
    // render, and only what is written after that offset is read.
    std::ifstream before(nebulite_log_path(), std::ios::binary | std::ios::ate);
    const auto start = static_cast<std::streamoff>(before.tellg());
    render(*instance, Pixel_Depth::u16);
    std::ifstream in(nebulite_log_path(), std::ios::binary);
    in.seekg(start);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    size_t at = 0;
    for (const char* line : {"translating render call to 16 bit rgba uc - cpu", "nebulite", "draw iris",
                             "Shift Kernel", "fft - forward", "copy to pow", "fft multiply", "fft - reverse",
                             "copy back from pow", "refraction preperation", "refraction"}) {
        // Each search starts where the previous phrase was found, so the phrases must appear in
        // this order. A phrase found only before its predecessor does not count.
        at = log.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << " in\n" << log;
    }
}

} // namespace
} // namespace kv::test
