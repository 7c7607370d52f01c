#pragma once
// Kernel_Zonaris: the depth-driven blur. Depth is quantised to 256 levels (higher is nearer); the
// iris of level m has the size s(m) = |m - focal_distance| * radius / 255 + 1, so it is one pixel
// at the focal distance and grows linearly on both sides. execute prepares one iris span table per
// level (a polygon, or the "Iris" image resampled to each size), cuts the output into tiles widened
// by twice the blur extent (the reach of the largest iris; the background a pixel gathers from its
// neighbours reaches that far, so every grid gives the same frame), creates per-worker scratch with
// a finer grid when memory is short, and renders every tile as one job on the worker pool: each
// pixel's iris is scattered span by span, composited front to back down to the farthest level
// under it, and the parts the blur leaves uncovered are filled with the background gathered through
// the pixel's own iris. Radius 0 without the info-density view copies the source.
//
// Colour is carried in the channel's own scale (0..1, 0..65535, 0..255), premultiplied, optionally
// linearised by the Rec. 709 curve; the output is written un-premultiplied unless it is flagged
// premultiplied. Only the output's tile pixels are written, never anything outside the output.
// Render scales come from `source`, the extent's pixel aspect from `output` and the iris shape's
// from `source`; a scale or pixel aspect that is not a positive finite number fails an assertion.

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugins/zonaris/tiles/tile_set_2d.h"
#include "plugins/zonaris/tiles/zonaris_tile_memory.h"
#include "util/kernel.h"
#include "util/kernel/hsl_selection.h"
#include "util/kernel/iris_shape.h"
#include "util/kernel/lens_information.h"
#include "util/memory.h"
#include "util/pixel/layer.h"
#include "util/pixel/pixel.h"
#include "util/render_context.h"

namespace kv {

// Depth levels of the blur.
inline constexpr int zonaris_levels = 256;

// The iris size of depth level m.
inline double zonaris_level_size(int m, double focal_distance, double radius)
{
    const double distance = double(m) - focal_distance;
    return (distance < 0.0 ? -distance : distance) * radius / 255.0 + 1.0;
}

template <class Layer_Type, class Device>
class Kernel_Zonaris;

template <class P>
class Kernel_Zonaris<Layer<P>, Cpu_Pixel> : public Kernel_Implementation<Cpu_Pixel> {
public:
    struct Parameters_In {
        Layer<P> source;                    // the image to blur
        Layer<P> output;                    // its size is the tiled area
        Layer<P> selection;                 // the highlight selection is measured on it
        Layer<P> iris;                      // iris image; no image: the polygon iris
        Layer<P> depth;                     // the "Depth" clip
        Layer<Pixel_Gray_F32> depth_buffer; // depth when there is no depth clip
        bool info_density = false;          // show coverage instead of the blur
        bool gamma = false;                 // blur in linear light
        double radius = 0.0;                // full-resolution pixels
        Iris_Shape shape;                   // polygon iris; its aspect, -0.75 .. 0.75, for either
        bool depth_invert = false;          // depth mapping
        double depth_curve = 1.0;           // depth mapping
        std::int32_t depth_channel = 0;     // depth mapping: 0 luminance
        double focal_distance = 0.0;        // the level that stays sharp (0 .. 255 scale)
        double black_point = 0.0;           // depth mapping, a single-precision value
        double white_point = 1.0;           // depth mapping, a single-precision value
        double highlight_intensity = 0.0;   // strength of the highlight boost
        Hsl_Selection_Settings selection_settings;
        std::int32_t outside_horizontal = 0;                        // Edge_Mode left and right of the source
        std::int32_t outside_vertical = 0;                          // Edge_Mode above and below
        std::array<float, 4> outside_color{0.0f, 0.0f, 0.0f, 0.0f}; // 0 .. 1, for Edge_Mode 3
    };
    using Memory_Chunk = Zonaris_Memory_Chunk;

