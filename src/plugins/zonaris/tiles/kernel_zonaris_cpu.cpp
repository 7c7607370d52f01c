#include "plugins/zonaris/tiles/kernel_zonaris_cpu.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <sstream>
#include <type_traits>

#include "plugins/common/effect_helpers.h"
#include "plugins/zonaris/tiles/abort_pacer.h"
#include "plugins/zonaris/tiles/zonaris_render_chunk.h"
#include "util/allocated_layer.h"
#include "util/assert.h"
#include "util/kernel/finite_read.h"
#include "util/kernel/kernel_copy_cpu.h"
#include "util/kernel/kernel_prefix_scan_2d_cpu.h"
#include "util/kernel/kernel_zoom_cpu.h"
#include "util/log.h"

namespace kv {

namespace {

using Gray_Layer = Layer<Pixel_Gray_F32>;

// Twice the ceiling of v: the even side of a resampled iris image. Nothing for a size that is not
// positive (or NaN); capped where no host could give the memory anyway.
std::int64_t doubled_ceiling(double v)
{
    if (!(v > 0.0)) return 0;
    const double c = std::ceil(v);
    constexpr double cap = double(std::int64_t(1) << 24);
    return 2 * static_cast<std::int64_t>(c < cap ? c : cap);
}

template <class P>
bool all_finite(const Layer<P>& layer)
{
    if constexpr (std::is_floating_point_v<typename P::value_type>) {
        for (std::int64_t y = 0; y < layer.height(); ++y) {
            const P* row = layer.row(y);
            for (std::int64_t x = 0; x < layer.width(); ++x) {
                for (int k = 0; k < P::channel_count; ++k) {
                    if (!std::isfinite(row[x].channel(k))) return false;
                }
            }
        }
    }
    return true;
}

// Every value of `layer` that is not finite set to 0, in place.
template <class P>
void clear_non_finite(const Layer<P>& layer)
{
    if constexpr (std::is_floating_point_v<typename P::value_type>) {
        for (std::int64_t y = 0; y < layer.height(); ++y) {
            P* row = layer.row(y);
            for (std::int64_t x = 0; x < layer.width(); ++x)
                row[x] = finite_pixel(row[x]);
        }
    }
}

// The iris goes through a summed-area table, where one bad value would spoil every entry after it:
// an image holding one is read through a copy with those values at 0 (returned); else nothing.
template <class P>
std::unique_ptr<Allocated_Layer<P>> copy_if_not_finite(Render_Context render_context, const Layer<P>& iris)
{
    if (all_finite(iris)) return nullptr;
    auto finite = allocate_layer_like<P>(render_context, iris);
    Kernel_Copy<Layer<P>, Layer<P>, Cpu_Pixel> copy;
    copy.in.image.in = iris;
    copy.in.image.out = finite->layer();
    copy.in.scale = 1.0f;
    copy.in.edge_mode = Edge_Mode::constant;
    copy.in.outside_pixel = P{};
    copy.run(render_context);
    clear_non_finite(finite->layer());
    return finite;
}

// An iris image in grey (in its channel's own units) and the grey's summed-area table.
struct Grey_And_Sums {
    std::unique_ptr<Allocated_Layer<Pixel_Gray_F32>> grey;
    std::unique_ptr<Allocated_Layer<Pixel_Gray_F32>> table;
};

template <class P>
Grey_And_Sums grey_and_sums(Render_Context render_context, const Layer<P>& iris)
{
    Grey_And_Sums out;
    out.grey = allocate_layer<Pixel_Gray_F32>(render_context, iris.width(), iris.height(), iris.premultiplied,
                                              iris.x, iris.y, iris.pixel_aspect, iris.scale_x, iris.scale_y);
    out.table =
        allocate_layer<Pixel_Gray_F32>(render_context, iris.width(), iris.height(), iris.premultiplied,
                                       iris.x, iris.y, iris.pixel_aspect, iris.scale_x, iris.scale_y);
    const Gray_Layer grey_view = out.grey->layer();
    Kernel_Copy<Layer<P>, Gray_Layer, Cpu_Pixel> copy;
    copy.in.image.in = iris;
    copy.in.image.out = grey_view;
    copy.in.scale = 1.0f;
    copy.in.offset_x = 0;
    copy.in.offset_y = 0;
    copy.in.edge_mode = Edge_Mode::constant;
    copy.in.outside_pixel = Pixel_Gray_F32{};
    copy.run(render_context);
    Kernel_Prefix_Scan_2d<Gray_Layer, Gray_Layer, Cpu_Pixel> scan;
    scan.in.image.in = grey_view;
    scan.in.image.out = out.table->layer();
    scan.in.two_dimensional = true;
    scan.run(render_context);
    return out;
}

// Largest |running value| of `field` (a member pointer: the steps or the coverage steps) over the
// table's rows.
double peak_value(const LensInformation& E, float Lens_Span::*field, Abort_Pacer& pacer)
{
    double peak = 0.0;
    for (std::int32_t dy = E.first_row; dy <= E.last_row; ++dy) {
        double v = 0.0;
        pacer.spend(E.span_count[dy + E.row_offset] + 1);
        for (std::uint32_t s = E.first_span[dy + E.row_offset]; E.spans[s].x != lens_span_terminator; ++s) {
            v += double(E.spans[s].*field);
            peak = std::max(peak, std::fabs(v));
        }
    }
    return peak;
}

// The running values of `field` put on a grid of 2^-23 of their peak, each record's step the exact
// difference of two of them, and the row's last record taking it back to exactly 0.
void settle_field(LensInformation& E, float Lens_Span::*field, Abort_Pacer& pacer)
{
    const double peak = peak_value(E, field, pacer);
    const double grid = peak > 0.0 && std::isfinite(peak) ? std::ldexp(1.0, std::ilogb(peak) - 22) : 0.0;
    for (std::int32_t dy = E.first_row; dy <= E.last_row; ++dy) {
        double v = 0.0;
        double settled = 0.0;
        pacer.spend(E.span_count[dy + E.row_offset] + 1);
        for (std::uint32_t s = E.first_span[dy + E.row_offset]; E.spans[s].x != lens_span_terminator; ++s) {
            v += double(E.spans[s].*field);
            const bool last = E.spans[s + 1].x == lens_span_terminator;
            const double next = last ? 0.0 : grid > 0.0 ? std::nearbyint(v / grid) * grid : v;
            // Below 2^24 grid steps: exact in single precision.
            E.spans[s].*field = static_cast<float>(next - settled);
            settled = next;
        }
    }
}

} // namespace

void settle_lens_rows(LensInformation& entry, bool coverage_steps, Render_Context render_context)
{
    Abort_Pacer pacer(render_context);
    settle_field(entry, &Lens_Span::step, pacer);
    if (coverage_steps) settle_field(entry, &Lens_Span::coverage_step, pacer);
}

void assert_positive_scale(double value, const char* what)
{
    ASSERT(std::isfinite(value) && value > 0.0, what << " must be a positive finite number, not " << value);
}

Zonaris_Level_Iris zonaris_level_iris(const Zonaris_Iris_Settings& settings, int m)
{
    const double sx = settings.scale_x;
    const double sy = settings.scale_y;
    const double pa = settings.pixel_aspect;
    assert_positive_scales(sx, sy, pa);
    const double s = zonaris_level_size(m, settings.focal_distance, settings.radius);
    Zonaris_Level_Iris iris;
    if (settings.image_width <= 0 || settings.image_height <= 0) {
        const Iris_Shape& shape = settings.shape;
        iris.R = sx * s * (1.0 + shape.aspect) / pa;
        iris.q = sy * s * (1.0 - shape.aspect) / (iris.R != 0.0 ? iris.R : 1.0);
        const Lens_Reach reach = lens_shape_reach(iris.R, iris.q, shape.facets, shape.rounded,
                                                  shape.border_thickness, shape.border_brightness);
        iris.reach_x = reach.x;
        iris.reach_y = reach.y;
        return iris;
    }

    assert_positive_scale(settings.image_pixel_aspect, "iris pixel aspect");
    iris.W = doubled_ceiling(sx * s / pa);
    iris.H = doubled_ceiling(sy * s);
    const float iw = static_cast<float>(settings.image_width);
    const float ih = static_cast<float>(settings.image_height);
    const float ipa = settings.image_pixel_aspect;
    const float k = std::max(iw * ipa / static_cast<float>(iris.W), ih / static_cast<float>(iris.H));
    iris.zoom_x = k / ipa;
    iris.zoom_y = k;
    // Resampled pixel d from the centre averages the image over [(d - 1/2) z, (d + 1/2) z] around the
    // image's centre, widened by half an image pixel: it reads the image only within (n/2 + 1) / z +
    // 1/2 of the centre, n the image's side and z the zoom. Two pixels more cover the single-precision
    // rounding of the zoom; the resampled image's own half side bounds it as well.
    const auto reach = [](double n, float zoom, std::int64_t side) {
        const double drawn = zoom > 0.0f ? std::ceil((n / 2.0 + 1.0) / double(zoom) + 2.5) : double(side / 2);
        return std::min(drawn, double(side / 2));
    };
    iris.reach_x = reach(iw, iris.zoom_x, iris.W);
    iris.reach_y = reach(ih, iris.zoom_y, iris.H);
    return iris;
}

void blur_extent(const Zonaris_Iris_Settings& settings, std::int32_t& extent_x, std::int32_t& extent_y)
{
    double largest_x = 0.0;
    double largest_y = 0.0;
    for (int m = 0; m < zonaris_levels; ++m) {
        const Zonaris_Level_Iris iris = zonaris_level_iris(settings, m);
        if (iris.reach_x > largest_x) largest_x = iris.reach_x;
        if (iris.reach_y > largest_y) largest_y = iris.reach_y;
    }
    const auto to_extent = [](double v) {
        const double c = std::ceil(v);
        return c < 2147483647.0 ? static_cast<std::int32_t>(c) : std::int32_t(2147483647);
    };
    extent_x = to_extent(largest_x);
    extent_y = to_extent(largest_y);
}

void build_iris_spans(LensInformation& entry, Render_Context render_context, const Gray_Layer& iris)
{
    // The plain coverage of an image is where it is not 0 (its value, not the running sum of the
    // steps, which can keep a rounding error where the image is back at 0).
    const auto covered = [](float value) { return value != 0.0f ? 1.0f : 0.0f; };
    const std::int64_t W = std::max<std::int64_t>(iris.width(), 0);
    const std::int64_t H = std::max<std::int64_t>(iris.height(), 0);
    entry.memory = render_context.create_memory((80 * W + 7408) * H);
    std::uint8_t* d = entry.memory->device_data();
    entry.span_count = reinterpret_cast<std::uint32_t*>(d);
    entry.first_span = reinterpret_cast<std::uint32_t*>(d + 4 * H);
    entry.spans = reinterpret_cast<Lens_Span*>(d + 8 * H);
    entry.row_offset = static_cast<std::int32_t>(H / 2);
    entry.first_row = -entry.row_offset;
    entry.last_row = -entry.row_offset;
    entry.total = 0.0;
    if (H <= 0) {
        // No row at all: an empty row range, so that no reader looks into the (absent) tables.
        entry.first_row = 1;
        entry.last_row = 0;
        entry.normaliser = 0.0;
        return;
    }
    Lens_Span* const spans = entry.spans;
    const Lens_Span terminator{0.0f, 0.0f, lens_span_terminator};
    if (W <= 0) {
        for (std::int64_t i = 0; i < H; ++i) {
            entry.first_span[i] = static_cast<std::uint32_t>(i);
            spans[i] = terminator;
            entry.span_count[i] = 0;
            entry.first_row = static_cast<std::int32_t>(i - entry.row_offset + 1);
        }
        entry.normaliser = 0.0;
        return;
    }

    const std::int32_t half = static_cast<std::int32_t>(W / 2);
    std::int64_t written = 0;
    bool seen = false;
    double total = 0.0;
    // The images of huge irises have rows of many thousands of pixels, 256 of them in a row.
    Abort_Pacer pacer(render_context);
    for (std::int64_t i = 0; i < H; ++i) {
        pacer.spend(W);
        entry.first_span[i] = static_cast<std::uint32_t>(written);
        const std::int64_t row_start = written;
        std::uint32_t k = 0;
        float v = 0.0f;
        float g = 0.0f;
        const Pixel_Gray_F32* row = iris.row(i);
        std::int64_t last_drawn = -1; // the row's last pixel that is not 0
        for (std::int64_t j = 0; j < W; ++j) {
            const float h = row[j].gray();
            if (h != 0.0f) last_drawn = j;
            const float change = std::fabs(g - h);
            if (double(change) > 0.002) {
                const float step = h - g;
                const float value = v + step;
                spans[written++] =
                    Lens_Span{step, covered(h) - covered(g), static_cast<std::int32_t>(j) - half};
                v = value;
                ++k;
                g = h;
            }
        }
        if (k > 0) {
            // A value the threshold keeps after the image has come back to 0 ends with the image:
            // the closing record stands just right of the row's last pixel that is not 0.
            const bool closing = v != 0.0f;
            const std::int32_t closing_x = static_cast<std::int32_t>(last_drawn + 1) - half;
            // What the tile passes spread: each record's running value over the columns up to the
            // next record, or up to the closing column.
            float running = 0.0f;
            for (std::int64_t s = row_start; s < written; ++s) {
                running += spans[s].step;
                const std::int32_t next_x =
                    s + 1 < written ? spans[s + 1].x : (closing ? closing_x : spans[s].x);
                total += double(running) * double(next_x - spans[s].x);
            }
            if (closing) {
                spans[written++] = Lens_Span{-v, -covered(g), closing_x};
                ++k;
            }
            entry.last_row = static_cast<std::int32_t>(i - entry.row_offset);
            seen = true;
        } else if (!seen) {
            entry.first_row = static_cast<std::int32_t>(i - entry.row_offset + 1);
        }
        spans[written++] = terminator;
        entry.span_count[i] = k;
    }
    entry.total = total;
    entry.normaliser = total != 0.0 ? 1.0 / total : 0.0;
}

template <class P>
Kernel_Zonaris<Layer<P>, Cpu_Pixel>::Kernel_Zonaris()
{
    for (LensInformation& entry : lens_table) {
        entry.clear();
    }
}

template <class P>
Kernel_Zonaris<Layer<P>, Cpu_Pixel>::~Kernel_Zonaris()
{
    for (int m = zonaris_levels - 1; m >= 0; --m) {
        lens_table[m].memory.reset();
    }
    while (!memory_chunks.empty()) {
        memory_chunks.pop_back();
    }
    std::vector<Memory_Chunk>().swap(memory_chunks);
    lens_memory.reset();
}

template <class P>
std::string Kernel_Zonaris<Layer<P>, Cpu_Pixel>::name() const
{
    return "zonaris";
}

template <class P>
std::int64_t Kernel_Zonaris<Layer<P>, Cpu_Pixel>::workload() const
{
    return 0;
}

template <class P>
void Kernel_Zonaris<Layer<P>, Cpu_Pixel>::prepare_lens_table(Render_Context render_context)
{
    const Zonaris_Iris_Settings settings = zonaris_iris_settings(in);
    std::array<Zonaris_Level_Iris, zonaris_levels> level{};
    for (int m = 0; m < zonaris_levels; ++m) {
        level[m] = zonaris_level_iris(settings, m);
    }

    if (in.iris.empty()) {
        // Polygon: all 256 tables in one block, sizes and offsets in 64 bits.
        std::array<std::int64_t, zonaris_levels> bytes{};
        std::int64_t total = 0;
        for (int m = 0; m < zonaris_levels; ++m) {
            bytes[m] = lens_information_size(level[m].R, in.shape.border_brightness, level[m].q);
            total += bytes[m];
        }
        lens_memory = render_context.create_memory(total);
        lens_data = lens_memory->device_data();
        std::int64_t offset = 0;
        for (int m = 0; m < zonaris_levels; ++m) {
            build_lens_information(lens_table[m], lens_data + offset, in.shape.facets, nullptr, 0,
                                   render_context, level[m].R, in.shape.rounded, in.shape.angle,
                                   in.shape.border_thickness, in.shape.border_brightness, level[m].q);
            settle_lens_rows(lens_table[m], true, render_context);
            offset += bytes[m];
        }
        return;
    }

    // Iris image: grey values in the clip's own channel units, one summed-area table, then one
    // resampled image and span table per level.
    const std::unique_ptr<Allocated_Layer<P>> finite_iris = copy_if_not_finite(render_context, in.iris);
    const Layer<P>& iris = finite_iris ? finite_iris->layer() : in.iris;
    const Grey_And_Sums sums = grey_and_sums(render_context, iris);
    const Gray_Layer grey_view = sums.grey->layer();
    const Gray_Layer table_view = sums.table->layer();
    std::shared_ptr<Timing_Table::Scope_Timer> timer;
    if (render_context.scope_timer) {
        timer = render_context.scope_timer("init textured iris array", 0);
    }
    Kernel_Zoom<Gray_Layer, Gray_Layer, Cpu_Pixel> zoom;
    zoom.in.image.in = grey_view;
    zoom.in.image.sum_table = table_view;
    zoom.in.edge_mode_x = Edge_Mode::constant;
    zoom.in.edge_mode_y = Edge_Mode::constant;
    for (int m = 0; m < zonaris_levels; ++m) {
        auto resampled = allocate_layer<Pixel_Gray_F32>(render_context, level[m].W, level[m].H, false, 0, 0,
                                                        1.0f, 1.0f, 1.0f);
        const Gray_Layer view = resampled->layer();
        zoom.in.scale_x = level[m].zoom_x;
        zoom.in.scale_y = level[m].zoom_y;
        zoom.in.image.out = view;
        zoom.execute(render_context);
        build_iris_spans(lens_table[m], render_context, view);
        settle_lens_rows(lens_table[m], true, render_context);
    }
}

template <class P>
void Kernel_Zonaris<Layer<P>, Cpu_Pixel>::init_memory(std::int32_t chunks, Render_Context render_context)
{
    // The previous grid's scratch goes back first, a buffer at a time: a host may check what it takes
    // back, and for large margins that is gigabytes, so a cancel is answered between the buffers.
    for (Memory_Chunk& chunk : memory_chunks) {
        const auto give_back = [&render_context](auto& buffer) {
            render_context.check_abort();
            buffer.reset();
        };
        give_back(chunk.color);
        give_back(chunk.mix);
        give_back(chunk.coverage);
        give_back(chunk.level);
        give_back(chunk.nodes);
        give_back(chunk.heads);
    }
    memory_chunks.resize(static_cast<std::size_t>(std::max<std::int32_t>(chunks, 0)));

    std::int32_t largest = 0;
    std::int64_t largest_area = 0;
    for (std::int32_t i = 0; i < _tileset.count(); ++i) {
        const Tile_Bounds t = _tileset.tile(i);
        const std::int64_t area = std::llabs(std::int64_t(t.width()) * t.height());
        if (area > largest_area) {
            largest_area = area;
            largest = i;
        }
    }

    std::int64_t total = 0;
    if (chunks > 0) {
        const Tile_Bounds t = _tileset.tile(largest);
        const std::int64_t W = t.width() + 2 * _tileset.margin_x();
        const std::int64_t H = t.height() + 2 * _tileset.margin_y();
        if (W > max_padded_tile_side || H > max_padded_tile_side) {
            // Node coordinates are 16-bit; a smaller tile, if there is one, has to do.
            throw std::bad_alloc();
        }
        // Every worker's set is sized for the largest tile, so any tile fits any set; the logged
        // total is that product, not the bytes the allocator actually hands out.
        total =
            zonaris_scratch_bytes(t.width(), t.height(), _tileset.margin_x(), _tileset.margin_y()) * chunks;
        for (Memory_Chunk& chunk : memory_chunks) {
            chunk.color = std::make_unique<Buffer_2d<Pixel_Rgba_F32>>(render_context, t.width(), t.height());
            chunk.mix = std::make_unique<Buffer_2d<float>>(render_context, t.width(), t.height());
            chunk.coverage = std::make_unique<Buffer_2d<float>>(render_context, t.width(), t.height());
            chunk.level = std::make_unique<Buffer_2d<std::uint8_t>>(render_context, W, H);
            chunk.nodes = std::make_unique<Buffer_2d<Main_Node>>(render_context, W, H);
            chunk.heads = std::make_unique<Buffer_2d<Main_Node*>>(render_context, W, H);
        }
    }

    std::ostringstream message;
    message << "trying to allocate a total memory size of: " << total << "\n";
    process_log().write(message.str(), 0);

    // Take the memory now, so that a shortage shows here and not inside a tile job. A host may fill
    // what it hands out, gigabytes for large margins: a cancel is answered between the buffers.
    const auto touch = [&render_context](const auto& buffer) {
        render_context.check_abort();
        if (buffer) {
            (void)buffer->data();
            (void)buffer->width_bytes();
            (void)buffer->height();
            (void)buffer->pitch();
        }
    };
    for (const Memory_Chunk& chunk : memory_chunks) {
        touch(chunk.color);
        touch(chunk.mix);
        touch(chunk.coverage);
        touch(chunk.level);
        touch(chunk.nodes);
        touch(chunk.heads);
    }
}

template <class P>
void Kernel_Zonaris<Layer<P>, Cpu_Pixel>::create_tile_memory(std::int32_t chunks,
                                                             Render_Context render_context)
{
    for (;;) {
        try {
            init_memory(chunks, render_context);
            // The spelling stays: hosts' users search their logs for this very line.
            process_log().write("memory init successfull\n", 0);
            return;
        } catch (const std::bad_alloc&) {
            process_log().write("memory init failed. Trying with more tiles\n", 1);
            if (!_tileset.increase()) {
                throw std::bad_alloc();
            }
            // Each attempt takes and fills the scratch of every worker again, and with large margins a
            // grid can be refined for minutes before it fits or gives up: a cancel must end it.
            render_context.check_abort();
        }
    }
}

template <class P>
void Kernel_Zonaris<Layer<P>, Cpu_Pixel>::execute(Render_Context render_context)
{
    prepare_lens_table(render_context);
    if (in.output.empty()) {
        return; // nothing to write
    }
    if (in.radius == 0.0 && !in.info_density) {
        copy_unblurred(in.source, in.output, render_context);
        return;
    }

    // One scratch set per worker: never fewer than the pool has workers, and at least one.
    const std::int64_t workers = render_context.thread_count(0);
    const std::int32_t chunks = static_cast<std::int32_t>(std::clamp<std::int64_t>(workers, 1, 1 << 20));

    std::int32_t extent_x = 0;
    std::int32_t extent_y = 0;
    blur_extent(in, extent_x, extent_y);
    ASSERT(in.output.width() <= std::numeric_limits<std::int32_t>::max() &&
               in.output.height() <= std::numeric_limits<std::int32_t>::max(),
           "output too large to tile: " << in.output.width() << " x " << in.output.height());
    // A tile's pixels gather the background their neighbours within one extent see, and what those
    // see reaches one extent further: with tiles widened by two extents every tile renders its
    // pixels as the whole frame would, whatever the CPU count or the refinement of the grid. At
    // least 2, so that the column just past the reach, where the inner irises end, is in the tile.
    const auto twice = [](std::int32_t e) {
        return e < std::numeric_limits<std::int32_t>::max() / 2 ? std::max(2 * e, 2)
                                                                : std::numeric_limits<std::int32_t>::max();
    };
    _tileset.init(static_cast<std::int32_t>(in.output.width()), static_cast<std::int32_t>(in.output.height()),
                  -twice(extent_x), twice(extent_x), -twice(extent_y), twice(extent_y), chunks);
    create_tile_memory(chunks, render_context);

    std::ostringstream count;
    count << "_tileset.count()  = " << _tileset.count() << "\n";
    process_log().write(count.str(), 0);
    const bool highlights = in.selection_settings.enabled && in.highlight_intensity > 0.0;
    process_log().write(highlights ? "highlights=1\n" : "highlights=0\n", 0);

    const auto body = highlights ? &render_chunk<P, true> : &render_chunk<P, false>;
    const std::vector<Memory_Chunk>* chunk_sets = &memory_chunks;
    const LensInformation* lens = lens_table.data();
    launch_cpu_kernel(_tileset.count(), body, render_context, in, _tileset, chunk_sets, lens);
}

template class Kernel_Zonaris<Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
template class Kernel_Zonaris<Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
template class Kernel_Zonaris<Layer<Pixel_Rgba_U8>, Cpu_Pixel>;

} // namespace kv
