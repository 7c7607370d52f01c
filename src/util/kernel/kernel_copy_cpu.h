#pragma once
// Kernel_Copy: writes every pixel of image.out from the input pixel at the same global position
// shifted by (offset_x, offset_y), converting the pixel type on the way (RGBA of one depth into the
// same, RGBA into Gray float, Gray float into RGBA). Every converted channel, alpha included, is
// multiplied by `scale` (how a change between 0..255 / 0..65535 and 0..1 is expressed) and stored
// rounded and clamped into integer outputs. Output pixels without a source pixel - all of them when
// the input is empty - get `outside_pixel`, scaled and stored the same way. `edge_mode` is carried
// for the callers and not read: outside reads always give the outside pixel.

#include <algorithm>
#include <cstdint>
#include <string>
#include <type_traits>

#include "util/kernel.h"
#include "util/kernel/pixel_store.h"
#include "util/pixel/edge_mode.h"
#include "util/pixel/layer.h"
#include "util/pixel/pixel.h"
#include "util/render_context.h"

namespace kv {

template <class In_Layer, class Out_Layer>
struct Kernel_Copy_In {
    struct Images {
        In_Layer in;
        Out_Layer out;
    };
    Images image;
    float scale = 1.0f;
    std::int64_t offset_x = 0;
    std::int64_t offset_y = 0;
    Edge_Mode edge_mode = Edge_Mode::constant;
    typename Out_Layer::pixel_type outside_pixel{};
};

namespace kernel_copy_detail {

// The working values of one pixel: 4 for RGBA outputs, 1 for grey ones.
template <class Out_P>
inline constexpr int lanes = Out_P::is_gray ? 1 : 4;

template <class P>
inline void read_channels(const P& p, float* w)
{
    if constexpr (P::is_gray) {
        w[0] = static_cast<float>(p.gray());
    } else {
        w[0] = static_cast<float>(p.r());
        w[1] = static_cast<float>(p.g());
        w[2] = static_cast<float>(p.b());
        w[3] = static_cast<float>(p.a());
    }
}

// Working values of an input pixel for an output of type Out_P.
template <class In_P, class Out_P>
inline void convert(const In_P& p, float* w)
{
    if constexpr (In_P::is_gray == Out_P::is_gray) {
        read_channels(p, w);
    } else if constexpr (Out_P::is_gray) {
        w[0] = gray_of(p);
    } else {
        const auto c = rgba_from_gray(static_cast<float>(p.gray()));
        std::copy(c.begin(), c.end(), w);
    }
}

template <class Out_P>
inline void store(Out_P& p, const float* w, float scale)
{
    if constexpr (Out_P::is_gray) {
        p.gray() = store_rounded_channel<Out_P>(w[0] * scale);
    } else {
        p.r() = store_rounded_channel<Out_P>(w[0] * scale);
        p.g() = store_rounded_channel<Out_P>(w[1] * scale);
        p.b() = store_rounded_channel<Out_P>(w[2] * scale);
        p.a() = store_rounded_channel<Out_P>(w[3] * scale);
    }
}

} // namespace kernel_copy_detail

// One output row.
template <class In_Layer, class Out_Layer>
void kernel_copy_row(const Iteration& iteration, Render_Context render_context,
                     Kernel_Copy_In<In_Layer, Out_Layer> in)
{
    using In_P = typename In_Layer::pixel_type;
    using Out_P = typename Out_Layer::pixel_type;
    namespace d = kernel_copy_detail;

    const In_Layer& src = in.image.in;
    const Out_Layer& dst = in.image.out;
    const std::int64_t y = iteration.index;
    const std::int64_t width = dst.width();
    Out_P* out_row = dst.row(y);

    Out_P outside = in.outside_pixel;
    {
        float w[d::lanes<Out_P>];
        d::read_channels(in.outside_pixel, w);
        d::store(outside, w, in.scale);
    }

    // Columns [begin, end) have a source pixel; an empty input has none.
    std::int64_t begin = 0;
    std::int64_t end = 0;
    std::int64_t dx = 0;
    const In_P* in_row = nullptr;
    const bool has_input = src.data != nullptr && src.width() > 0 && src.height() > 0;
    const std::int64_t sy = (y - src.y) + (dst.y + in.offset_y);
    if (has_input && sy >= 0 && sy < src.height()) {
        dx = (dst.x + in.offset_x) - src.x;
        begin = std::clamp<std::int64_t>(-dx, 0, width);
        end = std::clamp<std::int64_t>(src.width() - dx, begin, width);
        in_row = src.row(sy);
    }

    for (std::int64_t x = 0; x < begin; ++x) {
        out_row[x] = outside;
    }
    for (std::int64_t x = begin; x < end; ++x) {
        float w[d::lanes<Out_P>];
        d::convert<In_P, Out_P>(in_row[x + dx], w);
        d::store(out_row[x], w, in.scale);
    }
    for (std::int64_t x = end; x < width; ++x) {
        out_row[x] = outside;
    }

    render_context.check_abort();
}

template <class In_Layer, class Out_Layer, class Device>
class Kernel_Copy;

template <class In_Layer, class Out_Layer>
class Kernel_Copy<In_Layer, Out_Layer, Cpu_Pixel> : public Kernel_Implementation<Cpu_Pixel> {
public:
    Kernel_Copy_In<In_Layer, Out_Layer> in;

    std::string name() const override { return "Copy"; }

    std::int64_t workload() const override
    {
        return in.image.in.stride * in.image.in.height() + in.image.out.stride * in.image.out.height();
    }

    // Every output pixel is written once there is an output: an empty input leaves no pixel with a
    // source, so all of them get the outside pixel.
    void execute(Render_Context render_context) override
    {
        const Out_Layer& out = in.image.out;
        if (out.data == nullptr || out.width() * out.height() < 1) {
            return;
        }
        launch_cpu_kernel(out.height(), &kernel_copy_row<In_Layer, Out_Layer>, render_context, in);
    }
};

// The instances the callers build are compiled once, in kernel_copy_cpu.cpp.
#define KV_KERNEL_COPY_INSTANCES(X)   \
    X(Pixel_Rgba_F32, Pixel_Rgba_F32) \
    X(Pixel_Rgba_U16, Pixel_Rgba_U16) \
    X(Pixel_Rgba_U8, Pixel_Rgba_U8)   \
    X(Pixel_Rgba_F32, Pixel_Gray_F32) \
    X(Pixel_Rgba_U16, Pixel_Gray_F32) \
    X(Pixel_Rgba_U8, Pixel_Gray_F32)  \
    X(Pixel_Gray_F32, Pixel_Rgba_F32) \
    X(Pixel_Gray_F32, Pixel_Rgba_U16) \
    X(Pixel_Gray_F32, Pixel_Rgba_U8)

#define KV_KERNEL_COPY_EXTERN(IN, OUT) extern template class Kernel_Copy<Layer<IN>, Layer<OUT>, Cpu_Pixel>;
KV_KERNEL_COPY_INSTANCES(KV_KERNEL_COPY_EXTERN)
#undef KV_KERNEL_COPY_EXTERN

} // namespace kv