    // Views empty, no memory, every lens entry cleared, the tile set all zeros.
    Kernel_Zonaris();
    // Releases the lens entries' memory (255 down to 0), the chunks (last first), then lens_memory.
    ~Kernel_Zonaris() override;
    Kernel_Zonaris(const Kernel_Zonaris&) = delete;
    Kernel_Zonaris& operator=(const Kernel_Zonaris&) = delete;

    Parameters_In in;
    std::shared_ptr<Mapped_Memory> lens_memory; // the polygon tables of all levels
    std::uint8_t* lens_data = nullptr;
    std::vector<Memory_Chunk> memory_chunks; // one per worker
    std::array<LensInformation, zonaris_levels> lens_table;
    TileSet2D _tileset;

    std::string name() const override;
    std::int64_t workload() const override;
    void execute(Render_Context render_context) override;

    // Fills the 256 lens entries from the polygon or the iris image.
    void prepare_lens_table(Render_Context render_context);
    // Makes `chunks` scratch sets for the largest padded tile of _tileset; lets std::bad_alloc out,
    // also for a padded tile the 16-bit node coordinates cannot address.
    void init_memory(std::int32_t chunks, Render_Context render_context);
    // init_memory, refining _tileset after every std::bad_alloc until it succeeds; throws
    // std::bad_alloc when the tiles cannot be split further.
    void create_tile_memory(std::int32_t chunks, Render_Context render_context);
};

// Fails an assertion unless a render scale or pixel aspect is a positive finite number; every
// division by one of them is guarded by this.
void assert_positive_scale(double value, const char* what);

// The same for both render scales and the pixel aspect.
inline void assert_positive_scales(double sx, double sy, double pixel_aspect)
{
    assert_positive_scale(sx, "render scale x");
    assert_positive_scale(sy, "render scale y");
    assert_positive_scale(pixel_aspect, "pixel aspect");
}

// The blur extent in pixels (the reach of the largest iris over the 256 levels) on each axis, for
// the output's pixel aspect: ceil(s(m) * sx * (1 + aspect) / pixel_aspect) and
// ceil(s(m) * sy * (1 - aspect)) for the polygon iris, without the aspect for an iris image; sx, sy
// are the source's render scales. Never below 0 (a NaN size never counts); capped at the largest
// int32, far beyond what the tiles can take.
template <class Parameters_In>
void blur_extent(const Parameters_In& parameters, std::int32_t& extent_x, std::int32_t& extent_y,
                 double pixel_aspect)
{
    const double sx = parameters.source.scale_x;
    const double sy = parameters.source.scale_y;
    assert_positive_scales(sx, sy, pixel_aspect);
    const bool image_iris = !parameters.iris.empty();
    const double a = parameters.shape.aspect;
    double largest_x = 0.0;
    double largest_y = 0.0;
    for (int m = 0; m < zonaris_levels; ++m) {
        const double s = zonaris_level_size(m, parameters.focal_distance, parameters.radius);
        const double x = image_iris ? s * sx / pixel_aspect : s * sx * (1.0 + a) / pixel_aspect;
        const double y = image_iris ? s * sy : s * sy * (1.0 - a);
        if (x > largest_x) largest_x = x;
        if (y > largest_y) largest_y = y;
    }
    const auto to_extent = [](double v) {
        const double c = std::ceil(v);
        return c < 2147483647.0 ? static_cast<std::int32_t>(c) : std::int32_t(2147483647);
    };
    extent_x = to_extent(largest_x);
    extent_y = to_extent(largest_y);
}

// Fills `entry` with the span table of the one-channel image `iris` (centre at width / 2,
// height / 2): a record wherever a row's value changes by more than 0.002, each row closed back to
// 0, the rows' tables in a block of the entry's own. The normaliser is 1 over the sum of the
// running value over every covered pixel, so a pixel spread through the table adds up to one.
void build_iris_spans(LensInformation& entry, Render_Context render_context,
                      const Layer<Pixel_Gray_F32>& iris);

extern template class Kernel_Zonaris<Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
extern template class Kernel_Zonaris<Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
extern template class Kernel_Zonaris<Layer<Pixel_Rgba_U8>, Cpu_Pixel>;

} // namespace kv
