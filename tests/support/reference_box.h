#pragma once
// Slow double-precision references for the summed-area table, the box-sampling zoom and the
// triangle blur. They follow the definitions (sums, overlaps of unit cells, weighted sums), not
// the running-sum algorithms, so the kernels can be checked against something independent.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "util/pixel/layer.h"

namespace kv::test {

// A plain image of doubles: c channels per pixel, rows top-down.
struct Ref_Image {
    int64_t w = 0, h = 0, c = 1;
    std::vector<double> v;

    Ref_Image() = default;
    Ref_Image(int64_t w_, int64_t h_, int64_t c_) : w(w_), h(h_), c(c_), v(size_t(w_ * h_ * c_), 0.0) {}
    double& at(int64_t x, int64_t y, int64_t ch) { return v[size_t((y * w + x) * c + ch)]; }
    double at(int64_t x, int64_t y, int64_t ch) const { return v[size_t((y * w + x) * c + ch)]; }
};

// The channels of a layer as doubles (R, G, B, A or the grey value), integer channels unscaled.
template <class P>
Ref_Image ref_from_layer(const Layer<P>& layer)
{
    Ref_Image r(layer.width(), layer.height(), P::color_channels);
    for (int64_t y = 0; y < layer.height(); ++y)
        for (int64_t x = 0; x < layer.width(); ++x)
            for (int64_t ch = 0; ch < P::color_channels; ++ch)
                r.at(x, y, ch) = double(layer.at(x, y).channel(int(ch)));
    return r;
}

// Largest absolute difference between a layer's channels and a reference; infinite where either is NaN.
template <class P>
double max_difference(const Layer<P>& actual, const Ref_Image& expected)
{
    double worst = 0;
    for (int64_t y = 0; y < expected.h; ++y)
        for (int64_t x = 0; x < expected.w; ++x)
            for (int64_t ch = 0; ch < expected.c; ++ch) {
                const double d = std::fabs(double(actual.at(x, y).channel(int(ch))) - expected.at(x, y, ch));
                worst = std::isnan(d) ? INFINITY : std::max(worst, d);
            }
    return worst;
}

// Outside-image rule written from its description, independently of the kernels' helper:
// returns the index read for position i on an axis of n pixels, or -1 for "nothing".
inline int64_t ref_edge(uint32_t mode, int64_t i, int64_t n)
{
    if (i >= 0 && i < n) return i;
    if (n <= 0) return -1;
    switch (mode) {
        case 1: { // mirror: fold into one period of 2n, reflect the second half
            int64_t r = ((i % (2 * n)) + 2 * n) % (2 * n);
            return r < n ? r : 2 * n - 1 - r;
        }
        case 2: return ((i % n) + n) % n;
        case 3: return -1;
        default: return i < 0 ? 0 : n - 1;
    }
}

// Inclusive prefix sums: along each row, or over the whole upper-left rectangle.
inline Ref_Image ref_prefix_sum(const Ref_Image& in, bool two_dimensional)
{
    Ref_Image out(in.w, in.h, in.c);
    for (int64_t y = 0; y < in.h; ++y)
        for (int64_t x = 0; x < in.w; ++x)
            for (int64_t ch = 0; ch < in.c; ++ch) {
                double s = 0;
                for (int64_t j = two_dimensional ? 0 : y; j <= y; ++j)
                    for (int64_t i = 0; i <= x; ++i)
                        s += in.at(i, j, ch);
                out.at(x, y, ch) = s;
            }
    return out;
}

// Overlap of source cell k (k - 1/2 .. k + 1/2) with the interval lo .. hi.
inline double ref_overlap(int64_t k, double lo, double hi)
{
    double a = std::fmax(double(k) - 0.5, lo), b = std::fmin(double(k) + 0.5, hi);
    return b > a ? b - a : 0.0;
}

// Box average of `in` over table coordinates X0 .. X1, Y0 .. Y1 (box widened by half a source pixel
// on each side); outside reads follow the per-axis modes, `constant` reads count as zero but keep
// their weight. `inside_share` receives the share of the weight that fell on the source.
inline std::vector<double> ref_box_average(const Ref_Image& in, uint32_t mx, uint32_t my, double X0,
                                           double X1, double Y0, double Y1, double* inside_share = nullptr)
{
    std::vector<double> acc(size_t(in.c), 0.0);
    double wsum = 0, winside = 0;
    const double xl = X0 - 0.5, xh = X1 + 0.5, yl = Y0 - 0.5, yh = Y1 + 0.5;
    for (int64_t l = int64_t(std::floor(yl)) - 1; l <= int64_t(std::ceil(yh)) + 1; ++l) {
        double wy = ref_overlap(l, yl, yh);
        if (wy == 0) continue;
        for (int64_t k = int64_t(std::floor(xl)) - 1; k <= int64_t(std::ceil(xh)) + 1; ++k) {
            double wx = ref_overlap(k, xl, xh);
            if (wx == 0) continue;
            double w = wx * wy;
            wsum += w;
            int64_t sx = ref_edge(mx, k, in.w), sy = ref_edge(my, l, in.h);
            if (sx < 0 || sy < 0) continue;
            winside += w;
            for (int64_t ch = 0; ch < in.c; ++ch)
                acc[size_t(ch)] += w * in.at(sx, sy, ch);
        }
    }
    for (double& a : acc)
        a = wsum != 0 ? a / wsum : a;
    if (inside_share) *inside_share = wsum != 0 ? winside / wsum : 0.0;
    return acc;
}

// Footprint of output pixel index p along an axis of `out_size` pixels over a table of `table_size`,
// computed in single precision exactly as the kernel maps positions (the mapping is part of the
// definition; only the averaging is checked independently).
inline void ref_zoom_span(int64_t p, int64_t out_size, int64_t table_size, float scale, double& lo,
                          double& hi)
{
    const float pf = float(p), half = float(out_size) * 0.5f, centre = float(table_size) * 0.5f;
    lo = double(((pf - 0.5f) - half) * scale + centre);
    hi = double((((pf - 0.5f) + 1.0f) - half) * scale + centre);
}

// The whole zoom: every output pixel is the box average of its footprint.
inline Ref_Image ref_zoom(const Ref_Image& in, int64_t out_w, int64_t out_h, float sx, float sy, uint32_t mx,
                          uint32_t my, Ref_Image* inside_share = nullptr)
{
    Ref_Image out(out_w, out_h, in.c);
    if (inside_share) *inside_share = Ref_Image(out_w, out_h, 1);
    for (int64_t y = 0; y < out_h; ++y)
        for (int64_t x = 0; x < out_w; ++x) {
            double X0, X1, Y0, Y1, share = 0;
            ref_zoom_span(x, out_w, in.w, sx, X0, X1);
            ref_zoom_span(y, out_h, in.h, sy, Y0, Y1);
            std::vector<double> a = ref_box_average(in, mx, my, X0, X1, Y0, Y1, &share);
            for (int64_t ch = 0; ch < in.c; ++ch)
                out.at(x, y, ch) = a[size_t(ch)];
            if (inside_share) inside_share->at(x, y, 0) = share;
        }
    return out;
}

// Tent weights of the triangle blur of radius r: n + 0.5 + f - |d| for |d| <= n, f / 2 at n + 1.
inline double ref_tent_weight(double r, int64_t d)
{
    int64_t n = int64_t(r);
    double f = r - double(n);
    int64_t a = d < 0 ? -d : d;
    if (a <= n) return double(n) + 0.5 + f - double(a);
    if (a == n + 1) return f / 2;
    return 0.0;
}

// One line filtered by the tent of radius r, reads outside mapped by `mode` (constant: zero).
inline std::vector<double> ref_tent_line(const std::vector<double>& v, double r, uint32_t mode)
{
    const int64_t N = int64_t(v.size()), reach = int64_t(r) + 1;
    std::vector<double> out(v.size(), 0.0);
    for (int64_t x = 0; x < N; ++x) {
        double s = 0, ws = 0;
        for (int64_t d = -reach; d <= reach; ++d) {
            double w = ref_tent_weight(r, d);
            ws += w;
            int64_t i = ref_edge(mode, x + d, N);
            if (i >= 0) s += w * v[size_t(i)];
        }
        out[size_t(x)] = s / ws;
    }
    return out;
}

// Separable blur: rows mirrored with radius rx, then columns with radius ry under `mode_y`.
inline Ref_Image ref_triangle_blur(const Ref_Image& in, double rx, double ry, uint32_t mode_y)
{
    Ref_Image t(in.w, in.h, in.c), out(in.w, in.h, in.c);
    for (int64_t ch = 0; ch < in.c; ++ch) {
        for (int64_t y = 0; y < in.h; ++y) {
            std::vector<double> line(size_t(in.w));
            for (int64_t x = 0; x < in.w; ++x)
                line[size_t(x)] = in.at(x, y, ch);
            line = ref_tent_line(line, rx, 1);
            for (int64_t x = 0; x < in.w; ++x)
                t.at(x, y, ch) = line[size_t(x)];
        }
        for (int64_t x = 0; x < in.w; ++x) {
            std::vector<double> line(size_t(in.h));
            for (int64_t y = 0; y < in.h; ++y)
                line[size_t(y)] = t.at(x, y, ch);
            line = ref_tent_line(line, ry, mode_y);
            for (int64_t y = 0; y < in.h; ++y)
                out.at(x, y, ch) = line[size_t(y)];
        }
    }
    return out;
}

} // namespace kv::test
