#pragma once
// Kernel_Make_Solid: makes an RGBA layer opaque in place. A layer whose colour is not premultiplied
// is first premultiplied by its alpha (float: channel * A; 8/16-bit: channel * (A / full),
// truncated); then alpha is set to full everywhere. The premultiplied flag is left as it is.

#include <cstdint>
#include <string>
#include <type_traits>

#include "util/kernel.h"
#include "util/kernel/pixel_store.h"
#include "util/pixel/layer.h"
#include "util/pixel/pixel.h"
#include "util/render_context.h"

namespace kv {

template <class Layer_Type, class Device>
class Kernel_Make_Solid;

template <class Layer_Type>
void kernel_make_solid_row(const Iteration& iteration, Render_Context render_context,
                           typename Kernel_Make_Solid<Layer_Type, Cpu_Pixel>::Parameters_In in);

template <class Layer_Type>
class Kernel_Make_Solid<Layer_Type, Cpu_Pixel> : public Kernel_Implementation<Cpu_Pixel> {
public:
    struct Parameters_In {
        struct Images {
            Layer_Type io; // changed in place
        };
        Images image;
    };

    Parameters_In in;

    std::string name() const override { return "make solid"; }

    std::int64_t workload() const override { return 2 * in.image.io.stride * in.image.io.height(); }

    void execute(Render_Context render_context) override
    {
        const Layer_Type& io = in.image.io;
        if (io.data == nullptr || io.width() * io.height() < 1) {
            return;
        }
        launch_cpu_kernel(io.height(), &kernel_make_solid_row<Layer_Type>, render_context, in);
    }
};

template <class Layer_Type>
void kernel_make_solid_row(const Iteration& iteration, Render_Context render_context,
                           typename Kernel_Make_Solid<Layer_Type, Cpu_Pixel>::Parameters_In in)
{
    using P = typename Layer_Type::pixel_type;
    using T = typename P::value_type;
    const Layer_Type& io = in.image.io;
    P* row = io.row(iteration.index);
    const std::int64_t width = io.width();

    if (!io.premultiplied) {
        for (std::int64_t x = 0; x < width; ++x) {
            P& p = row[x];
            if constexpr (std::is_floating_point_v<T>) {
                const T a = p.a();
                p.r() = p.r() * a;
                p.g() = p.g() * a;
                p.b() = p.b() * a;
            } else {
                const float a = static_cast<float>(p.a()) / static_cast<float>(P::white);
                p.r() = store_truncated_channel<P>(static_cast<float>(p.r()) * a);
                p.g() = store_truncated_channel<P>(static_cast<float>(p.g()) * a);
                p.b() = store_truncated_channel<P>(static_cast<float>(p.b()) * a);
            }
        }
    }
    for (std::int64_t x = 0; x < width; ++x) {
        row[x].a() = P::white;
    }

    render_context.check_abort();
}

extern template class Kernel_Make_Solid<Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
extern template class Kernel_Make_Solid<Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
extern template class Kernel_Make_Solid<Layer<Pixel_Rgba_U8>, Cpu_Pixel>;

} // namespace kv
