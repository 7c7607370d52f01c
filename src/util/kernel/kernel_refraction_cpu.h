#pragma once

// Puts a bent background behind the partly transparent pixels of a layer. Each such pixel of
// `image.foreground` samples `image.background` at (quality + 1)^2 sub-pixel positions moved along
// the refraction map (see Kernel_Refraction_Preperation) by amount x render scale / 1000 x 255 x the
// map's alpha; sub-samples on flat map count as the undisplaced background. The average is composited
// under the foreground pixel and written back into the foreground in place.

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>

#include "util/kernel.h"
#include "util/kernel/edge_rule.h"
#include "util/kernel/pixel_store.h"
#include "util/pixel/array_2d.h"
#include "util/pixel/edge_mode.h"
#include "util/pixel/layer.h"
#include "util/pixel/pixel.h"

namespace kv {

template <class Layer_Type, class Device>
class Kernel_Refraction;

template <class P>
class Kernel_Refraction<Layer<P>, Cpu_Pixel> : public Kernel_Implementation<Cpu_Pixel> {
public:
    struct Parameters_In {
        struct Images {
            Layer<P> foreground; // read and written in place
            Layer<P> background; // read only; must be another image than the foreground
        } image;
        Array_2d<Vector_3<float>> map; // one element per foreground pixel; empty counts as flat
        float amount = 0.0f;           // displacement strength
        std::int32_t quality = 0;      // (quality + 1)^2 sub-samples; below 0 counts as 0
        Edge_Mode edge_mode_x = Edge_Mode::clamp;
        Edge_Mode edge_mode_y = Edge_Mode::clamp;
        std::array<float, 4> outside_color{0.0f, 0.0f, 0.0f, 0.0f}; // R, G, B, A on the scale 0 .. 1
    };

    Parameters_In in;

    std::string name() const override { return "refraction"; }
    std::int64_t workload() const override
    {
        return in.map.width * in.map.height * 12 +
               2 * in.image.foreground.height() * in.image.foreground.stride;
    }
    void execute(Render_Context render_context) override;
};

namespace refraction_detail {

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

} // namespace refraction_detail

// Bilinear read of a refraction map at a real position; the map must hold at least one element.
inline Vector_3<float> sample_bilinear(const Array_2d<Vector_3<float>>& view, float x, float y,
                                       Edge_Mode mode_x, Edge_Mode mode_y)
{
    using namespace refraction_detail;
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
    using namespace refraction_detail;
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

} // namespace kv
