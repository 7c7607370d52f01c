#pragma once
// Double-precision references for the alpha-gradient map and for the refracted composite. They follow
// the steps of the kernels in exact arithmetic (up to double rounding), with their own index rules,
// so that they are a yardstick rather than a copy. Only the composite's read positions are formed in
// single precision, one operation at a time in the kernel's order, since their rounding decides which
// pixels blend.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kv::test {

using Rgba_d = std::array<double, 4>;

// An RGBA image of doubles holding the stored channel values (0..255, 0..65535 or floats).
struct Image_d {
    int64_t width = 0, height = 0, x = 0, y = 0;
    double scale_x = 1.0, scale_y = 1.0;
    bool premultiplied = false;
    std::vector<Rgba_d> px;

    Rgba_d& at(int64_t i, int64_t j) { return px[static_cast<size_t>(j * width + i)]; }
    const Rgba_d& at(int64_t i, int64_t j) const { return px[static_cast<size_t>(j * width + i)]; }
};

struct Map_d {
    int64_t width = 0, height = 0;
    std::vector<std::array<double, 3>> el;
    std::array<double, 3> at(int64_t i, int64_t j) const { return el[static_cast<size_t>(j * width + i)]; }
};

// Gradient of alpha (stored values) with 5x5 weights: +1 on the columns (rows) at +1 and +2 over the
// rows (columns) -1..1 and -2..2, -1 mirrored on the other side; reads clamp at the borders.
struct Gradient_d {
    double gx = 0, gy = 0;
};

inline Gradient_d alpha_gradient(const Image_d& im, int64_t x, int64_t y)
{
    auto a = [&](int64_t i, int64_t j) {
        i = std::clamp<int64_t>(i, 0, im.width - 1);
        j = std::clamp<int64_t>(j, 0, im.height - 1);
        return im.at(i, j)[3];
    };
    Gradient_d g;
    for (int64_t d = 1; d <= 2; ++d)
        for (int64_t k = -d; k <= d; ++k) {
            g.gx += a(x + d, y + k) - a(x - d, y + k);
            g.gy += a(x + k, y + d) - a(x + k, y - d);
        }
    return g;
}

// The map element in exact arithmetic: unit gradient and normalised alpha where the gradient's length
// exceeds 0.001, the raw gradient and 0 elsewhere.
inline std::array<double, 3> map_element(const Image_d& im, int64_t x, int64_t y, double white)
{
    Gradient_d g = alpha_gradient(im, x, y);
    double m = std::sqrt(g.gx * g.gx + g.gy * g.gy);
    if (m > 0.001) return {g.gx / m, g.gy / m, im.at(x, y)[3] / white};
    return {g.gx, g.gy, 0.0};
}

inline Map_d refraction_map(const Image_d& im, double white)
{
    Map_d m;
    m.width = im.width;
    m.height = im.height;
    for (int64_t j = 0; j < im.height; ++j)
        for (int64_t i = 0; i < im.width; ++i)
            m.el.push_back(map_element(im, i, j, white));
    return m;
}

// Out-of-range index by rule: 0 clamp, 1 mirror (edge pixel repeated, period 2n), 2 repeat.
inline int64_t edge_index(int64_t i, int64_t n, int mode)
{
    if (i >= 0 && i < n) return i;
    if (mode == 2) return ((i % n) + n) % n;
    if (mode == 1) {
        int64_t p = ((i % (2 * n)) + 2 * n) % (2 * n);
        return p < n ? p : 2 * n - 1 - p;
    }
    return i < 0 ? 0 : n - 1;
}

template <class Get>
auto bilinear(Get get, int64_t w, int64_t h, double x, double y, int mx, int my)
{
    double fx0 = std::floor(x), fy0 = std::floor(y);
    double fx = x - fx0, fy = y - fy0;
    int64_t i0 = static_cast<int64_t>(fx0), j0 = static_cast<int64_t>(fy0);
    int64_t a0 = edge_index(i0, w, mx), a1 = edge_index(i0 + 1, w, mx);
    int64_t b0 = edge_index(j0, h, my), b1 = edge_index(j0 + 1, h, my);
    auto p00 = get(a0, b0), p01 = get(a1, b0), p10 = get(a0, b1), p11 = get(a1, b1);
    auto r = p00;
    for (size_t c = 0; c < r.size(); ++c) {
        double top = (1 - fx) * p00[c] + fx * p01[c];
        double bottom = (1 - fx) * p10[c] + fx * p11[c];
        r[c] = (1 - fy) * top + fy * bottom;
    }
    return r;
}

