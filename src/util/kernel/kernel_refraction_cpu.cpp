#include "util/kernel/kernel_refraction_cpu.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "util/kernel/edge_rule.h"
#include "util/kernel/pixel_store.h"

namespace kv {

namespace {

// A coordinate far beyond any image but still exactly convertible; callers pass finite values.
inline float clamp_coordinate(float v)
{
    const float limit = static_cast<float>(edge_coordinate_limit);
    return v < -limit ? -limit : (v > limit ? limit : v);
}

struct Bilinear_Corners {
    std::int64_t i0, i1, j0, j1;
    float fx, fy;
};

// The four neighbours of (x, y) on a w x h grid, out-of-range indices mapped by the axis modes
// (constant is never passed here). w and h are at least 1; x and y are finite.
inline Bilinear_Corners bilinear_corners(float x, float y, std::int64_t w, std::int64_t h, Edge_Mode mode_x,
                                         Edge_Mode mode_y)
{
    x = clamp_coordinate(x);
    y = clamp_coordinate(y);
    const float x0 = std::floor(x);
    const float y0 = std::floor(y);
    const auto i0 = static_cast<std::int64_t>(x0);
    const auto j0 = static_cast<std::int64_t>(y0);
    const auto mx = static_cast<std::uint32_t>(mode_x);
    const auto my = static_cast<std::uint32_t>(mode_y);
    return {edge_source_index(mx, i0, w),
            edge_source_index(mx, i0 + 1, w),
            edge_source_index(my, j0, h),
            edge_source_index(my, j0 + 1, h),
            x - x0,
            y - y0};
}

inline float lerp2(float p00, float p01, float p10, float p11, float fx, float fy)
{
    const float top = (1.0f - fx) * p00 + fx * p01;
    const float bottom = (1.0f - fx) * p10 + fx * p11;
    return (1.0f - fy) * top + fy * bottom;
}

// Bilinear read of a refraction map at a real position; the map must hold at least one element.
inline Vector_3<float> sample_bilinear(const Array_2d<Vector_3<float>>& view, float x, float y,
                                       Edge_Mode mode_x, Edge_Mode mode_y)
{
    const Bilinear_Corners k = bilinear_corners(x, y, view.width, view.height, mode_x, mode_y);
    const Vector_3<float>& p00 = view.at(k.i0, k.j0);
    const Vector_3<float>& p01 = view.at(k.i1, k.j0);
    const Vector_3<float>& p10 = view.at(k.i0, k.j1);
    const Vector_3<float>& p11 = view.at(k.i1, k.j1);
    return {lerp2(p00.x, p01.x, p10.x, p11.x, k.fx, k.fy), lerp2(p00.y, p01.y, p10.y, p11.y, k.fx, k.fy),
            lerp2(p00.z, p01.z, p10.z, p11.z, k.fx, k.fy)};
}

// Bilinear read of an RGBA layer at a real position, as R, G, B, A floats; integer layers give whole
// numbers (rounded and clamped). The layer must hold at least one pixel.
template <class P>
std::array<float, 4> sample_bilinear(const Layer<P>& view, float x, float y, Edge_Mode mode_x,
                                     Edge_Mode mode_y)
{
    const Bilinear_Corners k = bilinear_corners(x, y, view.width(), view.height(), mode_x, mode_y);
    const P& p00 = view.at(k.i0, k.j0);
    const P& p01 = view.at(k.i1, k.j0);
    const P& p10 = view.at(k.i0, k.j1);
    const P& p11 = view.at(k.i1, k.j1);
    auto channel = [&](auto get) {
        const float v = lerp2(static_cast<float>(get(p00)), static_cast<float>(get(p01)),
                              static_cast<float>(get(p10)), static_cast<float>(get(p11)), k.fx, k.fy);
        if constexpr (std::is_floating_point_v<typename P::value_type>)
            return v;
        else
            return static_cast<float>(store_rounded_channel<P>(v));
    };
    return {channel([](const P& p) { return p.r(); }), channel([](const P& p) { return p.g(); }),
            channel([](const P& p) { return p.b(); }), channel([](const P& p) { return p.a(); })};
}

template <class P>
constexpr bool is_float_pixel = std::is_floating_point_v<typename P::value_type>;

// Round half up and clamp into the channel range, kept as a float holding a whole number.
template <class P>
float round_clamp(float v)
{
    return static_cast<float>(store_rounded_channel<P>(v));
}

template <class P>
void refraction_row(const Iteration& iteration, Render_Context render_context,
                    typename Kernel_Refraction<Layer<P>, Cpu_Pixel>::Parameters_In in)
{
    const Layer<P>& fg = in.image.foreground;
    const Layer<P>& bg = in.image.background;
    const Array_2d<Vector_3<float>>& map = in.map;
    const std::int64_t y = iteration.index;
    const float white = static_cast<float>(P::white);

    const float kx = (in.amount * fg.scale_x) / 1000.0f;
    const float ky = (in.amount * fg.scale_y) / 1000.0f;
    // A negative quality would leave no sub-sample and a sample count of 0 to divide by.
    const std::int64_t quality = std::max<std::int32_t>(in.quality, 0);
    const float Q = static_cast<float>(quality + 1);
    const float N = static_cast<float>((quality + 1) * (quality + 1));
    const Edge_Mode mx = in.edge_mode_x == Edge_Mode::constant ? Edge_Mode::clamp : in.edge_mode_x;
    const Edge_Mode my = in.edge_mode_y == Edge_Mode::constant ? Edge_Mode::clamp : in.edge_mode_y;
    // An empty map has no direction anywhere: every sub-sample counts as flat.
    const bool map_usable = map.data != nullptr && map.width >= 1 && map.height >= 1;
    const std::int64_t off_x = fg.x - bg.x;
    const std::int64_t off_y = fg.y - bg.y;
    const float off_xf = static_cast<float>(off_x);
    const float off_yf = static_cast<float>(off_y);

    std::array<float, 4> outside = in.outside_color;
    if constexpr (!is_float_pixel<P>)
        for (float& c : outside)
            c = c * white;

    P* row = fg.row(y);
    for (std::int64_t x = 0; x < fg.width(); ++x) {
        const std::int64_t bx = x + off_x;
        const std::int64_t by = y + off_y;
        if (bx < 0 || bx >= bg.width() || by < 0 || by >= bg.height()) continue;
        const P& f = row[x];
        float R0 = static_cast<float>(f.r());
        float G0 = static_cast<float>(f.g());
        float B0 = static_cast<float>(f.b());
        const float A0 = static_cast<float>(f.a());
        if (!(A0 < white)) continue;

        std::array<float, 4> S{0.0f, 0.0f, 0.0f, 0.0f};
        std::int64_t n = 0;
        for (std::int64_t j = 0; j <= quality && map_usable; ++j) {
            const float sy = (static_cast<float>(y) - 0.5f) + (static_cast<float>(j) + 0.5f) / Q;
            for (std::int64_t i = 0; i <= quality; ++i) {
                const float sx = (static_cast<float>(x) - 0.5f) + (static_cast<float>(i) + 0.5f) / Q;
                const Vector_3<float> m = sample_bilinear(map, sx, sy, mx, my);
                if (!(m.z > 0.0f)) continue;
                const float dx = std::fma(m.z * (kx * m.x), 255.0f, sx) + off_xf;
                const float dy = std::fma(m.z * (ky * m.y), 255.0f, sy) + off_yf;
                // A displacement that is not a number (NaN alpha nearby, an infinite amount) has no
                // place to read: the sub-sample counts as flat.
                if (!std::isfinite(dx) || !std::isfinite(dy)) continue;
                std::array<float, 4> value;
                const bool out_x =
                    in.edge_mode_x == Edge_Mode::constant &&
                    (std::trunc(dx) < 0.0f || std::trunc(dx) >= static_cast<float>(bg.width()));
                const bool out_y =
                    in.edge_mode_y == Edge_Mode::constant &&
                    (std::trunc(dy) < 0.0f || std::trunc(dy) >= static_cast<float>(bg.height()));
                if (out_x || out_y)
                    value = outside;
                else
                    value = sample_bilinear(bg, dx, dy, mx, my);
                for (int c = 0; c < 4; ++c)
                    S[c] = S[c] + value[c];
                ++n;
            }
        }

        std::array<float, 4> avg = S;
        if (n > 0) {
            const float inv = 1.0f / static_cast<float>(n);
            for (float& c : avg)
                c = c * inv;
        }
        const P& b = bg.at(bx, by);
        const std::array<float, 4> B{static_cast<float>(b.r()), static_cast<float>(b.g()),
                                     static_cast<float>(b.b()), static_cast<float>(b.a())};
        const float frac = 1.0f - static_cast<float>(n) / N;
        std::array<float, 4> col;
        for (int c = 0; c < 4; ++c) {
            if constexpr (is_float_pixel<P>) {
                col[c] = std::fma(B[c] - avg[c], frac, avg[c]);
            } else {
                const float a = round_clamp<P>(avg[c]);
                col[c] = a + std::trunc((B[c] - a) * frac);
            }
        }

        // Both colours straight before the composite, at every depth (integer alphas on 0 .. 1 here),
        // so that premultiplied 8- and 16-bit images are not darkened by their alpha twice.
        {
            const float a_fg = is_float_pixel<P> ? A0 : A0 / white;
            if (fg.premultiplied && a_fg > 0.00001f) {
                const float inv = 1.0f / a_fg;
                R0 = R0 * inv;
                G0 = G0 * inv;
                B0 = B0 * inv;
            }
            const float a_bg = is_float_pixel<P> ? col[3] : col[3] / white;
            if (bg.premultiplied && a_bg > 0.00001f) {
                const float inv = 1.0f / a_bg;
                for (int c = 0; c < 3; ++c)
                    col[c] = col[c] * inv;
            }
        }

        const float a0 = is_float_pixel<P> ? A0 : A0 / white;
        const float t = 1.0f - a0;
        float R, G, B_, A;
        if constexpr (is_float_pixel<P>) {
            R = std::fma(R0, A0, t * col[0]);
            G = std::fma(G0, A0, t * col[1]);
            B_ = std::fma(B0, A0, t * col[2]);
            A = A0 + col[3] * t;
            if (fg.premultiplied) {
                R = R * A;
                G = G * A;
                B_ = B_ * A;
            }
        } else {
            R = round_clamp<P>(std::fma(R0, a0, t * col[0]));
            G = round_clamp<P>(std::fma(G0, a0, t * col[1]));
            B_ = round_clamp<P>(std::fma(B0, a0, t * col[2]));
            A = round_clamp<P>(t * col[3] + A0);
            if (fg.premultiplied) {
                const float k = A / white;
                R = std::trunc(R * k);
                G = std::trunc(G * k);
                B_ = std::trunc(B_ * k);
            }
        }

        P o = f;
        o.r() = store_rounded_channel<P>(R);
        o.g() = store_rounded_channel<P>(G);
        o.b() = store_rounded_channel<P>(B_);
        o.a() = store_rounded_channel<P>(A);
        row[x] = o;
    }
    render_context.check_abort();
}

} // namespace

template <class P>
void Kernel_Refraction<Layer<P>, Cpu_Pixel>::execute(Render_Context render_context)
{
    launch_cpu_kernel(in.image.foreground.height(), &refraction_row<P>, render_context, in);
}

template class Kernel_Refraction<Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
template class Kernel_Refraction<Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
template class Kernel_Refraction<Layer<Pixel_Rgba_U8>, Cpu_Pixel>;

} // namespace kv
