// Kernel_Nebulite against an independent reference: the frame prepared in double precision from the
// rules (outside modes, premultiplication, Rec. 709 linearisation, highlight boost and weight),
// convolved directly and cyclically with the iris that Kernel_Draw_Iris draws, normalised by the
// iris sum, on the same power-of-two geometry; and the properties a lens blur must keep.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <random>
#include <vector>

#include "plugins/nebulite/kernel_nebulite_cpu.h"
#include "support/test_layer.h"
#include "support/test_render_context.h"
#include "util/assert.h"
#include "util/kernel/hsl_selection.h"
#include "util/kernel/kernel_draw_iris_cpu.h"

namespace kv {
namespace {

using test::Test_Image;
using test::Test_Render_Context;
using Rgbaw = std::array<double, 5>;

double to_linear(double v)
{
    return v <= 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1.0 / 0.45);
}

// Rec. 709 encoding, the inverse of to_linear. The reference uses it to return convolved linear
// values to the encoded scale when gamma is on.
double from_linear(double v)
{
    return v < 0.018 ? 4.5 * v : 1.099 * std::pow(v, 0.45) - 0.099;
}

// The outside rule, written out per mode: -1 for "use the outside colour".
std::int64_t outside_index(int mode, std::int64_t i, std::int64_t n)
{
    // A coordinate inside 0 .. n - 1 passes through in every mode, so the modes differ only in the
    // margin.
    if (i >= 0 && i < n) return i;
    // An empty axis, or a mode numbered 3 or more, makes the caller use outside_color for the
    // whole pixel.
    if (n <= 0 || mode >= 3) return -1;
    // Mode 0 clamps to the nearest edge pixel: with n = 5, i = -3 gives 0 and i = 7 gives 4.
    if (mode == 0) return i < 0 ? 0 : n - 1;
    // Mode 2 wraps. The second modulo turns C++'s negative remainder positive: with n = 5, i = -1
    // gives ((-1 % 5) + 5) % 5 = 4.
    if (mode == 2) return ((i % n) + n) % n;
    const std::int64_t period = 2 * n; // mirror with the edge pixel repeated
    // Mode 1 reflects within a period of 2n. With n = 5: i = -1 gives k = 9, then 10 - 1 - 9 = 0.
    // i = 5 gives 4. i = -6 gives k = 4.
    std::int64_t k = ((i % period) + period) % period;
    return k < n ? k : period - 1 - k;
}

// Divides each channel by P::white, so integer and float pixels are compared on one 0 .. 1 scale;
// a channel at white becomes 1.
template <class P>
std::array<double, 4> channels(const P& p)
{
    const double w = static_cast<double>(P::white);
    return {p.r() / w, p.g() / w, p.b() / w, p.a() / w};
}

// What the blur must produce, as doubles on 0 .. 1 (before the store), for every output pixel.
template <class L>
std::vector<std::array<double, 4>> reference(const typename Kernel_Nebulite<L, Cpu_Pixel>::Parameters_In& in,
                                             bool colored, Test_Render_Context& rc)
{
    using P = typename L::pixel_type;
    const L& src = in.image.source;
    const L& sel = in.image.selection;
    const L& out = in.image.output;
    // Uses the same geometry helper as the kernel. The reference therefore checks the convolution
    // on the kernel's own power-of-two buffer, not the choice of buffer size.
    const Nebulite_Pow_Geometry g =
        nebulite_pow_geometry(src.width(), src.height(), nebulite_buffer_margin<L>(in));
    const std::int64_t N = g.n, M = g.m;
    // The buffer's first cell in frame coordinates: the source origin moved back by the margin on
    // each axis.
    const std::int64_t px = src.x - g.margin_x, py = src.y - g.margin_y;
    // Only the preservative highlight divides by the convolved weight at the end. The additive
    // highlight only brightens.
    const bool weighted = in.preservative_highlight > 0.0f;

    // Float pixels are prepared with hsl_selection_unfolded_lightness; integer pixels are prepared
    // with no flags.
    Hsl_Selection_Prepared prepared;
    prepare_hsl_selection(
        prepared, in.selection_settings,
        std::is_floating_point_v<typename P::value_type> ? hsl_selection_unfolded_lightness : 0u);

    // Five values per cell (premultiplied r, g, b, alpha, and the highlight weight), stored row by
    // row at r * N + c.
    std::vector<Rgbaw> buffer(static_cast<size_t>(N * M));
    for (std::int64_t r = 0; r < M; ++r)
        for (std::int64_t c = 0; c < N; ++c) {
            // Each axis is mapped by its own mode. The argument is the cell's offset from the
            // source's first column, which is negative in the left margin.
            const std::int64_t sc =
                outside_index(static_cast<int>(in.outside_horizontal), px + c - src.x, src.width());
            const std::int64_t sr =
                outside_index(static_cast<int>(in.outside_vertical), py + r - src.y, src.height());
            std::array<double, 4> v;
            // If either axis calls for the outside colour, the whole pixel takes it, even when the
            // other axis is inside.
            if (sc < 0 || sr < 0) {
                for (int k = 0; k < 4; ++k)
                    v[k] = in.outside_color[k];
            } else {
                v = channels(src.at(sc, sr));
            }
            // A straight source is premultiplied here, so the convolution mixes premultiplied
            // colour. The outside colour is multiplied by its own alpha here too: 0.25, 0.5, 0.75
            // with alpha 0.5 becomes 0.125, 0.25, 0.375.
            if (!src.premultiplied)
                for (int k = 0; k < 3; ++k)
                    v[k] *= v[3];
            // Linearisation comes after premultiplication and touches only r, g and b.
            if (in.gamma)
                for (int k = 0; k < 3; ++k)
                    v[k] = to_linear(v[k]);
            double weight = 1.0;
            // The selection layer is read at the same frame position, relative to its own origin.
            // Outside that layer the colour is unchanged and the weight stays 1.
            const std::int64_t qx = px + c - sel.x, qy = py + r - sel.y;
            if ((in.preservative_highlight > 0 || in.additive_highlight > 0) && qx >= 0 && qy >= 0 &&
                qx < sel.width() && qy < sel.height()) {
                // Works on a copy, so premultiplying for the weight never writes into the
                // selection layer.
                P s = sel.at(qx, qy);
                if (!sel.premultiplied) {
                    // The straight selection is premultiplied in float and cast back to the pixel
                    // type, so integer channels are truncated before the weight is taken.
                    const float a = static_cast<float>(s.a()) / static_cast<float>(P::white);
                    s.r() = static_cast<typename P::value_type>(a * static_cast<float>(s.r()));
                    s.g() = static_cast<typename P::value_type>(a * static_cast<float>(s.g()));
                    s.b() = static_cast<typename P::value_type>(a * static_cast<float>(s.b()));
                }
                const double w = static_cast<float>(hsl_selection_weight(prepared, s));
                // The colour is boosted by both highlights together. With w = 1, preservative 1.5
                // and additive 0.5, each channel is multiplied by 3 and the weight becomes 2.5.
                for (int k = 0; k < 3; ++k)
                    v[k] *= 1.0 + w * (in.preservative_highlight + in.additive_highlight);
                weight = 1.0 + in.preservative_highlight * w;
            }
            // The weight travels as a fifth channel, so it is blurred by the same kernel as the
            // colour.
            buffer[static_cast<size_t>(r * N + c)] = {v[0], v[1], v[2], v[3], weight};
        }

    // The iris as Kernel_Draw_Iris draws it, centred at (N / 2, M / 2).
    std::vector<Rgbaw> kernel(static_cast<size_t>(N * M));
    // The iris is drawn with the source's render scale and pixel aspect, as the kernel draws it
    // for this frame.
    const test::Image_Options kernel_geometry{.premultiplied = true,
                                              .scale_x = src.scale_x,
                                              .scale_y = src.scale_y,
                                              .pixel_aspect = src.pixel_aspect};
    // Turns the drawn iris into five-channel kernel values.
    auto fill = [&](const auto& view) {
        using I = typename std::remove_reference_t<decltype(view)>::pixel_type;
        for (std::int64_t y = 0; y < M; ++y)
            for (std::int64_t x = 0; x < N; ++x) {
                const I& p = view.at(x, y);
                Rgbaw k;
                if constexpr (I::is_gray) {
                    // A grey iris uses one value for all five channels. With gamma on, every one
                    // of them is linearised, alpha and weight included.
                    k = {p.gray(), p.gray(), p.gray(), p.gray(), p.gray()};
                    if (in.gamma)
                        for (int j = 0; j < 5; ++j)
                            k[j] = to_linear(p.gray());
                } else {
                    // A coloured iris weights alpha by its own channel and the fifth channel by
                    // the mean of r, g and b. That mean is taken before gamma, and only r, g and b
                    // are linearised.
                    k = {p.r(), p.g(), p.b(), p.a(), (double(p.r()) + p.b() + p.g()) / 3.0};
                    if (in.gamma)
                        for (int j = 0; j < 3; ++j)
                            k[j] = to_linear(k[j]);
                }
                kernel[static_cast<size_t>(y * N + x)] = k;
            }
    };
    // Draws the iris with the record's radius, shape, soften and iris image into an N x M float
    // image, then converts it with fill.
    auto draw_into = [&](auto& image) {
        using I = typename std::remove_reference_t<decltype(image.layer())>::pixel_type;
        Kernel_Draw_Iris<Layer<I>, L, Cpu_Pixel> d;
        d.in.image.out = image.layer();
        d.in.image.iris = in.image.iris;
        d.in.radius = in.radius;
        d.in.shape.rounded = in.shape.rounded;
        d.in.shape.border_thickness = in.shape.border_thickness;
        d.in.shape.border_brightness = in.shape.border_brightness;
        d.in.shape.aspect = in.shape.aspect;
        d.in.shape.angle = in.shape.angle;
        d.in.shape.facets = in.shape.facets;
        d.in.soften = in.soften;
        d.run(rc);
        fill(image.layer());
    };
    // The iris is drawn in float RGBA or float grey, whatever the frame's depth P.
    if (colored) {
        Test_Image<Pixel_Rgba_F32> image(N, M, kernel_geometry);
        draw_into(image);
    } else {
        Test_Image<Pixel_Gray_F32> image(N, M, kernel_geometry);
        draw_into(image);
    }
    // One sum per channel. Dividing by it makes each channel's kernel total 1; a channel whose sum
    // is 0 yields 0, never a division by zero.
    Rgbaw sum{};
    for (const Rgbaw& k : kernel)
        for (int j = 0; j < 5; ++j)
            sum[j] += k[j];

    std::vector<std::array<double, 4>> result(static_cast<size_t>(out.width() * out.height()));
    for (std::int64_t y = 0; y < out.height(); ++y)
        for (std::int64_t x = 0; x < out.width(); ++x) {
            // The output pixel's cell in the buffer. Pixels outside the buffer are transparent
            // black and never read it.
            const std::int64_t bx = out.x + x - px, by = out.y + y - py;
            std::array<double, 4>& o = result[static_cast<size_t>(y * out.width() + x)];
            if (bx < 0 || by < 0 || bx >= N || by >= M) {
                o = {0, 0, 0, 0};
                continue;
            }
            // A direct sum over every buffer cell, N * M products per output pixel, which keeps
            // these frames small.
            Rgbaw acc{};
            for (std::int64_t v = 0; v < M; ++v)
                for (std::int64_t u = 0; u < N; ++u) {
                    // The kernel's centre sits at (N / 2, M / 2): offset (dx, dy) from it.
                    const std::int64_t kx = (((bx - u) % N + N) % N + N / 2) % N;
                    // Wrapping by N and M makes the convolution cyclic. Adding N / 2 puts offset 0
                    // at the kernel's centre: with N = 16 and bx = u, kx = 8.
                    const std::int64_t ky = (((by - v) % M + M) % M + M / 2) % M;
                    const Rgbaw& k = kernel[static_cast<size_t>(ky * N + kx)];
                    const Rgbaw& b = buffer[static_cast<size_t>(v * N + u)];
                    for (int j = 0; j < 5; ++j)
                        acc[j] += b[j] * k[j];
                }
            // Normalisation comes before the weight division, so a flat weight of 2.5 averages to
            // 2.5 and divides the colour back down.
            for (int j = 0; j < 5; ++j)
                acc[j] = sum[j] == 0 ? 0.0 : acc[j] / sum[j];
            // The colour is divided by the blurred weight only when that weight is positive.
            if (weighted && acc[4] > 0)
                for (int j = 0; j < 3; ++j)
                    acc[j] /= acc[4];
            // Values return to the encoded curve after weighting, the reverse of the order used on
            // the way in.
            if (in.gamma)
                for (int j = 0; j < 3; ++j)
                    acc[j] = from_linear(acc[j]);
            // A straight output is unpremultiplied only when alpha exceeds 1e-5. Nearly
            // transparent pixels keep their premultiplied values.
            if (!out.premultiplied && acc[3] > 0.00001)
                for (int j = 0; j < 3; ++j)
                    acc[j] /= acc[3];
            o = {acc[0], acc[1], acc[2], acc[3]};
        }
    return result;
}

// Seeded, repeatable scene. Alpha lies in 0.3 .. 1, and blue is at least half the pixel's factor.
// With bright, about 15% of pixels get factor 1 instead of 0.6. That extra draw happens only when
// bright, so one seed gives different scenes with and without it.
template <class P>
void fill_scene(const Layer<P>& layer, unsigned seed, bool bright)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    for (std::int64_t y = 0; y < layer.height(); ++y)
        for (std::int64_t x = 0; x < layer.width(); ++x) {
            P& p = layer.at(x, y);
            const float hot = bright && d(rng) < 0.15f ? 1.0f : 0.6f;
            const float a = 0.3f + 0.7f * d(rng);
            const float w = static_cast<float>(P::white);
            p.r() = static_cast<typename P::value_type>(hot * d(rng) * w);
            p.g() = static_cast<typename P::value_type>(hot * d(rng) * w);
            p.b() = static_cast<typename P::value_type>(hot * w * (0.5f + 0.5f * d(rng)));
            p.a() = static_cast<typename P::value_type>(a * w);
        }
}

