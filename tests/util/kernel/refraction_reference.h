#pragma once
// Double-precision references for the alpha-gradient map and for the refracted composite. They follow
// the steps of the kernels in exact arithmetic (up to double rounding), with their own index rules,
// so that they are a yardstick rather than a copy.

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

inline double round_clamp_d(double v, double white)
{
    return std::floor(std::clamp(v + 0.5, 0.0, white));
}

struct Refraction_Setup {
    double amount = 0;
    int quality = 0;
    int mode_x = 0, mode_y = 0; // 3 = constant colour
    Rgba_d outside{0, 0, 0, 0};
    double white = 1; // 1 for float layers
};

struct Refraction_Result {
    Image_d out;
    std::vector<bool> ambiguous; // a sub-sample lay so near a constant-colour border that rounding decides
};

// The refracted composite of every foreground pixel, per the kernel's steps in double precision.
inline Refraction_Result refraction_reference(const Image_d& fg, const Image_d& bg, const Map_d& map,
                                              const Refraction_Setup& s)
{
    const bool is_float = s.white == 1.0;
    Refraction_Result r{fg, std::vector<bool>(fg.px.size(), false)};
    const int q = std::max(s.quality, 0);
    const double Q = q + 1, N = Q * Q;
    const double kx = s.amount * fg.scale_x / 1000, ky = s.amount * fg.scale_y / 1000;
    const int mx = s.mode_x == 3 ? 0 : s.mode_x, my = s.mode_y == 3 ? 0 : s.mode_y;
    const double offx = double(fg.x - bg.x), offy = double(fg.y - bg.y);
    auto bg_get = [&](int64_t i, int64_t j) { return bg.at(i, j); };
    auto map_get = [&](int64_t i, int64_t j) { return map.at(i, j); };
    for (int64_t y = 0; y < fg.height; ++y)
        for (int64_t x = 0; x < fg.width; ++x) {
            int64_t bx = x + fg.x - bg.x, by = y + fg.y - bg.y;
            if (bx < 0 || bx >= bg.width || by < 0 || by >= bg.height) continue;
            Rgba_d f = fg.at(x, y);
            if (!(f[3] < s.white)) continue;
            Rgba_d sum{0, 0, 0, 0};
            double n = 0;
            for (int j = 0; j <= q; ++j)
                for (int i = 0; i <= q; ++i) {
                    double sx = x - 0.5 + (i + 0.5) / Q, sy = y - 0.5 + (j + 0.5) / Q;
                    if (map.width < 1 || map.height < 1) continue;
                    auto m = bilinear(map_get, map.width, map.height, sx, sy, mx, my);
                    if (!(m[2] > 0)) continue;
                    double dx = sx + m[2] * kx * m[0] * 255 + offx;
                    double dy = sy + m[2] * ky * m[1] * 255 + offy;
                    auto near = [](double v, double edge) { return std::abs(v - edge) < 1e-3; };
                    if ((s.mode_x == 3 && (near(dx, -1) || near(dx, double(bg.width)))) ||
                        (s.mode_y == 3 && (near(dy, -1) || near(dy, double(bg.height)))))
                        r.ambiguous[static_cast<size_t>(y * fg.width + x)] = true;
                    Rgba_d v;
                    bool out_x = s.mode_x == 3 && (dx <= -1 || dx >= double(bg.width));
                    bool out_y = s.mode_y == 3 && (dy <= -1 || dy >= double(bg.height));
                    if (out_x || out_y) {
                        for (int c = 0; c < 4; ++c)
                            v[c] = s.outside[c] * s.white;
                    } else {
                        v = bilinear(bg_get, bg.width, bg.height, dx, dy, mx, my);
                        if (!is_float)
                            for (double& c : v)
                                c = round_clamp_d(c, s.white);
                    }
                    for (int c = 0; c < 4; ++c)
                        sum[c] += v[c];
                    n += 1;
                }
            Rgba_d avg = sum;
            if (n > 0)
                for (double& c : avg)
                    c /= n;
            const Rgba_d& b = bg.at(bx, by);
            double frac = 1 - n / N;
            Rgba_d col;
            for (int c = 0; c < 4; ++c) {
                if (is_float) {
                    col[c] = avg[c] + (b[c] - avg[c]) * frac;
                } else {
                    double a = round_clamp_d(avg[c], s.white);
                    col[c] = a + std::trunc((b[c] - a) * frac);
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
                if (!is_float) o[c] = round_clamp_d(o[c], s.white);
            }
            o[3] = f[3] + col[3] * t;
            if (!is_float) o[3] = round_clamp_d(o[3], s.white);
            if (fg.premultiplied)
                for (int c = 0; c < 3; ++c)
                    o[c] = is_float ? o[c] * o[3] : std::trunc(o[c] * (o[3] / s.white));
            r.out.at(x, y) = o;
        }
    return r;
}

} // namespace kv::test
