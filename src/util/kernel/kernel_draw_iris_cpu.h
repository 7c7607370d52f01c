#pragma once
// Kernel_Draw_Iris: paints the iris (the shape every out-of-focus point is spread into) centred on
// the output's middle (width / 2, height / 2). A polygonal iris is rasterised from its span table
// (lens_information.h); an iris image, when one is given, is resampled into place with Kernel_Zoom
// so that its smaller side spans 2 * radius + 1 full-resolution pixels. Either result is then
// softened in place by Kernel_Triangle_Blur when soften is above 0.
//
// The polygon is drawn as grey (R = G = B, alpha full) or as the value of a grey layer. Values are
// those of the table; a tiny iris is scaled to unit weight and may exceed 1, so integer outputs
// clamp to their range.

#include <cstdint>
#include <string>

#include "util/kernel.h"
#include "util/kernel/iris_shape.h"
#include "util/pixel/layer.h"
#include "util/pixel/pixel.h"
#include "util/render_context.h"

namespace kv {

template <class Out_Layer, class Iris_Layer, class Device>
class Kernel_Draw_Iris;

template <class Out_Layer, class Iris_Layer>
class Kernel_Draw_Iris<Out_Layer, Iris_Layer, Cpu_Pixel> : public Kernel_Implementation<Cpu_Pixel> {
public:
    struct Parameters_In {
        struct Images {
            Out_Layer out;   // destination; every pixel is written
            Iris_Layer iris; // iris image, or empty (no data or no pixels) for the polygon
        };
        Images image;
        float radius = 0.0f; // in full-resolution pixels
        Iris_Shape shape;
        float soften = 0.0f; // triangle-blur radius; none when <= 0
    };
    Parameters_In in;

    std::string name() const override { return "draw iris"; }

    std::int64_t workload() const override { return 0; }

    void execute(Render_Context render_context) override;

private:
    // The iris image, scaled so that its smaller side spans 2r + 1 pixels at render scale 1.
    void draw_image(Render_Context render_context);
    void draw_polygon(Render_Context render_context);
};

extern template class Kernel_Draw_Iris<Layer<Pixel_Rgba_F32>, Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
extern template class Kernel_Draw_Iris<Layer<Pixel_Rgba_U16>, Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
extern template class Kernel_Draw_Iris<Layer<Pixel_Rgba_U8>, Layer<Pixel_Rgba_U8>, Cpu_Pixel>;
extern template class Kernel_Draw_Iris<Layer<Pixel_Rgba_F32>, Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
extern template class Kernel_Draw_Iris<Layer<Pixel_Rgba_F32>, Layer<Pixel_Rgba_U8>, Cpu_Pixel>;
extern template class Kernel_Draw_Iris<Layer<Pixel_Gray_F32>, Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
extern template class Kernel_Draw_Iris<Layer<Pixel_Gray_F32>, Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
extern template class Kernel_Draw_Iris<Layer<Pixel_Gray_F32>, Layer<Pixel_Rgba_U8>, Cpu_Pixel>;

} // namespace kv
