#pragma once
// Kernel_Triangle_Blur: a separable tent filter of fractional radius. The horizontal pass filters
// every row of image.in into a temporary layer (mirrored at the row ends), the vertical pass every
// column of that layer into image.out (ends by edge_mode). Each pass walks its line once with
// running sums, so the cost per pixel does not depend on the radius. Radii are full-resolution
// pixels, multiplied by image.out's render scale. image.out may be image.in.
//
// A radius r = n + f (n whole) weighs offset d by n + 0.5 + f - |d| for |d| <= n and by f / 2 at
// |d| = n + 1, normalised by the sum of the weights: f = 0 is a triangle of half-width n + 0.5, and
// the weights move continuously to those of n + 1 as f grows. Under `constant` the rows beyond the
// ends add nothing (their weight still counts); a mode value outside the four rules clamps.
//
// Integer layers are filtered as their integer values and each pass stores rounded and clamped
// results (pixel_store.h). An RGBA float output that is not premultiplied has its colour divided
// by the blurred alpha at the end of the vertical pass.

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "util/allocated_layer.h"
#include "util/assert.h"
#include "util/kernel.h"
#include "util/kernel/edge_rule.h"
#include "util/kernel/float4.h"
#include "util/kernel/pixel_store.h"
#include "util/pixel/edge_mode.h"
#include "util/pixel/layer.h"
#include "util/pixel/pixel.h"
#include "util/render_context.h"
#include "util/thread_iteration.h"

namespace kv {

template <class L>
struct Triangle_Blur_Parameters {
    struct Images {
        L in;
        L out;  // same size as in; may be the same image
        L temp; // horizontal-pass result; empty to have the kernel allocate one
    };
    Images image;
    float size_x = 0.0f; // radii in full-resolution pixels
    float size_y = 0.0f;
    Edge_Mode edge_mode = Edge_Mode::mirror; // vertical pass; the horizontal pass always mirrors
};

namespace triangle_blur_detail {

// Radius beyond which nothing is gained: keeps the whole part a sane 64-bit loop bound.
inline constexpr float max_radius = 2147483648.0f; // 2^31

// The constants of one line filter.
struct Tent {
    int64_t n = 0; // whole part of the radius
    float g = 0;   // f - 0.5: what the plain sum adds to every weight inside n
    float h = 0;   // f / 2: the weight at n + 1
    float norm = 0;
};

inline Tent tent_of(float r)
{
    if (!(r > 0.0f)) // zero, negative, NaN: the line is left as it is
        r = 0.0f;
    if (r > max_radius) r = max_radius;
    Tent t;
    t.n = static_cast<int64_t>(r);
    const float f = r - static_cast<float>(t.n);
    float s = 0.0f; // 0 + 1 + ... + n, in increasing order
    for (int64_t k = 1; k <= t.n; ++k)
        s = s + static_cast<float>(k);
    t.g = f - 0.5f;
    const float w = f + std::fma(static_cast<float>(2 * t.n + 1), t.g, (s + s) + static_cast<float>(t.n + 1));
    t.norm = 1.0f / w;
    t.h = f * 0.5f;
    return t;
}

template <class P>
using Line_Value = std::conditional_t<P::is_gray, float, Float4>;

template <class P>
inline Line_Value<P> read_value(const P& p)
{
    if constexpr (P::is_gray)
        return static_cast<float>(p.gray());
    else
        return Float4(static_cast<float>(p.r()), static_cast<float>(p.g()), static_cast<float>(p.b()),
                      static_cast<float>(p.a()));
}

template <class P>
inline void store_value(P& p, const Line_Value<P>& v)
{
    if constexpr (P::is_gray) {
        p.gray() = store_rounded_channel<P>(v);
    } else {
        p.r() = store_rounded_channel<P>(v[0]);
        p.g() = store_rounded_channel<P>(v[1]);
        p.b() = store_rounded_channel<P>(v[2]);
        p.a() = store_rounded_channel<P>(v[3]);
    }
}

// Filters one line of N positions. value_at(i) reads position i (already mapped by the border
// rule); emit(p, v) receives the result for position p. Running sums, with p the position output:
// B the plain sum over p - n .. p + n, T the tent-weighted sum over the same, R the sum over
// p + 1 .. p + n and L over p - n .. p, from which T moves on by one position.
template <class V, class Value_At, class Emit>
void tent_line(int64_t N, const Tent& t, Value_At value_at, Emit emit)
{
    const int64_t n = t.n;
    // Positions below -(n + 1) only pass through the sums during priming: leave them out.
    const auto v = [&](int64_t i) -> V { return i < -(n + 1) ? V{} : value_at(i); };
    V B{}, T{}, R{}, L{};
    const auto update = [&](int64_t p, bool output) {
        const V s = v(p + n);
        R += s;
        B += s;
        T += R;
        const V c = v(p);
        R -= c;
        L += c;
        if (output) emit(p, (B * t.g + ((T + v(p + n + 1) * t.h) + v(p - n - 1) * t.h)) * t.norm);
        T -= L;
        const V e = v(p - n);
        L -= e;
        B -= e;
    };
    for (int64_t p = -(2 * n + 1); p < 0; ++p)
        update(p, false);
    for (int64_t p = 0; p < N; ++p)
        update(p, true);
}

} // namespace triangle_blur_detail

// Row y of image.in into row y of image.temp.
template <class L>
void triangle_blur_row(const Iteration& iteration, Render_Context render_context,
                       Triangle_Blur_Parameters<L> in)
{
    using P = typename L::pixel_type;
    using V = triangle_blur_detail::Line_Value<P>;
    namespace d = triangle_blur_detail;
    const int64_t y = iteration.index;
    const int64_t N = in.image.out.width();
    const P* src = in.image.in.row(y);
    P* dst = in.image.temp.row(y);
    d::tent_line<V>(
        N, d::tent_of(in.size_x * in.image.out.scale_x),
        [&](int64_t i) { return d::read_value(src[edge_index(i, N, Edge_Mode::mirror)]); },
        [&](int64_t p, const V& value) { d::store_value(dst[p], value); });
    render_context.check_abort();
}

// Column c of image.temp into column c of image.out.
template <class L>
void triangle_blur_column(const Iteration& iteration, Render_Context render_context,
                          Triangle_Blur_Parameters<L> in)
{
    using P = typename L::pixel_type;
    using V = triangle_blur_detail::Line_Value<P>;
    namespace d = triangle_blur_detail;
    const int64_t c = iteration.index;
    const int64_t N = in.image.out.height();
    const auto mode = static_cast<uint32_t>(in.edge_mode);
    const L& temp = in.image.temp;
    const L& out = in.image.out;
    constexpr bool divide_alpha = std::is_same_v<P, Pixel_Rgba_F32>;
    [[maybe_unused]] const bool unpremultiply = divide_alpha && !out.premultiplied;
    d::tent_line<V>(
        N, d::tent_of(in.size_y * out.scale_y),
        [&](int64_t i) {
            const int64_t j = edge_source_index(mode, i, N);
            return j < 0 ? V{} : d::read_value(temp.at(c, j));
        },
        [&](int64_t p, V value) {
            if constexpr (divide_alpha) {
                if (unpremultiply && value[3] > 0.00001f) {
                    const float inverse = 1.0f / value[3];
                    value[0] = value[0] * inverse;
                    value[1] = value[1] * inverse;
                    value[2] = value[2] * inverse;
                }
            }
            d::store_value(out.at(c, p), value);
        });
    render_context.check_abort();
}

template <class L, class Device>
class Kernel_Triangle_Blur;

template <class L>
class Kernel_Triangle_Blur<L, Cpu_Pixel> : public Kernel_Implementation<Cpu_Pixel> {
public:
    using Parameters_In = Triangle_Blur_Parameters<L>;
    Parameters_In in;