// The map read at (x, y) the way the kernel reads it, in single precision operation by operation:
// read positions decide which background pixels blend, so the reference takes them exactly as the
// kernel does and computes only the colours in double precision. The map's element (shift_x, shift_y)
// lies at (0, 0).
inline std::array<float, 3> map_bilinear_f(const Map_d& map, float x, float y, int mx, int my,
                                           int64_t shift_x = 0, int64_t shift_y = 0)
{
    const float x0 = std::floor(x), y0 = std::floor(y);
    const float fx = x - x0, fy = y - y0;
    const int64_t i0 = static_cast<int64_t>(x0) + shift_x, j0 = static_cast<int64_t>(y0) + shift_y;
    const int64_t a0 = edge_index(i0, map.width, mx), a1 = edge_index(i0 + 1, map.width, mx);
    const int64_t b0 = edge_index(j0, map.height, my), b1 = edge_index(j0 + 1, map.height, my);
    std::array<float, 3> r{};
    for (size_t c = 0; c < 3; ++c) {
        const auto p = [&](int64_t i, int64_t j) { return static_cast<float>(map.at(i, j)[c]); };
        const float top = (1.0f - fx) * p(a0, b0) + fx * p(a1, b0);
        const float bottom = (1.0f - fx) * p(a0, b1) + fx * p(a1, b1);
        r[c] = (1.0f - fy) * top + fy * bottom;
    }
    return r;
}

inline double round_clamp_d(double v, double white)
{
    return std::floor(std::clamp(v + 0.5, 0.0, white));
}

struct Refraction_Setup {
    double amount = 0;
    int quality = 0;
    int64_t map_margin = 0;     // the map reaches this far beyond the foreground on every side
    int mode_x = 0, mode_y = 0; // 3 = constant colour
    Rgba_d outside{0, 0, 0, 0};
    double white = 1; // 1 for float layers
};

struct Refraction_Result {
    Image_d out;
    std::vector<bool> ambiguous; // a sub-sample lay so near a constant-colour border that rounding decides
    // 16-bit and 8-bit layers: a rounding or truncation met a value so near its decision point that the
    // kernel's single-precision arithmetic may decide it the other way (each such decision can move
    // the result by a step). Everywhere else the kernel must give the reference's whole numbers.
    std::vector<bool> rounding_decides;
};

// Whether single-precision arithmetic with absolute error up to `error` can round v + 0.5 down or
// truncate v (toward zero) to another whole number than exact arithmetic does. A value exactly at the
// decision point is one single precision holds exactly too.
inline bool near_half(double v, double error)
{
    const double d = v + 0.5 - std::floor(v + 0.5);
    return d != 0.0 && (d < error || 1.0 - d < error);
}

inline bool near_whole(double v, double error)
{
    const double d = std::fabs(v) - std::floor(std::fabs(v));
    return d != 0.0 && (d < error || 1.0 - d < error);
}

