#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cyclic_convolution_reference.h"
#include "support/test_layer.h"
#include "support/test_render_context.h"
#include "util/kernel/fft/kernel_fft_cpu.h"
#include "util/kernel/fft/kernel_fft_multiply_cpu.h"
#include "util/kernel/fft/kernel_shift_kernel_cpu.h"

// The convolution as the lens blur runs it: the kernel image shifted so that its centre sits at the
// origin, kernel and image transformed, multiplied, transformed back, then divided by the transform
// gain N * M / 2 and by the kernel's sum. The yardstick is a direct cyclic convolution in double.

namespace kv {
namespace {

using test::Plane_d;
using test::Test_Image;

template <class P>
Plane_d plane(const Layer<P>& l, int64_t w, int64_t h, int channel)
{
    Plane_d p(w, h);
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x)
            p.at(x, y) = l.at(x, y).channel(channel);
    return p;
}

// The kernel plane that image channel c is convolved with: its own channel for a coloured kernel,
// the one grey plane for a grey kernel, and for the weight channel of a weighted image the grey of
// the kernel's colour.
template <class K, class Img>
Plane_d kernel_plane(const Layer<K>& k, int64_t n, int64_t m, int c)
{
    if constexpr (K::is_gray) {
        return plane(k, n, m, 0);
    } else {
        if (c < K::channel_count) return plane(k, n, m, c);
        Plane_d r = plane(k, n, m, 0), g = plane(k, n, m, 1), b = plane(k, n, m, 2);
        for (size_t i = 0; i < r.v.size(); ++i)
            r.v[i] = (r.v[i] + g.v[i] + b.v[i]) / 3;
        return r;
    }
}

enum class Kernel_Shape { random_blob, delta };

// Img: pixel of the image buffer; K: pixel of the kernel image; S: pixel of the kernel spectrum.
template <class Img, class K, class S>
void check_chain(int64_t n, int64_t m, Kernel_Shape shape)
{
    SCOPED_TRACE(std::to_string(n) + "x" + std::to_string(m) + " image " +
                 std::to_string(Img::channel_count) + " channels, kernel " +
                 std::to_string(S::channel_count) + (shape == Kernel_Shape::delta ? " delta" : ""));
    Test_Image<Img> image(n + 2, m, {.bottom_up = true});
    test::fill_random(image.layer(), 40 + n);
    Test_Image<K> iris(n, m, {.x = 7, .y = -3});
    Test_Image<S> spectrum(n + 2, m);
    // A bright disc of uneven brightness (channels differ) on a faint floor, or a single point at the
    // centre that the shift moves to the origin.
    test::fill_random(iris.layer(), 90 + m);
    test::for_each_pixel(iris.layer(), [&](K& p, int64_t x, int64_t y) {
        const double dx = double(x - n / 2), dy = double(y - m / 2);
        for (int c = 0; c < K::channel_count; ++c) {
            if (shape == Kernel_Shape::delta)
                p.channel(c) = x == n / 2 && y == m / 2 ? 1.0f : 0.0f;
            else if (dx * dx + dy * dy > double(n * m) / 16)
                p.channel(c) = 0.02f * p.channel(c);
        }
    });

    std::vector<Plane_d> expected;
    for (int c = 0; c < Img::channel_count; ++c) {
        if (shape == Kernel_Shape::delta)
            expected.push_back(plane(image.layer(), n, m, c));
        else
            expected.push_back(test::cyclic_convolution(
                plane(image.layer(), n, m, c), kernel_plane<K, Img>(iris.layer(), n, m, c), n / 2, m / 2));
    }

    test::Test_Render_Context rc(3);
    Kernel_Shift_Kernel<Layer<K>, Layer<S>, Cpu_Pixel> shift;
    shift.in.image.in = iris.layer();
    shift.in.image.out = spectrum.layer();
    shift.in.image.out.set_dim(n, m); // the narrow view: the two spare columns are the transform's
    shift.in.image.out.x = iris.layer().x;
    shift.in.image.out.y = iris.layer().y;
    shift.in.offset_x = n / 2;
    shift.in.offset_y = m / 2;
    shift.run(rc);

    Kernel_FFT_Forward<Layer<S>, Cpu_Pixel> forward_kernel;
    forward_kernel.in.image.io = spectrum.layer();
    forward_kernel.run(rc);
    Kernel_FFT_Forward<Layer<Img>, Cpu_Pixel> forward_image;
    forward_image.in.image.io = image.layer();
    forward_image.run(rc);
    Kernel_FFT_Multiply<Layer<Img>, Layer<S>, Cpu_Pixel> multiply;
    multiply.in.image.io = image.layer();
    multiply.in.image.factor = spectrum.layer();
    multiply.run(rc);
    Kernel_FFT_Reverse<Layer<Img>, Cpu_Pixel> reverse;
    reverse.in.image.io = image.layer();
    reverse.run(rc);

    const float gain = float(n * m / 2);
    double worst = 0;
    for (int c = 0; c < Img::channel_count; ++c) {
        const float ksum = shift.out.sum.channel(S::is_gray ? 0 : c);
        for (int64_t y = 0; y < m; ++y)
            for (int64_t x = 0; x < n; ++x) {
                const double got = image.at(x, y).channel(c) / gain / ksum;
                worst = std::max(worst, std::abs(got - expected[size_t(c)].at(x, y)));
            }
    }
    EXPECT_LT(worst, 2e-6);
    EXPECT_TRUE(image.canaries_intact());
}

TEST(ConvolutionChain, MatchesDirectCyclicConvolution)
{
    const auto blob = Kernel_Shape::random_blob;
    for (auto [n, m] : {std::pair<int64_t, int64_t>{16, 8}, {32, 32}}) {
        check_chain<Pixel_Rgba_F32, Pixel_Rgba_F32, Pixel_Rgba_F32>(n, m, blob); // coloured kernel
        check_chain<Pixel_Rgba_F32, Pixel_Gray_F32, Pixel_Gray_F32>(n, m, blob); // grey kernel
        check_chain<Pixel_Rgbaw_F32, Pixel_Gray_F32, Pixel_Gray_F32>(n, m,
                                                                     blob); // grey kernel, weighted image
        check_chain<Pixel_Rgbaw_F32, Pixel_Rgba_F32, Pixel_Rgbaw_F32>(n, m, blob); // weighted kernel
    }
}

TEST(ConvolutionChain, CentredDeltaKernelIsTheIdentity)
{
    check_chain<Pixel_Rgba_F32, Pixel_Rgba_F32, Pixel_Rgba_F32>(16, 8, Kernel_Shape::delta);
    check_chain<Pixel_Rgbaw_F32, Pixel_Gray_F32, Pixel_Gray_F32>(32, 32, Kernel_Shape::delta);
}

} // namespace
} // namespace kv