// Gray drivers use the drawn polygon, coloured drivers an iris image. The weighted drivers turn on
// the preservative highlight.
enum class Driver { gray_plain, gray_weighted, colored_plain, colored_weighted };

template <class P>
void check_against_reference(Driver driver, bool gamma, int variant)
{
    using L = Layer<P>;
    SCOPED_TRACE(testing::Message() << "driver " << static_cast<int>(driver) << " gamma " << gamma
                                    << " variant " << variant << " white " << double(P::white));
    Test_Render_Context rc(3);
    const bool colored = driver == Driver::colored_plain || driver == Driver::colored_weighted;
    const bool weighted = driver == Driver::gray_weighted || driver == Driver::colored_weighted;
    // Odd variants use 13 x 9 frames, even ones 11 x 7, so both parities of size are covered.
    const std::int64_t w = variant % 2 ? 13 : 11, h = variant % 2 ? 9 : 7;
    Test_Image<P> source(w, h, {.bottom_up = true, .x = 5, .y = -3, .premultiplied = variant % 3 == 0});
    // The output shares the source's origin and size, so every output pixel falls inside the
    // buffer. Row order and premultiplication vary with the variant.
    Test_Image<P> output(w, h,
                         {.bottom_up = variant % 2 == 1,
                          .x = 5,
                          .y = -3,
                          .row_padding = 8,
                          .premultiplied = variant % 4 == 1});
    Test_Image<P> iris(7, 5, {.premultiplied = true});
    // Two pixels wider and two columns further left than the source, so the selection lookup has
    // to use its own origin. Only odd variants use it.
    Test_Image<P> highlight(w + 4, h, {.x = 3, .y = -3});
    fill_scene(source.layer(), 11u + variant, true);
    fill_scene(iris.layer(), 99u, false);
    fill_scene(highlight.layer(), 7u + variant, true);

    typename Kernel_Nebulite<L, Cpu_Pixel>::Parameters_In in;
    in.image.source = source.layer();
    in.image.output = output.layer();
    // Gray drivers get an empty layer, so the iris comes from the shape settings alone.
    in.image.iris = colored ? iris.layer() : L{};
    in.image.selection = variant % 2 ? highlight.layer() : source.layer();
    in.radius = 2.5f;
    in.shape.rounded = 0.0f;
    in.shape.border_thickness = 0.3f;
    in.shape.border_brightness = 0.2f;
    in.shape.aspect = variant % 2 ? 0.2f : 0.0f;
    in.shape.angle = 0.3f;
    in.shape.facets = 6;
    in.soften = variant % 2 ? 0.7f : 0.0f;
    in.gamma = gamma;
    in.colored_iris = colored;
    in.preservative_highlight = weighted ? 1.5f : 0.0f;
    in.additive_highlight = variant % 2 ? 0.5f : 0.0f;
    // The vertical mode is the horizontal one plus one, modulo 4, so each axis sees all four modes
    // across the variants.
    in.outside_horizontal = static_cast<Edge_Mode>(variant % 4);
    in.outside_vertical = static_cast<Edge_Mode>((variant + 1) % 4);
    in.outside_color = {0.25f, 0.5f, 0.75f, 0.5f};
    in.selection_settings.enabled = true;
    in.selection_settings.hue_end = 1.0;
    in.selection_settings.hue_climax = 1.0;
    in.selection_settings.saturation_end = 1.0;
    in.selection_settings.saturation_climax = 1.0;
    in.selection_settings.lightness_start = 0.3;
    in.selection_settings.lightness_end = 1.0;
    in.selection_settings.lightness_climax = 1.0;

    // The reference is built from the same record and render context the kernel is given.
    const auto expected = reference<L>(in, colored, rc);
    Kernel_Nebulite<L, Cpu_Pixel> kernel;
    kernel.in = in;
    kernel.run(rc);
    // Canaries are checked first: a write outside the output would make the pixel comparison
    // meaningless.
    ASSERT_TRUE(output.canaries_intact());

    double total = 0.0;
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            const auto got = channels(output.at(x, y));
            const auto& e = expected[static_cast<size_t>(y * w + x)];
            for (int c = 0; c < 4; ++c) {
                double want = e[c];
                // For integer depths, the expected value is rounded to the nearest level and
                // clamped to 0 .. white, then allowed one level of difference.
                if constexpr (!std::is_floating_point_v<typename P::value_type>)
                    want = std::clamp(std::floor(want * P::white + 0.5), 0.0, double(P::white)) / P::white;
                const double tolerance = std::is_floating_point_v<typename P::value_type>
                                             ? 2e-5 * (1.0 + std::abs(want))
                                             : 1.0 / P::white;
                total += std::abs(want);
                ASSERT_NEAR(got[c], want, tolerance) << "pixel " << x << "," << y << " channel " << c;
            }
        }
    // Fails if every value compared was near 0, which would make the match prove nothing.
    EXPECT_GT(total, 1.0); // the comparison saw real values
}

