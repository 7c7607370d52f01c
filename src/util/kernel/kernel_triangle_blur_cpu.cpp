#include "util/kernel/kernel_triangle_blur_cpu.h"

#include <cmath>
#include <memory>
#include <type_traits>

#include "util/allocated_layer.h"
#include "util/kernel/edge_rule.h"
#include "util/kernel/float4.h"
#include "util/kernel/pixel_store.h"
#include "util/thread_iteration.h"

namespace kv {

namespace {

// Radius beyond which nothing is gained. Priming a line (and summing the weights) takes time in
// proportion to the radius, so an absurd radius (an iris soften typed as 1e30) would hold the render for
// hours; and past 2^16 the running sums, of the order of the radius squared, no longer carry the
// precision that would tell a larger radius apart in single precision.
inline constexpr float max_radius = 65536.0f; // 2^16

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

// Positions of one line between two abort checks (a power of two): a line of a transform-sized iris,
// primed over twice a radius of up to 2^16, runs to hundreds of thousands.
constexpr int64_t positions_between_checks = int64_t{1} << 14;

// Filters one line of N positions. value_at(i) reads position i (already mapped by the border
// rule); emit(p, v) receives the result for position p. Running sums, with p the position output:
// B the plain sum over p - n .. p + n, T the tent-weighted sum over the same, R the sum over
// p + 1 .. p + n and L over p - n .. p, from which T moves on by one position.
template <class V, class Value_At, class Emit>
void tent_line(int64_t N, const Tent& t, Value_At value_at, Emit emit, const Render_Context& render_context)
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
    for (int64_t p = -(2 * n + 1); p < 0; ++p) {
        update(p, false);
        if ((p & (positions_between_checks - 1)) == 0) render_context.check_abort();
    }
    for (int64_t p = 0; p < N; ++p) {
        update(p, true);
        if ((p & (positions_between_checks - 1)) == positions_between_checks - 1)
            render_context.check_abort();
    }
}

// Row y of image.in into row y of image.temp.
template <class L>
void triangle_blur_row(const Iteration& iteration, Render_Context render_context,
                       typename Kernel_Triangle_Blur<L, Cpu_Pixel>::Parameters_In in)
{
    using P = typename L::pixel_type;
    using V = Line_Value<P>;
    const int64_t y = iteration.index;
    const int64_t N = in.image.out.width();
    const P* src = in.image.in.row(y);
    P* dst = in.image.temp.row(y);
    tent_line<V>(
        N, tent_of(in.size_x * in.image.out.scale_x),
        [&](int64_t i) { return read_value(src[edge_index(i, N, Edge_Mode::mirror)]); },
        [&](int64_t p, const V& value) { store_value(dst[p], value); }, render_context);
    render_context.check_abort();
}

// Column c of image.temp into column c of image.out.
template <class L>
void triangle_blur_column(const Iteration& iteration, Render_Context render_context,
                          typename Kernel_Triangle_Blur<L, Cpu_Pixel>::Parameters_In in)
{
    using P = typename L::pixel_type;
    using V = Line_Value<P>;
    const int64_t c = iteration.index;
    const int64_t N = in.image.out.height();
    const auto mode = static_cast<uint32_t>(in.edge_mode);
    const L& temp = in.image.temp;
    const L& out = in.image.out;
    constexpr bool divide_alpha = std::is_same_v<P, Pixel_Rgba_F32>;
    [[maybe_unused]] const bool unpremultiply = divide_alpha && !out.premultiplied;
    tent_line<V>(
        N, tent_of(in.size_y * out.scale_y),
        [&](int64_t i) {
            const int64_t j = edge_source_index(mode, i, N);
            return j < 0 ? V{} : read_value(temp.at(c, j));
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
            store_value(out.at(c, p), value);
        },
        render_context);
    render_context.check_abort();
}

} // namespace

template <class L>
void Kernel_Triangle_Blur<L, Cpu_Pixel>::execute(Render_Context render_context)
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

template class Kernel_Triangle_Blur<Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
template class Kernel_Triangle_Blur<Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
template class Kernel_Triangle_Blur<Layer<Pixel_Rgba_U8>, Cpu_Pixel>;
template class Kernel_Triangle_Blur<Layer<Pixel_Gray_F32>, Cpu_Pixel>;

} // namespace kv
