#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "refraction_reference.h"
#include "support/test_layer.h"
#include "support/test_render_context.h"
#include "util/kernel/kernel_refraction_cpu.h"
#include "util/kernel/kernel_refraction_preperation_cpu.h"

namespace kv {
namespace {

using test::Test_Image;
using Map_View = Array_2d<Vector_3<float>>;

template <class P>
constexpr bool is_float = std::is_floating_point_v<typename P::value_type>;

template <class P>
test::Image_d to_double(const Layer<P>& l)
{
    test::Image_d im;
    im.width = l.width();
    im.height = l.height();
    im.x = l.x;
    im.y = l.y;
    im.scale_x = l.scale_x;
    im.scale_y = l.scale_y;
    im.premultiplied = l.premultiplied;
    for (int64_t j = 0; j < l.height(); ++j)
        for (int64_t i = 0; i < l.width(); ++i) {
            const P& p = l.at(i, j);
            im.px.push_back({double(p.r()), double(p.g()), double(p.b()), double(p.a())});
        }
    return im;
}

test::Map_d to_double(const Map_View& m)
{
    test::Map_d d;
    d.width = m.width;
    d.height = m.height;
    for (int64_t j = 0; j < m.height; ++j)
        for (int64_t i = 0; i < m.width; ++i)
            d.el.push_back({m.at(i, j).x, m.at(i, j).y, m.at(i, j).z});
    return d;
}

template <class P>
bool same_bits(const P& a, const P& b)
{
    return std::memcmp(&a, &b, sizeof(P)) == 0;
}

// An alpha of soft blobs with opaque plateaus and clear holes, as stored, at layer position (i, j).
template <class P>
double blob_alpha(int64_t i, int64_t j)
{
    const double a = std::clamp(0.55 + 0.8 * std::sin(0.5 * i + 0.3) * std::cos(0.37 * j + 0.1), 0.0, 1.0);
    return is_float<P> ? a : std::round(a * double(P::white));
}

// Foreground: colour noise under the blob alpha.
template <class P>
void fill_foreground(const Layer<P>& l, uint64_t seed)
{
    test::fill_random(l, seed);
    test::for_each_pixel(
        l, [&](P& p, int64_t i, int64_t j) { p.a() = typename P::value_type(blob_alpha<P>(i, j)); });
}

// How far the alpha around a foreground reaches: what its map's slopes and sub-samples read.
constexpr int64_t around = refraction_map_reach + refraction_gradient_reach;

struct Modes {
    Edge_Mode x, y;
};

// With `alpha_around`, the map is made from the blob alpha continued beyond the foreground and reaches
// a pixel beyond it, as the effect's is; else from the foreground alone, its edges clamped.
template <class P>
void check_against_reference(Modes modes, int quality, bool fg_premultiplied, bool bg_premultiplied,
                             float amount, bool alpha_around)
{
    SCOPED_TRACE(std::to_string(sizeof(P)) + "-byte pixel, modes " + std::to_string(int(modes.x)) + "/" +
                 std::to_string(int(modes.y)) + " quality " + std::to_string(quality) + " premultiplied " +
                 std::to_string(fg_premultiplied) + std::to_string(bg_premultiplied) + " alpha around " +
                 std::to_string(alpha_around));
    Test_Image<P> fg(
        24, 16, {.bottom_up = true, .premultiplied = fg_premultiplied, .scale_x = 1.0f, .scale_y = 0.5f});
    Test_Image<P> bg(19, 13, {.x = 3, .y = -2, .row_padding = 8, .premultiplied = bg_premultiplied});
    fill_foreground(fg.layer(), 77 + quality);
    test::fill_random(bg.layer(), 12 + quality);
    // Keep the background alpha away from 0, where undoing premultiplication magnifies rounding.
    test::for_each_pixel(bg.layer(), [](P& p, int64_t, int64_t) {
        p.a() = typename P::value_type(double(P::white) / 4 + double(p.a()) * 3 / 4);
    });

    Test_Image<Pixel_Gray_F32> alpha(fg.width() + 2 * around, fg.height() + 2 * around,
                                     {.x = fg.layer().x - around, .y = fg.layer().y - around});
    test::for_each_pixel(alpha.layer(), [&](Pixel_Gray_F32& p, int64_t i, int64_t j) {
        p.gray() = float(blob_alpha<P>(i - around, j - around));
    });

    test::Test_Render_Context rc(3);
    Kernel_Refraction_Preperation<Layer<P>, Cpu_Pixel> prep;
    prep.in.image.in = fg.layer();
    if (alpha_around) {
        prep.in.image.alpha = alpha.layer();
        prep.in.map_margin = refraction_map_reach;
    }
    prep.run(rc);

    const test::Image_d fg_d = to_double(fg.layer());
    const test::Image_d bg_d = to_double(bg.layer());
    test::Refraction_Setup setup;
    setup.amount = amount;
    setup.quality = quality;
    setup.mode_x = int(modes.x);
    setup.mode_y = int(modes.y);
    setup.outside = {0.1, 0.7, 0.3, 0.6};
    setup.white = double(P::white);
    setup.map_margin = prep.in.map_margin;
    // The map as the kernel made it (its own test holds it to the double-precision gradient).
    const test::Refraction_Result ref = test::refraction_reference(fg_d, bg_d, to_double(prep.map), setup);

    Kernel_Refraction<Layer<P>, Cpu_Pixel> kernel;
    kernel.in.image.foreground = fg.layer();
    kernel.in.image.background = bg.layer();
    kernel.in.map = prep.map;
    kernel.in.map_margin = prep.in.map_margin;
    kernel.in.amount = amount;
    kernel.in.quality = quality;
    kernel.in.edge_mode_x = modes.x;
    kernel.in.edge_mode_y = modes.y;
    kernel.in.outside_color = {0.1f, 0.7f, 0.3f, 0.6f};
    std::vector<P> before;
    test::for_each_pixel(fg.layer(), [&](P& p, int64_t, int64_t) { before.push_back(p); });
    kernel.run(rc);

    // The reference reads where the kernel reads. Float layers: a few units in the last place. Integer
    // layers: the reference's whole numbers, except where a rounding lies so near its decision point
    // that single precision may take the other side.
    const double tolerance = is_float<P> ? 1e-6 : 0.0;
    int compared = 0, skipped = 0, untouched = 0, decided_by_rounding = 0;
    for (int64_t j = 0; j < fg.height(); ++j)
        for (int64_t i = 0; i < fg.width(); ++i) {
            const size_t k = size_t(j * fg.width() + i);
            const P& got = fg.at(i, j);
            const int64_t bx = i - 3, by = j + 2;
            const bool over_bg = bx >= 0 && bx < 19 && by >= 0 && by < 13;
            if (!over_bg || !(double(before[k].a()) < double(P::white))) {
                ASSERT_TRUE(same_bits(got, before[k])) << "pixel " << i << "," << j << " must stay as it was";
                ++untouched;
                continue;
            }
            if (ref.ambiguous[k]) {
                ++skipped;
                continue;
            }
            const test::Rgba_d& e = ref.out.at(i, j);
            const double channels[4] = {double(got.r()), double(got.g()), double(got.b()), double(got.a())};
            const bool near = ref.rounding_decides[k];
            decided_by_rounding += near ? 1 : 0;
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(channels[c], e[c],
                            is_float<P> ? tolerance * (1 + std::abs(e[c]))
                            : near      ? 2.0
                                        : 0.0)
                    << "pixel " << i << "," << j << " channel " << c;
            ++compared;
        }
    EXPECT_GT(compared, 60);
    EXPECT_GT(untouched, 60);
    EXPECT_LT(skipped, compared / 10 + 1);
    EXPECT_GE(compared - decided_by_rounding, compared / 8);
    EXPECT_TRUE(fg.canaries_intact());
}

template <class P>
void check_all_modes_and_qualities()
{
    const Modes modes[] = {{Edge_Mode::clamp, Edge_Mode::mirror},
                           {Edge_Mode::mirror, Edge_Mode::repeat},
                           {Edge_Mode::repeat, Edge_Mode::constant},
                           {Edge_Mode::constant, Edge_Mode::clamp},
                           {Edge_Mode::constant, Edge_Mode::constant}};
    int round = 0;
    for (const bool alpha_around : {false, true})
        for (Modes m : modes)
            for (int quality = 0; quality <= 3; ++quality, ++round)
                check_against_reference<P>(m, quality, round % 2 == 1, round % 3 == 0,
                                           quality == 1 ? 0.0f : 37.0f, alpha_around);
}

TEST(KernelRefraction, FloatMatchesDoubleReference)
{
    check_all_modes_and_qualities<Pixel_Rgba_F32>();
}
TEST(KernelRefraction, Short16MatchesDoubleReference)
{
    check_all_modes_and_qualities<Pixel_Rgba_U16>();
}
TEST(KernelRefraction, Byte8MatchesDoubleReference)
{
    check_all_modes_and_qualities<Pixel_Rgba_U8>();
}

// A map filled with one element, for hand-made displacements.
struct Uniform_Map {
    std::vector<Vector_3<float>> el;
    Map_View view;
    Uniform_Map(int64_t w, int64_t h, Vector_3<float> v) : el(size_t(w * h), v)
    {
        view = {el.data(), w * int64_t(sizeof(Vector_3<float>)), w, h};
    }
};

// One transparent float pixel over a 100-pixel-wide background, displaced by a chosen distance along
// x: it takes the background as the edge rule reads it there (or the outside colour).
TEST(KernelRefraction, DisplacedReadsFollowTheEdgeRule)
{
    struct Case {
        int64_t x;   // foreground pixel column, also its background column
        float shift; // displacement in pixels along +x
        Edge_Mode mode;
        int col_a, col_b; // expected: the mean of these background columns, or -1: outside colour
    };
    const Case cases[] = {
        {99, 1.3f, Edge_Mode::constant, -1, -1}, // reads at 100.3: beyond the edge
        {0, -0.7f, Edge_Mode::constant, 0, 0},   // reads at -0.7: integer part 0, clamped to column 0
        {0, -1.5f, Edge_Mode::repeat, 98, 99},   {0, -1.5f, Edge_Mode::mirror, 1, 0},
        {0, -1.5f, Edge_Mode::clamp, 0, 0},      {40, 2.5f, Edge_Mode::clamp, 42, 43},
    };
    test::Test_Render_Context rc(1);
    for (const Case& c : cases) {
        SCOPED_TRACE("column " + std::to_string(c.x) + " shift " + std::to_string(c.shift));
        Test_Image<Pixel_Rgba_F32> bg(100, 1);
        test::for_each_pixel(bg.layer(), [](Pixel_Rgba_F32& p, int64_t i, int64_t) {
            p = {{float(i), float(i) / 2, 1.0f - float(i) / 100, 1.0f}};
        });
        Test_Image<Pixel_Rgba_F32> fg(1, 1, {.x = c.x});
        fg.at(0, 0) = {{0.9f, 0.9f, 0.9f, 0.0f}};
        Uniform_Map map(1, 1, {c.shift < 0 ? -1.0f : 1.0f, 0.0f, 1.0f});

        Kernel_Refraction<Layer<Pixel_Rgba_F32>, Cpu_Pixel> kernel;
        kernel.in.image.foreground = fg.layer();
        kernel.in.image.background = bg.layer();
        kernel.in.map = map.view;
        kernel.in.amount = std::abs(c.shift) * 1000.0f / 255.0f;
        kernel.in.edge_mode_x = c.mode;
        kernel.in.outside_color = {0.25f, 0.5f, 0.75f, 0.5f};
        kernel.run(rc);

        const Pixel_Rgba_F32& o = fg.at(0, 0);
        if (c.col_a < 0) {
            EXPECT_EQ(o.r(), 0.25f);
            EXPECT_EQ(o.a(), 0.5f);
        } else {
            const Pixel_Rgba_F32& a = bg.at(c.col_a, 0);
            const Pixel_Rgba_F32& b = bg.at(c.col_b, 0);
            EXPECT_NEAR(o.r(), (a.r() + b.r()) / 2, 1e-4);
            EXPECT_NEAR(o.b(), (a.b() + b.b()) / 2, 1e-4);
            EXPECT_EQ(o.a(), 1.0f);
        }
    }
}

// Sub-samples on flat map count as the undisplaced background. A negative quality is taken as 0
// and an empty map as flat, so neither can leave a pixel without a sample count.
TEST(KernelRefraction, FlatEmptyMapAndNegativeQualityCompositeOverBackground)
{
    struct Case {
        int32_t quality;
        bool empty_map;
    };
    const Case cases[] = {{0, false}, {2, false}, {-1, false}, {-7, false}, {1, true}, {-1, true}};
    test::Test_Render_Context rc(2);
    for (const Case& c : cases) {
        SCOPED_TRACE("quality " + std::to_string(c.quality) + " empty " + std::to_string(c.empty_map));
        Test_Image<Pixel_Rgba_F32> fg(2, 1);
        Test_Image<Pixel_Rgba_F32> bg(2, 1);
        fg.at(0, 0) = {{0.8f, 0.4f, 0.2f, 0.0f}};
        fg.at(1, 0) = {{0.8f, 0.4f, 0.2f, 0.5f}};
        bg.at(0, 0) = {{0.1f, 0.2f, 0.3f, 0.7f}};
        bg.at(1, 0) = {{0.6f, 0.2f, 0.4f, 0.8f}};
        Uniform_Map map(2, 1, {0.0f, 0.0f, 0.0f});
        Kernel_Refraction<Layer<Pixel_Rgba_F32>, Cpu_Pixel> kernel;
        kernel.in.image.foreground = fg.layer();
        kernel.in.image.background = bg.layer();
        kernel.in.map = c.empty_map ? Map_View{} : map.view;
        kernel.in.amount = 50.0f;
        kernel.in.quality = c.quality;
        kernel.run(rc);
        const Pixel_Rgba_F32& p0 = fg.at(0, 0);
        const Pixel_Rgba_F32& p1 = fg.at(1, 0);
        EXPECT_EQ(p0.r(), 0.1f);
        EXPECT_EQ(p0.a(), 0.7f);
        EXPECT_FLOAT_EQ(p1.r(), 0.5f * 0.8f + 0.5f * 0.6f);
        EXPECT_FLOAT_EQ(p1.a(), 0.5f + 0.5f * 0.8f);
    }
}

// Partly transparent 8-bit pixels are recomposited; with both layers premultiplied both colours are
// made straight first (as at float depth), composited and multiplied by the new alpha. Opaque ones
// are never touched.
TEST(KernelRefraction, ByteAlphaBoundaryAndPremultipliedStore)
{
    test::Test_Render_Context rc(1);
    Test_Image<Pixel_Rgba_U8> fg(2, 1, {.premultiplied = true});
    Test_Image<Pixel_Rgba_U8> bg(2, 1, {.premultiplied = true});
    fg.at(0, 0) = {{200, 100, 50, 255}};
    fg.at(1, 0) = {{200, 100, 50, 254}};
    bg.at(0, 0) = {{10, 20, 30, 128}};
    bg.at(1, 0) = {{10, 20, 30, 128}};
    Uniform_Map map(2, 1, {0.0f, 0.0f, 0.0f});
    Kernel_Refraction<Layer<Pixel_Rgba_U8>, Cpu_Pixel> kernel;
    kernel.in.image.foreground = fg.layer();
    kernel.in.image.background = bg.layer();
    kernel.in.map = map.view;
    kernel.run(rc);
    EXPECT_EQ(fg.at(0, 0).r(), 200);
    const double a0 = 254.0 / 255, t = 1 - a0;
    const double alpha = std::floor(t * 128 + 254 + 0.5);
    const double red = std::floor(200 / a0 * a0 + t * (10 / (128.0 / 255)) + 0.5);
    EXPECT_EQ(fg.at(1, 0).a(), alpha);
    EXPECT_EQ(fg.at(1, 0).r(), std::trunc(red * (alpha / 255)));
    EXPECT_EQ(kernel.name(), "refraction");
}

// NaN alpha in the foreground spreads NaN into the map around it: the NaN pixel itself is left as it
// is, and no neighbour reads from a NaN position.
TEST(KernelRefraction, NanAlphaStaysLocal)
{
    test::Test_Render_Context rc(2);
    Test_Image<Pixel_Rgba_F32> fg(12, 9);
    Test_Image<Pixel_Rgba_F32> bg(12, 9);
    fill_foreground(fg.layer(), 4);
    test::fill_random(bg.layer(), 5);
    fg.at(6, 4).a() = NAN;
    Kernel_Refraction_Preperation<Layer<Pixel_Rgba_F32>, Cpu_Pixel> prep;
    prep.in.image.in = fg.layer();
    prep.run(rc);
    Kernel_Refraction<Layer<Pixel_Rgba_F32>, Cpu_Pixel> kernel;
    kernel.in.image.foreground = fg.layer();
    kernel.in.image.background = bg.layer();
    kernel.in.map = prep.map;
    kernel.in.amount = 30.0f;
    kernel.in.quality = 2;
    kernel.run(rc);
    test::for_each_pixel(fg.layer(), [](const Pixel_Rgba_F32& p, int64_t i, int64_t j) {
        if (i == 6 && j == 4) {
            EXPECT_TRUE(std::isnan(p.a()));
        } else {
            EXPECT_TRUE(std::isfinite(p.r()) && std::isfinite(p.a())) << i << "," << j;
        }
    });
}

} // namespace
} // namespace kv
