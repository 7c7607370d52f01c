#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "refraction_reference.h"
#include "support/test_layer.h"
#include "support/test_render_context.h"
#include "util/kernel/kernel_refraction_preperation_cpu.h"

namespace kv {
namespace {

using test::Test_Image;

// Alpha as stored at layer position (i, j): it rises and falls smoothly, with a plateau, so that flat,
// weak and strong gradients all occur in every direction.
template <class P>
double pattern_alpha(int64_t i, int64_t j)
{
    const double a = std::clamp(0.5 + 0.6 * std::sin(0.45 * i + 0.2) * std::cos(0.3 * j - 0.4), 0.0, 1.0);
    return std::is_floating_point_v<typename P::value_type> ? a : std::round(a * double(P::white));
}

template <class P>
void fill_alpha_pattern(const Layer<P>& l)
{
    test::for_each_pixel(l, [&](P& p, int64_t i, int64_t j) {
        p.r() = p.g() = p.b() = typename P::value_type(0);
        p.a() = typename P::value_type(pattern_alpha<P>(i, j));
    });
}

// With `margin` above 0 the alpha comes from a grey layer that continues the pattern that far beyond
// the layer, and two pixels more for the slopes; the map reaches `margin` beyond the layer, and the
// layer's own alpha (left transparent then) is not read.
template <class P>
void check_map_against_double_gradient(int64_t w, int64_t h, int workers, int64_t margin = 0)
{
    SCOPED_TRACE(std::to_string(sizeof(P)) + "-byte pixel " + std::to_string(w) + "x" + std::to_string(h) +
                 " margin " + std::to_string(margin));
    Test_Image<P> in(w, h, {.bottom_up = true, .x = 5, .y = -2});
    fill_alpha_pattern(in.layer());
    const int64_t reach = margin > 0 ? margin + refraction_gradient_reach : 0;
    Test_Image<Pixel_Gray_F32> alpha(w + 2 * reach, h + 2 * reach, {.x = 5 - reach, .y = -2 - reach});
    test::Image_d ref_in;
    ref_in.width = alpha.width();
    ref_in.height = alpha.height();
    test::for_each_pixel(alpha.layer(), [&](Pixel_Gray_F32& p, int64_t i, int64_t j) {
        p.gray() = float(pattern_alpha<P>(i - reach, j - reach));
        ref_in.px.push_back({0, 0, 0, double(p.gray())});
    });
    if (margin > 0) test::for_each_pixel(in.layer(), [](P& p, int64_t, int64_t) { p.a() = 0; });

    test::Test_Render_Context rc(workers);
    Kernel_Refraction_Preperation<Layer<P>, Cpu_Pixel> kernel;
    kernel.in.image.in = in.layer();
    if (margin > 0) kernel.in.image.alpha = alpha.layer();
    kernel.in.map_margin = margin;
    kernel.run(rc);
    ASSERT_NE(kernel.map_storage, nullptr);
    ASSERT_EQ(kernel.map.width, w + 2 * margin);
    ASSERT_EQ(kernel.map.height, h + 2 * margin);

    // Map element (i, j) describes alpha pixel (i + reach - margin, j + reach - margin).
    const int64_t shift = reach - margin;
    int directions = 0;
    for (int64_t j = 0; j < kernel.map.height; ++j)
        for (int64_t i = 0; i < kernel.map.width; ++i) {
            const test::Gradient_d g = test::alpha_gradient(ref_in, i + shift, j + shift);
            const double m = std::hypot(g.gx, g.gy);
            if (std::abs(m - 0.001) < 1e-5) continue; // too close to the flatness threshold to call
            const auto e = test::map_element(ref_in, i + shift, j + shift, double(P::white));
            const Vector_3<float> v = kernel.map.at(i, j);
            // A direction near an axis comes out of an arc cosine of a value near 1, where single
            // precision leaves a few 1e-4 of the small component.
            const double tol = m > 0.001 ? 4e-4 : 2e-6;
            EXPECT_NEAR(v.x, e[0], tol) << i << "," << j;
            EXPECT_NEAR(v.y, e[1], tol) << i << "," << j;
            EXPECT_NEAR(v.z, e[2], 1e-6) << i << "," << j;
            directions += m > 0.001;
        }
    EXPECT_GT(directions, kernel.map.width * kernel.map.height / 2);
}

TEST(KernelRefractionPreperation, MapMatchesDoubleGradient)
{
    for (const int64_t margin : {0, 1, 3}) {
        check_map_against_double_gradient<Pixel_Rgba_F32>(23, 17, 3, margin);
        check_map_against_double_gradient<Pixel_Rgba_U16>(16, 9, 2, margin);
        check_map_against_double_gradient<Pixel_Rgba_U8>(9, 20, 1, margin);
        check_map_against_double_gradient<Pixel_Rgba_F32>(1, 6, 2, margin); // one column
    }
}

// A vertical step of alpha in a float layer: the unit direction points across the step, and the
// alpha rides along where the gradient is felt. Rows of the same pattern turned by 90 degrees too.
TEST(KernelRefractionPreperation, StepsAndFlatAlpha)
{
    test::Test_Render_Context rc(2);
    auto run = [&](int64_t w, int64_t h, auto alpha) {
        auto in = std::make_unique<Test_Image<Pixel_Rgba_F32>>(w, h);
        test::for_each_pixel(in->layer(), [&](Pixel_Rgba_F32& p, int64_t i, int64_t j) {
            p = {{0.2f, 0.3f, 0.4f, alpha(i, j)}};
        });
        auto kernel = std::make_unique<Kernel_Refraction_Preperation<Layer<Pixel_Rgba_F32>, Cpu_Pixel>>();
        kernel->in.image.in = in->layer();
        kernel->run(rc);
        return std::make_pair(std::move(in), std::move(kernel));
    };

    for (float level : {0.0f, 0.5f, 1.0f}) {
        auto [in, k] = run(7, 6, [&](int64_t, int64_t) { return level; });
        for (int64_t j = 0; j < 6; ++j)
            for (int64_t i = 0; i < 7; ++i) {
                const Vector_3<float> v = k->map.at(i, j);
                EXPECT_EQ(v.x, 0.0f);
                EXPECT_EQ(v.y, 0.0f);
                EXPECT_EQ(v.z, 0.0f);
            }
    }

    struct Step {
        bool rising;
        float expect_x; // direction along x in the two columns before and after the step
    };
    for (Step s : {Step{true, 1.0f}, Step{false, -1.0f}}) {
        auto [in, k] = run(20, 5, [&](int64_t i, int64_t) { return (i >= 10) == s.rising ? 1.0f : 0.0f; });
        for (int64_t j = 0; j < 5; ++j)
            for (int64_t i = 0; i < 20; ++i) {
                const Vector_3<float> v = k->map.at(i, j);
                const bool near_step = i >= 8 && i <= 11;
                EXPECT_FLOAT_EQ(v.x, near_step ? s.expect_x : 0.0f) << i;
                EXPECT_NEAR(v.y, 0.0f, 1e-7) << i;
                EXPECT_EQ(v.z, near_step ? in->at(i, j).a() : 0.0f) << i;
            }
    }

    auto [in, k] = run(5, 20, [](int64_t, int64_t j) { return j >= 10 ? 1.0f : 0.0f; });
    for (int64_t j = 0; j < 20; ++j) {
        const Vector_3<float> v = k->map.at(2, j);
        const bool near_step = j >= 8 && j <= 11;
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.y, near_step ? 1.0f : 0.0f) << j;
        EXPECT_EQ(v.z, j >= 10 && j <= 11 ? 1.0f : 0.0f) << j;
    }
}

// Each execute replaces the map; the old memory is released with its last owner.
TEST(KernelRefractionPreperation, MapBelongsToTheKernel)
{
    test::Test_Render_Context rc(1);
    Test_Image<Pixel_Rgba_U8> in(4, 3);
    test::fill_random(in.layer(), 9);
    Kernel_Refraction_Preperation<Layer<Pixel_Rgba_U8>, Cpu_Pixel> kernel;
    kernel.in.image.in = in.layer();
    EXPECT_EQ(kernel.map_storage, nullptr);
    kernel.run(rc);
    std::weak_ptr<Mapped_Memory_2d> first = *kernel.map_storage;
    kernel.run(rc);
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(kernel.name(), "refraction preperation");
    EXPECT_EQ(kernel.workload(), in.layer().stride * 3 + 4 * 3 * 12);
}

} // namespace
} // namespace kv
