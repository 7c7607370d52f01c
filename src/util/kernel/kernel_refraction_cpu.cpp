#include "util/kernel/kernel_refraction_cpu.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "util/kernel/edge_rule.h"
#include "util/kernel/finite_read.h"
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

// The four neighbours of (x, y) on a w x h grid whose element (shift_x, shift_y) lies at (0, 0),
// out-of-range indices mapped by the axis modes (constant is never passed here). w and h are at least 1;
// x and y are finite.
inline Bilinear_Corners bilinear_corners(float x, float y, std::int64_t w, std::int64_t h, Edge_Mode mode_x,
                                         Edge_Mode mode_y, std::int64_t shift_x = 0, std::int64_t shift_y = 0)
{
    x = clamp_coordinate(x);
    y = clamp_coordinate(y);
    const float x0 = std::floor(x);
    const float y0 = std::floor(y);
    const auto i0 = static_cast<std::int64_t>(x0) + shift_x;
    const auto j0 = static_cast<std::int64_t>(y0) + shift_y;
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

// Bilinear read of a refraction map at a real position, the map's element (shift_x, shift_y) lying at
// (0, 0); the map must hold at least one element.
inline Vector_3<float> sample_bilinear(const Array_2d<Vector_3<float>>& view, std::int64_t shift_x,
                                       std::int64_t shift_y, float x, float y, Edge_Mode mode_x,
                                       Edge_Mode mode_y)
{
    const Bilinear_Corners k =
        bilinear_corners(x, y, view.width, view.height, mode_x, mode_y, shift_x, shift_y);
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
    const P p00 = finite_pixel(view.at(k.i0, k.j0));
    const P p01 = finite_pixel(view.at(k.i1, k.j0));
    const P p10 = finite_pixel(view.at(k.i0, k.j1));
    const P p11 = finite_pixel(view.at(k.i1, k.j1));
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

// What every pixel of one foreground row shares.
template <class P>
struct Refraction_Row {
    Layer<P> foreground;
    Layer<P> background;
    const Array_2d<Vector_3<float>>* map = nullptr;
    std::int64_t map_margin = 0;
    bool map_usable = false; // an empty map has no direction anywhere: every sub-sample is flat
    float step_x = 0.0f;     // displacement per map unit: amount x render scale / 1000
    float step_y = 0.0f;
    std::int64_t quality = 0; // sub-samples per axis, minus 1
    float samples_per_axis = 1.0f;
    float sample_count = 1.0f;
    Edge_Mode read_mode_x = Edge_Mode::clamp; // bilinear reads take the constant colour as clamp
    Edge_Mode read_mode_y = Edge_Mode::clamp;
    bool constant_x = false; // a read beyond these edges takes the outside colour
    bool constant_y = false;
    std::int64_t offset_x = 0; // foreground pixel + offset = background pixel
    std::int64_t offset_y = 0;
    std::array<float, 4> outside{}; // on the pixel type's scale
};

template <class P>
Refraction_Row<P> refraction_row_state(
    const typename Kernel_Refraction<Layer<P>, Cpu_Pixel>::Parameters_In& in)
{
    const float white = static_cast<float>(P::white);
    Refraction_Row<P> row;
    row.foreground = in.image.foreground;
    row.background = in.image.background;
    row.map = &in.map;
    row.map_margin = std::max<std::int64_t>(in.map_margin, 0);
    row.map_usable = in.map.data != nullptr && in.map.width >= 1 && in.map.height >= 1;
    row.step_x = (in.amount * row.foreground.scale_x) / 1000.0f;
    row.step_y = (in.amount * row.foreground.scale_y) / 1000.0f;
    // A negative quality would leave no sub-sample and a sample count of 0 to divide by.
    row.quality = std::max<std::int32_t>(in.quality, 0);
    row.samples_per_axis = static_cast<float>(row.quality + 1);
    row.sample_count = static_cast<float>((row.quality + 1) * (row.quality + 1));
    row.constant_x = in.edge_mode_x == Edge_Mode::constant;
    row.constant_y = in.edge_mode_y == Edge_Mode::constant;
    row.read_mode_x = row.constant_x ? Edge_Mode::clamp : in.edge_mode_x;
    row.read_mode_y = row.constant_y ? Edge_Mode::clamp : in.edge_mode_y;
    row.offset_x = row.foreground.x - row.background.x;
    row.offset_y = row.foreground.y - row.background.y;
    row.outside = in.outside_color;
    if constexpr (!is_float_pixel<P>)
        for (float& c : row.outside)
            c = c * white;
    return row;
}

// The mean of the displaced sub-samples of foreground pixel (x, y) and how many there were;
// sub-samples on flat map are left out. Positions are taken on the background's pixel grid, where the
// foreground pixel is (x + offset_x, y + offset_y): where the foreground starts does not change how
// they round.
struct Displaced_Samples {
    std::array<float, 4> mean{0.0f, 0.0f, 0.0f, 0.0f};
    std::int64_t count = 0;
};

template <class P>
Displaced_Samples displaced_samples(const Refraction_Row<P>& row, std::int64_t x, std::int64_t y)
{
    const Layer<P>& bg = row.background;
    const float bx = static_cast<float>(x + row.offset_x);
    const float by = static_cast<float>(y + row.offset_y);
    // The map's element for background position (u, v): its element for foreground pixel (u, v) less
    // the offset, which lies map_margin into the map.
    const std::int64_t map_x = row.map_margin - row.offset_x;
    const std::int64_t map_y = row.map_margin - row.offset_y;
    Displaced_Samples s;
    std::array<float, 4> sum{0.0f, 0.0f, 0.0f, 0.0f};
    for (std::int64_t j = 0; j <= row.quality && row.map_usable; ++j) {
        const float sy = (by - 0.5f) + (static_cast<float>(j) + 0.5f) / row.samples_per_axis;
        for (std::int64_t i = 0; i <= row.quality; ++i) {
            const float sx = (bx - 0.5f) + (static_cast<float>(i) + 0.5f) / row.samples_per_axis;
            const Vector_3<float> m =
                sample_bilinear(*row.map, map_x, map_y, sx, sy, row.read_mode_x, row.read_mode_y);
            if (!(m.z > 0.0f)) continue;
            const float dx = std::fma(m.z * (row.step_x * m.x), 255.0f, sx);
            const float dy = std::fma(m.z * (row.step_y * m.y), 255.0f, sy);
            // A displacement that is not a number (NaN alpha nearby, an infinite amount) has no
            // place to read: the sub-sample counts as flat.
            if (!std::isfinite(dx) || !std::isfinite(dy)) continue;
            const bool out_x =
                row.constant_x && (std::trunc(dx) < 0.0f || std::trunc(dx) >= static_cast<float>(bg.width()));
            const bool out_y = row.constant_y &&
                               (std::trunc(dy) < 0.0f || std::trunc(dy) >= static_cast<float>(bg.height()));
            const std::array<float, 4> value =
                out_x || out_y ? row.outside : sample_bilinear(bg, dx, dy, row.read_mode_x, row.read_mode_y);
            for (int c = 0; c < 4; ++c)
                sum[c] = sum[c] + value[c];
            ++s.count;
        }
    }
    s.mean = sum;
    if (s.count > 0) {
        const float inv = 1.0f / static_cast<float>(s.count);
        for (float& c : s.mean)
            c = c * inv;
    }
    return s;
}

// The colour behind foreground pixel (x, y): the displaced mean, with the flat sub-samples' share
// taken from the undisplaced background pixel (bx, by).
template <class P>
std::array<float, 4> colour_behind(const Refraction_Row<P>& row, const Displaced_Samples& samples,
                                   std::int64_t bx, std::int64_t by)
{
    const P b = finite_pixel(row.background.at(bx, by));
    const std::array<float, 4> undisplaced{static_cast<float>(b.r()), static_cast<float>(b.g()),
                                           static_cast<float>(b.b()), static_cast<float>(b.a())};
    const float flat_share = 1.0f - static_cast<float>(samples.count) / row.sample_count;
    std::array<float, 4> behind;
    for (int c = 0; c < 4; ++c) {
        if constexpr (is_float_pixel<P>) {
            behind[c] = std::fma(undisplaced[c] - samples.mean[c], flat_share, samples.mean[c]);
        } else {
            const float mean = round_clamp<P>(samples.mean[c]);
            behind[c] = mean + std::trunc((undisplaced[c] - mean) * flat_share);
        }
    }
    return behind;
}

// Alpha on 0 .. 1 from a stored channel value.
template <class P>
float unit_alpha(float stored)
{
    return is_float_pixel<P> ? stored : stored / static_cast<float>(P::white);
}

// Colour divided by alpha when it is flagged premultiplied (and alpha is above 0.00001).
inline void straighten(float* colour, float alpha, bool premultiplied)
{
    if (premultiplied && alpha > 0.00001f) {
        const float inv = 1.0f / alpha;
        for (int c = 0; c < 3; ++c)
            colour[c] = colour[c] * inv;
    }
}

// The foreground pixel laid over `behind`, both straight, premultiplied again when the foreground
// is flagged so, rounded and clamped for integer pixels.
template <class P>
P composite_over(const Refraction_Row<P>& row, const P& front, const std::array<float, 4>& front_colour,
                 const std::array<float, 4>& behind)
{
    const float front_alpha = front_colour[3];
    const float a0 = unit_alpha<P>(front_alpha);
    const float t = 1.0f - a0;
    std::array<float, 4> out;
    for (int c = 0; c < 3; ++c)
        out[c] = std::fma(front_colour[c], a0, t * behind[c]);
    out[3] = front_alpha + behind[3] * t;
    if constexpr (is_float_pixel<P>) {
        if (row.foreground.premultiplied)
            for (int c = 0; c < 3; ++c)
                out[c] = out[c] * out[3];
    } else {
        for (float& c : out)
            c = round_clamp<P>(c);
        if (row.foreground.premultiplied) {
            const float k = out[3] / static_cast<float>(P::white);
            for (int c = 0; c < 3; ++c)
                out[c] = std::trunc(out[c] * k);
        }
    }
    P o = front;
    o.r() = store_rounded_channel<P>(out[0]);
    o.g() = store_rounded_channel<P>(out[1]);
    o.b() = store_rounded_channel<P>(out[2]);
    o.a() = store_rounded_channel<P>(out[3]);
    return o;
}

template <class P>
void refraction_row(const Iteration& iteration, Render_Context render_context,
                    typename Kernel_Refraction<Layer<P>, Cpu_Pixel>::Parameters_In in)
{
    const Refraction_Row<P> state = refraction_row_state<P>(in);
    const Layer<P>& bg = state.background;
    const std::int64_t y = iteration.index;
    const float white = static_cast<float>(P::white);
    P* row = state.foreground.row(y);
    for (std::int64_t x = 0; x < state.foreground.width(); ++x) {
        const std::int64_t bx = x + state.offset_x;
        const std::int64_t by = y + state.offset_y;
        if (bx < 0 || bx >= bg.width() || by < 0 || by >= bg.height()) continue;
        const P& front = row[x];
        std::array<float, 4> front_colour{static_cast<float>(front.r()), static_cast<float>(front.g()),
                                          static_cast<float>(front.b()), static_cast<float>(front.a())};
        if (!(front_colour[3] < white)) continue; // opaque: nothing shows through

        std::array<float, 4> behind = colour_behind(state, displaced_samples(state, x, y), bx, by);
        // Both colours straight before the composite, at every depth, so that premultiplied 8- and
        // 16-bit images are not darkened by their alpha twice.
        straighten(front_colour.data(), unit_alpha<P>(front_colour[3]), state.foreground.premultiplied);
        straighten(behind.data(), unit_alpha<P>(behind[3]), bg.premultiplied);
        row[x] = composite_over(state, front, front_colour, behind);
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