// Four drivers, two gamma settings and three depths give 24 checks. The variant runs 0 .. 23, so
// its options change across depths as well as drivers.
TEST(Kernel_Nebulite, EqualsADirectCyclicConvolution)
{
    const Driver drivers[] = {Driver::gray_plain, Driver::gray_weighted, Driver::colored_plain,
                              Driver::colored_weighted};
    int variant = 0;
    for (Driver d : drivers)
        for (bool gamma : {false, true}) {
            check_against_reference<Pixel_Rgba_F32>(d, gamma, variant++);
            check_against_reference<Pixel_Rgba_U16>(d, gamma, variant++);
            check_against_reference<Pixel_Rgba_U8>(d, gamma, variant++);
        }
}

// A record for the property tests: hexagon iris of `radius`, gamma off, no highlights.
template <class L>
typename Kernel_Nebulite<L, Cpu_Pixel>::Parameters_In plain_record(const L& source, const L& output,
                                                                   float radius)
{
    // Fields not set here keep Parameters_In's defaults. The selection is the source itself.
    typename Kernel_Nebulite<L, Cpu_Pixel>::Parameters_In in;
    in.image.source = source;
    in.image.output = output;
    in.image.selection = source;
    in.radius = radius;
    in.shape.rounded = 0.0f;
    in.shape.border_thickness = 0.3f;
    in.shape.facets = 6;
    return in;
}

