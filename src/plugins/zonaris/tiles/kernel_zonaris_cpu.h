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
// Render scales and pixel aspect come from `source` (zonaris_level_iris); a scale or pixel aspect that
// is not a positive finite number fails an assertion.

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

    // Fills the 256 lens entries from the polygon or the iris image, as zonaris_level_iris describes
    // them, every row settled (settle_lens_rows).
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

// What the irises of the 256 levels are drawn from: the kernel's radius, focal distance and polygon
// shape, the source's render scales and pixel aspect, and the iris image's size and pixel aspect
// (0 x 0 for the polygon).
struct Zonaris_Iris_Settings {
    double radius = 0.0;
    double focal_distance = 0.0;
    Iris_Shape shape;
    double scale_x = 1.0;
    double scale_y = 1.0;
    double pixel_aspect = 1.0;
    std::int64_t image_width = 0;
    std::int64_t image_height = 0;
    float image_pixel_aspect = 1.0f;
};

template <class Parameters_In>
Zonaris_Iris_Settings zonaris_iris_settings(const Parameters_In& in)
{
    Zonaris_Iris_Settings s;
    s.radius = in.radius;
    s.focal_distance = in.focal_distance;
    s.shape = in.shape;
    s.scale_x = in.source.scale_x;
    s.scale_y = in.source.scale_y;
    s.pixel_aspect = in.source.pixel_aspect;
    if (!in.iris.empty()) {
        s.image_width = in.iris.width();
        s.image_height = in.iris.height();
        s.image_pixel_aspect = in.iris.pixel_aspect;
    }
    return s;
}

// The iris of one level as the lens table draws it, and how far it reaches: the one place the table,
// the blur extent and through it the tile margins take it from.
//   polygon     horizontal radius R = sx s (1 + aspect) / pa and height ratio q = sy s (1 - aspect) / R
//               (q over 1 for R = 0), drawn no flatter than the table's floor (lens_shape_reach)
//   iris image  resampled to W x H = 2 ceil(sx s / pa) x 2 ceil(sy s), the image fitted inside with
//               its proportions and pixel aspect kept (zoom_x, zoom_y: image pixels per resampled
//               pixel); it reaches as far as the fitted image and the zoom's filter do, within W x H
// s is the level's size, sx, sy and pa the source's render scales and pixel aspect. The reach is in
// whole pixels from the centre (NaN for a polygon whose size is not a number). A scale or pixel aspect
// that is not a positive finite number fails an assertion (the iris image's too).
struct Zonaris_Level_Iris {
    double R = 0.0;
    double q = 0.0;
    std::int64_t W = 0;
    std::int64_t H = 0;
    float zoom_x = 1.0f;
    float zoom_y = 1.0f;
    double reach_x = 0.0;
    double reach_y = 0.0;
};
Zonaris_Level_Iris zonaris_level_iris(const Zonaris_Iris_Settings& settings, int m);

// The blur extent in pixels on each axis: the farthest reach of the 256 levels' irises. Never below 0
// (a NaN reach never counts); capped at the largest int32, far beyond what the tiles can take.
void blur_extent(const Zonaris_Iris_Settings& settings, std::int32_t& extent_x, std::int32_t& extent_y);

template <class Parameters_In>
void blur_extent(const Parameters_In& parameters, std::int32_t& extent_x, std::int32_t& extent_y)
{
    blur_extent(zonaris_iris_settings(parameters), extent_x, extent_y);
}

// Brings every row of `entry` back to exactly 0 at its last record: the running value after each
// record is put on a grid of 2^-23 of the table's largest value and each step made the exact
// difference of two such values (exact in single precision), the last record's value 0 (with
// `coverage_steps` the coverage steps too). A row then carries no weight beyond its records, a table
// whose walk dropped a last change below its threshold included, and the running sums of the tile
// passes take back what a pixel's iris put in to the rounding of double precision, not of single
// precision, whichever column they start from. The context is used for abort checks.
void settle_lens_rows(LensInformation& entry, bool coverage_steps, Render_Context render_context);

// Fills `entry` with the span table of the one-channel image `iris` (centre at width / 2,
// height / 2): a record wherever a row's value changes by more than 0.002, each row closed back to
// 0 just right of its last pixel that is not 0 (so a small value the threshold keeps ends with the
// image), the rows' tables in a block of the entry's own. A record's coverage step is the change of
// the plain coverage, 1 where the value is not 0 (the highlight mask counts it, as a polygon's
// coverage without its border shading). The normaliser is 1 over the sum of the running value over
// every covered pixel, so a pixel spread through the table adds up to one. The block comes from the
// context, which is also asked for abort along the rows.
void build_iris_spans(LensInformation& entry, Render_Context render_context,
                      const Layer<Pixel_Gray_F32>& iris);

extern template class Kernel_Zonaris<Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
extern template class Kernel_Zonaris<Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
extern template class Kernel_Zonaris<Layer<Pixel_Rgba_U8>, Cpu_Pixel>;

} // namespace kv
