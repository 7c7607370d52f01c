#pragma once
// Kernel_Prefix_Scan_2d: the inclusive prefix sum of a layer in a float layer. With two_dimensional
// set, table pixel (x, y) holds the sum over every source pixel (i, j) with i <= x and j <= y (a
// summed-area table); otherwise only the running sum along its own row. Layer origins play no part.
//
// What one source pixel adds (integer channels unscaled, 0..255 or 0..65535):
//   RGBA into an RGBA table   (r, g, b, a)
//   RGBA into a grey table    grey from colour (pixel_store.h)
//   grey into a grey table    v
//   grey into an RGBA table   (v, v, v, 1): the table's alpha counts pixels
//
// A source channel that is not a finite number adds nothing (finite_read.h).
//
// Every table pixel is written: where the table reaches past the source, the missing pixels add
// nothing, and where it is smaller, only the part of the source it covers is summed.

#include <cstdint>
#include <string>
#include <type_traits>

#include "util/kernel.h"
#include "util/kernel/finite_read.h"
#include "util/kernel/float4.h"
#include "util/kernel/pixel_store.h"
#include "util/pixel/layer.h"
#include "util/pixel/pixel.h"
#include "util/render_context.h"

namespace kv {

// The running-sum value of a table of pixel type Table_P: one float for grey tables, four for RGBA.
template <class Table_P>
using Sum_Value = std::conditional_t<Table_P::is_gray, float, Float4>;

// What a source pixel adds to a table of pixel type Table_P.
template <class Table_P, class In_P>
inline Sum_Value<Table_P> sum_value_of(const In_P& read)
{
    const In_P p = finite_pixel(read);
    if constexpr (Table_P::is_gray) {
        if constexpr (In_P::is_gray)
            return static_cast<float>(p.gray());
        else
            return gray_of(p);
    } else if constexpr (In_P::is_gray) {
        const auto c = rgba_from_gray(static_cast<float>(p.gray()));
        return Float4(c[0], c[1], c[2], c[3]);
    } else {
        return Float4(static_cast<float>(p.r()), static_cast<float>(p.g()), static_cast<float>(p.b()),
                      static_cast<float>(p.a()));
    }
}

// Reads and writes a float table pixel as its running-sum value.
template <class Table_P>
inline Sum_Value<Table_P> load_sum(const Table_P& p)
{
    if constexpr (Table_P::is_gray)
        return p.gray();
    else
        return Float4(p.r(), p.g(), p.b(), p.a());
}

template <class Table_P>
inline void store_sum(Table_P& p, const Sum_Value<Table_P>& s)
{
    if constexpr (Table_P::is_gray) {
        p.gray() = s;
    } else {
        p.r() = s[0];
        p.g() = s[1];
        p.b() = s[2];
        p.a() = s[3];
    }
}

template <class In_Layer, class Out_Layer, class Device>
class Kernel_Prefix_Scan_2d;

template <class In_Layer, class Out_Layer>
class Kernel_Prefix_Scan_2d<In_Layer, Out_Layer, Cpu_Pixel> : public Kernel_Implementation<Cpu_Pixel> {
public:
    struct Parameters_In {
        struct Images {
            In_Layer in;
            Out_Layer out; // RGBA float or Gray float
        };
        Images image;
        bool two_dimensional = true;
    };
    Parameters_In in;

    std::string name() const override { return "2d inclusive prefix sum scan"; }

    std::int64_t workload() const override
    {
        const int64_t out_bytes = in.image.out.stride * in.image.out.height();
        return in.image.in.stride * in.image.in.height() + out_bytes +
               (in.two_dimensional ? 2 * out_bytes : 0);
    }

    void execute(Render_Context render_context) override;
};

extern template class Kernel_Prefix_Scan_2d<Layer<Pixel_Rgba_F32>, Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
extern template class Kernel_Prefix_Scan_2d<Layer<Pixel_Rgba_U16>, Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
extern template class Kernel_Prefix_Scan_2d<Layer<Pixel_Rgba_U8>, Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
extern template class Kernel_Prefix_Scan_2d<Layer<Pixel_Rgba_F32>, Layer<Pixel_Gray_F32>, Cpu_Pixel>;
extern template class Kernel_Prefix_Scan_2d<Layer<Pixel_Rgba_U16>, Layer<Pixel_Gray_F32>, Cpu_Pixel>;
extern template class Kernel_Prefix_Scan_2d<Layer<Pixel_Rgba_U8>, Layer<Pixel_Gray_F32>, Cpu_Pixel>;
extern template class Kernel_Prefix_Scan_2d<Layer<Pixel_Gray_F32>, Layer<Pixel_Gray_F32>, Cpu_Pixel>;
extern template class Kernel_Prefix_Scan_2d<Layer<Pixel_Gray_F32>, Layer<Pixel_Rgba_F32>, Cpu_Pixel>;

} // namespace kv