// Opaque black with one white pixel, and the margin filled with transparent black. The output
// should be the drawn iris, normalised and centred on that pixel.
TEST(Kernel_Nebulite, SingleWhitePixelSpreadsIntoTheIrisWithUnitEnergy)
{
    Test_Render_Context rc(2);
    Test_Image<Pixel_Rgba_F32> source(41, 37, {.premultiplied = true});
    Test_Image<Pixel_Rgba_F32> output(41, 37, {.premultiplied = true});
    test::for_each_pixel(source.layer(), [](Pixel_Rgba_F32& p, std::int64_t, std::int64_t) {
        p = {{0, 0, 0, 1}};
    });
    source.at(20, 18) = {{1, 1, 1, 1}};
    auto in = plain_record(source.layer(), output.layer(), 9.0f);
    in.outside_horizontal = Edge_Mode::constant;
    in.outside_vertical = Edge_Mode::constant;
    in.outside_color = {0, 0, 0, 0};
    Kernel_Nebulite<Layer<Pixel_Rgba_F32>, Cpu_Pixel> kernel;
    kernel.in = in;
    kernel.run(rc);

    // The iris as drawn, normalised: the expected spread of the one pixel.
    const std::int64_t size = 64;
    // A 64 x 64 iris centred at (32, 32) covers the offsets from every pixel of the 41 x 37 output
    // to (20, 18).
    Test_Image<Pixel_Gray_F32> iris(size, size, {.premultiplied = true});
    Kernel_Draw_Iris<Layer<Pixel_Gray_F32>, Layer<Pixel_Rgba_F32>, Cpu_Pixel> draw;
    draw.in.image.out = iris.layer();
    draw.in.radius = 9.0f;
    draw.in.shape.border_thickness = 0.3f;
    draw.in.shape.facets = 6;
    draw.run(rc);
    double iris_sum = 0.0;
    test::for_each_pixel(iris.layer(),
                         [&](Pixel_Gray_F32& p, std::int64_t, std::int64_t) { iris_sum += p.gray(); });

    double red = 0.0;
    for (std::int64_t y = 0; y < 37; ++y)
        for (std::int64_t x = 0; x < 41; ++x) {
            const Pixel_Rgba_F32& p = output.at(x, y);
            red += p.r();
            const double expected = iris.at(x - 20 + size / 2, y - 18 + size / 2).gray() / iris_sum;
            ASSERT_NEAR(p.r(), expected, 1e-6) << x << "," << y;
            // The source is grey and the grey iris applies one kernel to every channel, so red and
            // green must match exactly.
            ASSERT_EQ(p.r(), p.g());
        }
    // The blur keeps energy: the red channel over the frame sums to the single white pixel's 1.
    EXPECT_NEAR(red, 1.0, 1e-5);
    EXPECT_GT(output.at(20, 18).r(), 0.0f);
    // Twelve pixels away lies past a radius of 9, so nothing may arrive there.
    EXPECT_NEAR(output.at(20 + 12, 18).r(), 0.0, 1e-6); // beyond the iris
    EXPECT_NEAR(output.at(20, 18 + 12).r(), 0.0, 1e-6);
}