// The refracted composite of every foreground pixel, per the kernel's steps in double precision.
inline Refraction_Result refraction_reference(const Image_d& fg, const Image_d& bg, const Map_d& map,
                                              const Refraction_Setup& s)
{
    const bool is_float = s.white == 1.0;
    Refraction_Result r{fg, std::vector<bool>(fg.px.size(), false), std::vector<bool>(fg.px.size(), false)};
    // What single precision may add to a colour on the way: a few units in its last place, and in the
    // last place of the channel's full value, which the blends and products start from.
    const auto error_of = [&](double v) { return std::fabs(v) * 0x1p-21 + s.white * 0x1p-22; };
    const int q = std::max(s.quality, 0);
    const double N = double(q + 1) * double(q + 1);
    const float Q = static_cast<float>(q + 1);
    const float kx = (static_cast<float>(s.amount) * static_cast<float>(fg.scale_x)) / 1000.0f;
    const float ky = (static_cast<float>(s.amount) * static_cast<float>(fg.scale_y)) / 1000.0f;
    const int mx = s.mode_x == 3 ? 0 : s.mode_x, my = s.mode_y == 3 ? 0 : s.mode_y;
    auto bg_get = [&](int64_t i, int64_t j) { return bg.at(i, j); };
    for (int64_t y = 0; y < fg.height; ++y)
        for (int64_t x = 0; x < fg.width; ++x) {
            int64_t bx = x + fg.x - bg.x, by = y + fg.y - bg.y;
            if (bx < 0 || bx >= bg.width || by < 0 || by >= bg.height) continue;
            Rgba_d f = fg.at(x, y);
            if (!(f[3] < s.white)) continue;
            bool decides = false;
            const auto round_checked = [&](double v) {
                decides = decides || near_half(v, error_of(v));
                return round_clamp_d(v, s.white);
            };
            const auto trunc_checked = [&](double v) {
                decides = decides || near_whole(v, error_of(v));
                return std::trunc(v);
            };
            Rgba_d sum{0, 0, 0, 0};
            // Integer layers: the least and the most each sum can be when single precision rounds the
            // sub-samples read near a half the other way.
            Rgba_d sum_lo{0, 0, 0, 0}, sum_hi{0, 0, 0, 0};
            double n = 0;
            for (int j = 0; j <= q; ++j)
                for (int i = 0; i <= q; ++i) {
                    // Positions on the background's pixel grid.
                    const float sy = (static_cast<float>(by) - 0.5f) + (static_cast<float>(j) + 0.5f) / Q;
                    const float sx = (static_cast<float>(bx) - 0.5f) + (static_cast<float>(i) + 0.5f) / Q;
                    if (map.width < 1 || map.height < 1) continue;
                    const std::array<float, 3> m =
                        map_bilinear_f(map, sx, sy, mx, my, x - bx + s.map_margin, y - by + s.map_margin);
                    if (!(m[2] > 0)) continue;
                    const double dx = std::fma(m[2] * (kx * m[0]), 255.0f, sx);
                    const double dy = std::fma(m[2] * (ky * m[1]), 255.0f, sy);
                    auto near = [](double v, double edge) { return std::abs(v - edge) < 1e-3; };
                    if ((s.mode_x == 3 && (near(dx, -1) || near(dx, double(bg.width)))) ||
                        (s.mode_y == 3 && (near(dy, -1) || near(dy, double(bg.height)))))
                        r.ambiguous[static_cast<size_t>(y * fg.width + x)] = true;
                    Rgba_d v;
                    bool out_x = s.mode_x == 3 && (dx <= -1 || dx >= double(bg.width));
                    bool out_y = s.mode_y == 3 && (dy <= -1 || dy >= double(bg.height));
                    Rgba_d v_lo, v_hi;
                    if (out_x || out_y) {
                        for (int c = 0; c < 4; ++c)
                            v[c] = v_lo[c] = v_hi[c] = s.outside[c] * s.white;
                    } else {
                        v = bilinear(bg_get, bg.width, bg.height, dx, dy, mx, my);
                        for (int c = 0; c < 4; ++c) {
                            v_lo[c] = is_float ? v[c] : round_clamp_d(v[c] - error_of(v[c]), s.white);
                            v_hi[c] = is_float ? v[c] : round_clamp_d(v[c] + error_of(v[c]), s.white);
                            if (!is_float) v[c] = round_clamp_d(v[c], s.white);
                        }
                    }
                    for (int c = 0; c < 4; ++c) {
                        sum[c] += v[c];
                        sum_lo[c] += v_lo[c];
                        sum_hi[c] += v_hi[c];
                    }
                    n += 1;
                }
            Rgba_d avg = sum;
            if (n > 0)
                for (double& c : avg)
                    c /= n;
            const Rgba_d& b = bg.at(bx, by);
            // The share of dropped sub-samples, as the kernel takes it (single precision).
            const double frac = 1.0f - static_cast<float>(n) / static_cast<float>(N);
            Rgba_d col;
            for (int c = 0; c < 4; ++c) {
                if (is_float) {
                    col[c] = avg[c] + (b[c] - avg[c]) * frac;
                } else {
                    const double a = round_checked(avg[c]);
                    if (n > 0) {
                        const double lo = sum_lo[c] / n, hi = sum_hi[c] / n;
                        decides = decides || round_clamp_d(lo - error_of(lo), s.white) != a ||
                                  round_clamp_d(hi + error_of(hi), s.white) != a;
                    }
                    col[c] = a + trunc_checked((b[c] - a) * frac);
                }
            }
            // Straight colours at every depth, alphas taken on 0 .. 1.
            if (fg.premultiplied && f[3] / s.white > 0.00001)
                for (int c = 0; c < 3; ++c)
                    f[c] /= f[3] / s.white;
            if (bg.premultiplied && col[3] / s.white > 0.00001)
                for (int c = 0; c < 3; ++c)
                    col[c] /= col[3] / s.white;
            double a0 = f[3] / s.white, t = 1 - a0;
            Rgba_d o;
            for (int c = 0; c < 3; ++c) {
                o[c] = f[c] * a0 + t * col[c];
                if (!is_float) o[c] = round_checked(o[c]);
            }
            o[3] = f[3] + col[3] * t;
            if (!is_float) o[3] = round_checked(o[3]);
            if (fg.premultiplied)
                for (int c = 0; c < 3; ++c)
                    o[c] = is_float ? o[c] * o[3] : trunc_checked(o[c] * (o[3] / s.white));
            r.out.at(x, y) = o;
            r.rounding_decides[static_cast<size_t>(y * fg.width + x)] = decides && !is_float;
        }
    return r;
}

} // namespace kv::test
