// A NaN or infinite value in any clip the depth blur reads: the output stays finite, and away from
// the bad pixel it is the frame rendered with that pixel at 0 (the blur's running sums must not
// carry the value along the row).

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/common/effect_helpers.h"
#include "plugins/zonaris/kernel_show_depth_cpu.h"
#include "plugins/zonaris/kernel_show_sharp_zone_cpu.h"
#include "support/test_layer.h"
#include "support/test_render_context.h"
#include "zonaris_scene.h"

namespace kv {
namespace {

using test::Test_Image;
using test::Zonaris_In;
using F = Pixel_Rgba_F32;
using U8 = Pixel_Rgba_U8;
using U16 = Pixel_Rgba_U16;
using Gray = Pixel_Gray_F32;

constexpr float nan_value = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_value = std::numeric_limits<float>::infinity();
// Each case is rendered once with each of these values and once with 0.
constexpr float bad_values[] = {nan_value, inf_value, -inf_value};

// depth_buffer stands for the Gray float buffer that replaces the depth layer.
enum class Clip { source, depth, highlight, iris, depth_buffer };

std::string clip_name(Clip clip)
{
    switch (clip) {
        case Clip::source: return "source";
        case Clip::depth: return "depth";
        case Clip::highlight: return "highlight";
        case Clip::iris: return "iris";
        // The default branch is the depth_buffer case.
        default: return "depth buffer";
    }
}

constexpr std::int64_t width = 48;
constexpr std::int64_t height = 36;
// width / 2 is 24, so x = 25 is the second far column, with 22 columns to its right.
constexpr std::int64_t bad_x = 25; // at the depth edge, with a long row to its right
constexpr std::int64_t bad_y = 17;

// Near on the left, far on the right: the bad pixel sits where the background fill averages.
float edge_depth(std::int64_t x)
{
    // Columns 0 to 23 get level 210 and columns 24 to 47 get level 40.
    return test::depth_of_level(x < width / 2 ? 210 : 40);
}

struct Blur_Case {
    Clip clip;
    double radius;
    bool highlights;
};

// The blur of a fixed scene, with `value` in every channel of the bad pixel of `clip`; the blur
// extent is returned through extent_x, extent_y.
template <class P>
std::vector<P> render_scene(const Blur_Case& c, float value, std::int32_t& extent_x, std::int32_t& extent_y)
{
    Test_Image<P> source(width, height);
    Test_Image<P> depth(width, height);
    Test_Image<P> highlight(width, height);
    // A 9 x 9 iris whose disc holds the pixels within distance 4 of (4, 4).
    Test_Image<P> iris(9, 9);
    Test_Image<P> output(width, height);
    Test_Image<Gray> buffer(width, height);
    // Fixed seeds give the bad render and the zero render the same content.
    test::fill_random(source.layer(), 11);
    test::fill_random(highlight.layer(), 12);
    test::for_each_pixel(depth.layer(), [&](P& p, std::int64_t x, std::int64_t) {
        // Depths are scaled by P::white, so integer pixel types hold the same depth as floats.
        const auto v = static_cast<typename P::value_type>(edge_depth(x) * float(P::white));
        p = P{{v, v, v, P::white}};
    });
    test::for_each_pixel(buffer.layer(),
                         [&](Gray& p, std::int64_t x, std::int64_t) { p.gray() = edge_depth(x); });
    test::for_each_pixel(iris.layer(), [&](P& p, std::int64_t x, std::int64_t y) {
        const bool inside = (x - 4) * (x - 4) + (y - 4) * (y - 4) <= 16;
        const auto v = inside ? P::white : typename P::value_type(0);
        p = P{{v, v, v, P::white}};
    });

    Zonaris_In<P> in = test::scene_parameters<P>(source.layer(), depth.layer(), output.layer());
    in.radius = c.radius;
    in.focal_distance = 128.0;
    // This case empties the depth layer and reads depths from the float buffer instead.
    if (c.clip == Clip::depth_buffer) {
        in.depth = Layer<P>{};
        in.depth_buffer = buffer.layer();
    }
    if (c.clip == Clip::iris) in.iris = iris.layer();
    if (c.highlights) {
        in.selection = highlight.layer();
        in.highlight_intensity = 3.0;
        in.selection_settings = lightness_selection(true, 0.3, 1.0, 0.1);
    }

    // Writes value into every channel of one pixel, cast to the channel type.
    const auto set_value = [&](auto& image, std::int64_t x, std::int64_t y) {
        auto& p = image.at(x, y);
        for (int k = 0; k < std::remove_reference_t<decltype(p)>::channel_count; ++k)
            p.channel(k) = static_cast<std::remove_reference_t<decltype(p.channel(k))>>(value);
    };
    // Only float pixel types get the value in an image clip; integer images are left as they are.
    if constexpr (std::is_floating_point_v<typename P::value_type>) {
        switch (c.clip) {
            case Clip::source: set_value(source, bad_x, bad_y); break;
            case Clip::depth: set_value(depth, bad_x, bad_y); break;
            case Clip::highlight: set_value(highlight, bad_x, bad_y); break;
            // (4, 3) lies at distance 1 from the centre, inside the disc.
            case Clip::iris: set_value(iris, 4, 3); break;
            default: break;
        }
    }
    // The buffer is float for every P, so the depth-buffer case is set for integer types as well.
    if (c.clip == Clip::depth_buffer) buffer.at(bad_x, bad_y).gray() = value;

    // The extents mark the neighbourhood around the bad pixel that may differ from the zero
    // render.
    blur_extent(in, extent_x, extent_y);
    test::render_zonaris<P>(in, 3);
    std::vector<P> pixels;
    test::for_each_pixel(output.layer(),
                         [&](const P& p, std::int64_t, std::int64_t) { pixels.push_back(p); });
    return pixels;
}

template <class P>
void check_blur_case(const Blur_Case& c)
{
    std::int32_t ex = 0, ey = 0;
    // The extents written by this call are the ones used for every bad value.
    const std::vector<P> zero = render_scene<P>(c, 0.0f, ex, ey);
    for (const float bad : bad_values) {
        const std::vector<P> got = render_scene<P>(c, bad, ex, ey);
        const std::string what = clip_name(c.clip) + " holds " + std::to_string(bad) + ", radius " +
                                 std::to_string(c.radius) + (c.highlights ? ", highlights" : "");
        std::int64_t differing = 0;
        for (std::int64_t y = 0; y < height; ++y) {
            for (std::int64_t x = 0; x < width; ++x) {
                const P& p = got[static_cast<std::size_t>(y * width + x)];
                const P& q = zero[static_cast<std::size_t>(y * width + x)];
                // A bad iris value changes every iris: the whole frame is compared then.
                const bool far = c.clip == Clip::iris || std::abs(x - bad_x) > ex || std::abs(y - bad_y) > ey;
                for (int k = 0; k < 4; ++k) {
                    // Every channel of every pixel must be finite, near the bad pixel as well.
                    ASSERT_TRUE(std::isfinite(double(p.channel(k)))) << what << " at " << x << ", " << y;
                    if (far && p.channel(k) != q.channel(k)) ++differing;
                }
            }
        }
        EXPECT_EQ(differing, 0) << what << ": values beyond one blur extent differ from the render with 0";
    }
}

TEST(Zonaris_Non_Finite, ABadValueInAnyClipCountsAsZero)
{
    // The cases include radius 0 for the source, and the iris and depth-buffer cases with
    // highlights.
    const Blur_Case float_cases[] = {
        {Clip::source, 10.0, false},      {Clip::source, 10.0, true},    {Clip::source, 0.0, false},
        {Clip::depth, 10.0, false},       {Clip::highlight, 10.0, true}, {Clip::iris, 10.0, true},
        {Clip::depth_buffer, 10.0, true},
    };
    for (const Blur_Case& c : float_cases)
        check_blur_case<F>(c);
    // Integer clips cannot hold such values, but the depth buffer beside them is float.
    check_blur_case<U8>({Clip::depth_buffer, 10.0, true});
    check_blur_case<U16>({Clip::depth_buffer, 10.0, false});
}

// The depth and sharp-zone views read the same clips pixel by pixel: a bad value stays in its pixel
// and reads as 0 there.
TEST(Zonaris_Non_Finite, DepthViewsReadABadValueAsZero)
{
    for (const float bad : bad_values) {
        // Builds a 16 x 8 frame with value at source (5, 4) and depth (9, 2), then renders one of
        // the two views.
        const auto render = [&](float value, bool sharp_zone) {
            Test_Image<F> source(16, 8);
            Test_Image<F> depth(16, 8);
            Test_Image<F> output(16, 8);
            test::fill_random(source.layer(), 3);
            test::fill_random(depth.layer(), 4);
            for (int k = 0; k < 4; ++k) {
                source.at(5, 4).channel(k) = value;
                depth.at(9, 2).channel(k) = value;
            }
            test::Test_Render_Context rc(2);
            if (sharp_zone) {
                Kernel_Show_Sharp_Zone<Layer<F>, Cpu_Pixel> kernel;
                kernel.in.source = source.layer();
                kernel.in.output = output.layer();
                kernel.in.depth = depth.layer();
                kernel.in.radius = 20.0f;
                kernel.in.focal_distance = 128.0f;
                kernel.run(rc);
            } else {
                Kernel_Show_Depth<Layer<F>, Cpu_Pixel> kernel;
                kernel.in.output = output.layer();
                kernel.in.depth = depth.layer();
                kernel.run(rc);
            }
            std::vector<F> pixels;
            test::for_each_pixel(output.layer(),
                                 [&](const F& p, std::int64_t, std::int64_t) { pixels.push_back(p); });
            return pixels;
        };
        for (const bool sharp_zone : {false, true}) {
            const std::vector<F> got = render(bad, sharp_zone);
            // The same frame with 0 in those pixels; every channel must match it exactly.
            const std::vector<F> zero = render(0.0f, sharp_zone);
            for (std::size_t i = 0; i < got.size(); ++i) {
                for (int k = 0; k < 4; ++k) {
                    ASSERT_TRUE(std::isfinite(got[i].channel(k))) << bad << " pixel " << i;
                    ASSERT_EQ(got[i].channel(k), zero[i].channel(k)) << bad << " pixel " << i;
                }
            }
        }
    }
}

} // namespace
} // namespace kv