// An opaque uniform colour convolved with any normalised kernel must come back unchanged: exactly
// at integer depths, within 1e-5 in float.
template <class P>
void check_uniform_stays_uniform()
{
    using L = Layer<P>;
    Test_Render_Context rc(2);
    Test_Image<P> source(19, 13, {.x = 2, .y = 1});
    Test_Image<P> output(19, 13, {.bottom_up = true, .x = 2, .y = 1});
    Test_Image<P> iris(5, 5, {.premultiplied = true});
    const float w = static_cast<float>(P::white);
    const P colour{{static_cast<typename P::value_type>(0.6f * w),
                    static_cast<typename P::value_type>(0.4f * w),
                    static_cast<typename P::value_type>(0.2f * w), static_cast<typename P::value_type>(w)}};
    test::for_each_pixel(source.layer(), [&](P& p, std::int64_t, std::int64_t) { p = colour; });
    fill_scene(iris.layer(), 5u, false);
    for (int driver = 0; driver < 4; ++driver)
        for (bool gamma : {false, true}) {
            auto in = plain_record(source.layer(), output.layer(), 4.0f);
            in.gamma = gamma;
            in.colored_iris = driver >= 2;
            in.image.iris = driver >= 2 ? iris.layer() : L{};
            in.preservative_highlight = driver % 2 ? 2.0f : 0.0f; // nothing is selected: weights stay 1
            Kernel_Nebulite<L, Cpu_Pixel> kernel;
            kernel.in = in;
            kernel.run(rc);
            for (std::int64_t y = 0; y < 13; ++y)
                for (std::int64_t x = 0; x < 19; ++x)
                    for (int c = 0; c < 4; ++c) {
                        const double tolerance =
                            std::is_floating_point_v<typename P::value_type> ? 1e-5 : 0.0;
                        ASSERT_NEAR(double(output.at(x, y).channel(c)), double(colour.channel(c)), tolerance)
                            << "driver " << driver << " gamma " << gamma << " pixel " << x << "," << y;
                    }
        }
}