    std::string name() const override { return "triangle blur"; }

    std::int64_t workload() const override { return 12 * in.image.in.stride * in.image.in.height(); }

    void execute(Render_Context render_context) override
    {
        ASSERT(in.image.in.dim() == in.image.out.dim());
        const bool temp_given =
            in.image.temp.data != nullptr && in.image.temp.width() > 0 && in.image.temp.height() > 0;
        if (temp_given) ASSERT(in.image.temp.dim() == in.image.in.dim());
        const int64_t width = in.image.in.width(), height = in.image.in.height();
        if (width <= 0 || height <= 0 || in.image.in.data == nullptr || in.image.out.data == nullptr) return;

        Parameters_In p = in;
        std::unique_ptr<Allocated_Layer<typename L::pixel_type>> temp;
        if (!temp_given) {
            temp = allocate_layer_like<typename L::pixel_type>(render_context, in.image.in);
            p.image.temp = temp->layer();
        }
        launch_cpu_kernel(height, &triangle_blur_row<L>, render_context, p);
        launch_cpu_kernel(width, &triangle_blur_column<L>, render_context, p);
    }
};

// The instances the callers build are compiled once, in kernel_triangle_blur_cpu.cpp.
#define KV_KERNEL_TRIANGLE_BLUR_INSTANCES(X) \
    X(Pixel_Rgba_F32)                        \
    X(Pixel_Rgba_U16)                        \
    X(Pixel_Rgba_U8)                         \
    X(Pixel_Gray_F32)

#define KV_KERNEL_TRIANGLE_BLUR_EXTERN(P) extern template class Kernel_Triangle_Blur<Layer<P>, Cpu_Pixel>;
KV_KERNEL_TRIANGLE_BLUR_INSTANCES(KV_KERNEL_TRIANGLE_BLUR_EXTERN)
#undef KV_KERNEL_TRIANGLE_BLUR_EXTERN

} // namespace kv