TEST(Kernel_Nebulite, UniformFrameStaysUniformInEveryDriverAndDepth)
{
    check_uniform_stays_uniform<Pixel_Rgba_F32>();
    check_uniform_stays_uniform<Pixel_Rgba_U16>();
    check_uniform_stays_uniform<Pixel_Rgba_U8>();
}

// A radius of 0 must copy even with gamma and additive highlight on. The mirror mode must not fill
// the output beyond the source; that stays transparent black.
TEST(Kernel_Nebulite, RadiusZeroCopiesWithTransparentBlackOutside)
{
    Test_Render_Context rc(1);
    Test_Image<Pixel_Rgba_U16> source(7, 5, {.x = 3, .y = 2});
    Test_Image<Pixel_Rgba_U16> output(11, 9, {.bottom_up = true, .x = 1, .y = 0});
    fill_scene(source.layer(), 3u, true);
    auto in = plain_record(source.layer(), output.layer(), 0.0f);
    in.gamma = true;
    in.additive_highlight = 3.0f;
    in.outside_horizontal = Edge_Mode::mirror;
    Kernel_Nebulite<Layer<Pixel_Rgba_U16>, Cpu_Pixel> kernel;
    kernel.in = in;
    kernel.run(rc);
    for (std::int64_t y = 0; y < 9; ++y)
        for (std::int64_t x = 0; x < 11; ++x) {
            // Output origin x = 1 and source origin x = 3 give sx = x + 1 - 3. Both start at y = 0
            // relative to origins 0 and 2, so sy = y - 2.
            const std::int64_t sx = x + 1 - 3, sy = y - 2;
            const bool inside = sx >= 0 && sx < 7 && sy >= 0 && sy < 5;
            const Pixel_Rgba_U16 expected = inside ? source.at(sx, sy) : Pixel_Rgba_U16{};
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(output.at(x, y).channel(c), expected.channel(c)) << x << "," << y;
        }
    EXPECT_TRUE(output.canaries_intact());
}

// An output reaching beyond the buffer (a host asking for more than the region of definition) gets
// transparent black there, and nothing is read outside the buffer.
TEST(Kernel_Nebulite, OutputBeyondTheBufferIsTransparentBlack)
{
    Test_Render_Context rc(2);
    Test_Image<Pixel_Rgba_F32> source(8, 6, {.premultiplied = true});
    // The output reaches 30 pixels left and 20 below the 8 x 6 source, far past its buffer.
    Test_Image<Pixel_Rgba_F32> output(60, 40, {.x = -30, .y = -20, .premultiplied = true});
    test::for_each_pixel(source.layer(), [](Pixel_Rgba_F32& p, std::int64_t, std::int64_t) {
        p = {{1, 1, 1, 1}};
    });
    Kernel_Nebulite<Layer<Pixel_Rgba_F32>, Cpu_Pixel> kernel;
    kernel.in = plain_record(source.layer(), output.layer(), 2.0f);
    kernel.run(rc);
    // Margin 2: the buffer covers 16 x 16 pixels from (-2, -2).
    for (std::int64_t y = 0; y < 40; ++y)
        for (std::int64_t x = 0; x < 60; ++x) {
            // Frame coordinates of the output pixel, which the buffer bounds are given in.
            const std::int64_t gx = x - 30, gy = y - 20;
            const bool in_buffer = gx >= -2 && gx < 14 && gy >= -2 && gy < 14;
            const Pixel_Rgba_F32& p = output.at(x, y);
            if (!in_buffer) {
                ASSERT_EQ(p.r(), 0.0f);
                ASSERT_EQ(p.a(), 0.0f);
            } else {
                ASSERT_TRUE(std::isfinite(p.r()) && std::isfinite(p.a())) << gx << "," << gy;
            }
        }
    // Frame pixel (3, 3) lies at least 2 pixels from every edge of the all-white source, so a
    // radius-2 iris there sees only white.
    EXPECT_NEAR(output.at(30 + 3, 20 + 3).r(), 1.0f, 1e-5);
    EXPECT_TRUE(output.canaries_intact());
}

// No light passes an empty iris: every channel whose kernel sums to 0 is 0, never NaN or infinite.
template <class P>
void check_empty_iris()
{
    using L = Layer<P>;
    Test_Render_Context rc(2);
    Test_Image<P> source(9, 7);
    Test_Image<P> output(9, 7);
    // An all-zero iris image: every kernel channel sums to 0.
    Test_Image<P> black(5, 5, {.premultiplied = true});
    Test_Image<P> no_green(5, 5, {.premultiplied = true});
    fill_scene(source.layer(), 8u, true);
    test::for_each_pixel(black.layer(), [](P& p, std::int64_t, std::int64_t) { p = P{}; });
    fill_scene(no_green.layer(), 9u, false);
    // Green is zeroed, so only the green kernel is empty. The other channels must still carry
    // light.
    test::for_each_pixel(no_green.layer(), [](P& p, std::int64_t, std::int64_t) { p.g() = 0; });
    struct Case {
        const char* what;
        bool ring_only; // border thickness 1 with brightness -1: the polygon draws nothing
        const Test_Image<P>* iris;
        bool colored;
        bool weighted;
    };
    const Case cases[] = {
        {"empty polygon", true, nullptr, false, false},
        {"empty polygon, weighted", true, nullptr, false, true},
        {"black iris image", false, &black, false, false},
        {"black coloured iris", false, &black, true, true},
        {"coloured iris without green", false, &no_green, true, false},
    };
    for (const Case& c : cases) {
        auto in = plain_record(source.layer(), output.layer(), 2.0f);
        if (c.ring_only) {
            in.shape.border_thickness = 1.0f;
            in.shape.border_brightness = -1.0f;
        }
        in.image.iris = c.iris ? c.iris->layer() : L{};
        in.colored_iris = c.colored;
        in.preservative_highlight = c.weighted ? 1.0f : 0.0f;
        in.gamma = true;
        Kernel_Nebulite<L, Cpu_Pixel> kernel;
        kernel.in = in;
        kernel.run(rc);
        for (std::int64_t y = 0; y < 7; ++y)
            for (std::int64_t x = 0; x < 9; ++x) {
                const P& p = output.at(x, y);
                const bool only_green = c.iris == &no_green;
                for (int ch = 0; ch < 4; ++ch) {
                    const double v = p.channel(ch);
                    ASSERT_TRUE(std::isfinite(v)) << c.what;
                    // Every channel must be 0 except with the green-free iris, where only green
                    // must be.
                    if (!only_green || ch == 1) {
                        ASSERT_EQ(v, 0.0) << c.what << " channel " << ch;
                    }
                }
                // The green-free iris still has a non-empty alpha kernel, so light must reach
                // alpha.
                if (only_green) {
                    ASSERT_GT(double(p.a()), 0.0) << c.what;
                }
            }
    }
}

TEST(Kernel_Nebulite, EmptyIrisLetsNoLightThrough)
{
    check_empty_iris<Pixel_Rgba_F32>();
    check_empty_iris<Pixel_Rgba_U16>();
    check_empty_iris<Pixel_Rgba_U8>();
}

// Each case asks for a buffer too big to make. The run must throw std::bad_alloc before taking any
// memory, so both counters stay at 0.
TEST(Kernel_Nebulite, OversizeBuffersAreRefusedBeforeAnythingIsTaken)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float radius, soften, scale;
    };
    const Case cases[] = {
        {"infinite soften", 10.0f, inf, 1.0f},
        {"huge radius", 5e5f, 0.0f, 1.0f},
        {"huge soften", 10.0f, 3e38f, 1.0f},
        {"infinite render scale", 10.0f, 0.0f, inf},
    };
    for (const Case& c : cases) {
        Test_Render_Context rc(2);
        Test_Image<Pixel_Rgba_F32> source(9, 7, {.scale_x = c.scale, .scale_y = c.scale});
        Test_Image<Pixel_Rgba_F32> output(9, 7, {.scale_x = c.scale, .scale_y = c.scale});
        Kernel_Nebulite<Layer<Pixel_Rgba_F32>, Cpu_Pixel> kernel;
        kernel.in = plain_record(source.layer(), output.layer(), c.radius);
        kernel.in.soften = c.soften;
        EXPECT_THROW(kernel.run(rc), std::bad_alloc) << c.what;
        EXPECT_EQ(rc.memory_stats().taken.load(), 0) << c.what;
        EXPECT_EQ(rc.memory_stats().live_bytes.load(), 0) << c.what;
    }
    // A margin that is not a number counts as none.
    EXPECT_EQ(nebulite_pow_geometry(9, 7, 1.0f, 1.0f, nan).n, 16);
}

TEST(Kernel_Nebulite, PowGeometry)
{
    struct Case {
        std::int64_t width, height;
        float scale, extent;
        Nebulite_Pow_Geometry expected;
    };
    // Margins round the scaled extent up: 10.2 × 0.5 = 5.1 gives 6. Sizes are the next power of
    // two at or above width plus two margins: 1920 + 12 gives 2048, 1000 + 24 gives exactly 1024,
    // 1 + 24 gives 32, 3 + 2 gives 8.
    const Case cases[] = {
        {1920, 1080, 1.0f, 10.0f, {10, 10, 2048, 2048}},
        {1920, 1080, 0.5f, 10.2f, {6, 6, 2048, 2048}},
        {1000, 1, 1.0f, 12.0f, {12, 12, 1024, 32}},
        {0, 0, 1.0f, 0.0f, {0, 0, 1, 1}},
        {3, 2, 1.0f, 0.5f, {1, 1, 8, 4}},
    };
    for (const Case& c : cases) {
        const Nebulite_Pow_Geometry g = nebulite_pow_geometry(c.width, c.height, c.scale, c.scale, c.extent);
        EXPECT_EQ(g.margin_x, c.expected.margin_x);
        EXPECT_EQ(g.margin_y, c.expected.margin_y);
        EXPECT_EQ(g.n, c.expected.n) << c.width;
        EXPECT_EQ(g.m, c.expected.m) << c.height;
    }
}

TEST(Kernel_Nebulite, AbortStopsTheBlurAndReleasesEveryBuffer)
{
    Test_Render_Context rc(2);
    Test_Image<Pixel_Rgba_F32> source(30, 20);
    Test_Image<Pixel_Rgba_F32> output(30, 20);
    fill_scene(source.layer(), 1u, true);
    // Each count of abort checks must be reached before the blur finishes, or no Exception_Abort
    // is thrown. Every buffer taken must be released.
    for (std::int64_t checks : {0, 5, 40, 100}) {
        rc.abort_after_checks(checks);
        Kernel_Nebulite<Layer<Pixel_Rgba_F32>, Cpu_Pixel> kernel;
        kernel.in = plain_record(source.layer(), output.layer(), 5.0f);
        // The preservative highlight is on, so the weight channel is part of the aborted run.
        kernel.in.preservative_highlight = 1.0f;
        EXPECT_THROW(kernel.run(rc), Exception_Abort) << checks;
        EXPECT_EQ(rc.memory_stats().live_bytes.load(), 0) << checks;
    }
}

} // namespace
} // namespace kv
