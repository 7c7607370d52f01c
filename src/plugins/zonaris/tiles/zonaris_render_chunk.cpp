/*
 * Runs one tile job on one worker. It binds the tile's geometry and the worker's scratch set,
 * picked by thread_id, into a Tile_Frame and works out where the tile reads the source. It then
 * calls the eight stage functions in a fixed order, logging each one and timing them together. The
 * order matters: the minimum stages clear the lists, fill them, carry them down and copy them out
 * before the main stages reuse the node buffer. Plotting comes last and reads the colour, coverage
 * and gathered sums that the earlier stages leave.
 */
#include "plugins/zonaris/tiles/zonaris_render_chunk.h"

#include <sstream>
#include <string>

#include "plugins/zonaris/tiles/zonaris_tile_passes.h"
#include "util/assert.h"
#include "util/log.h"
#include "util/stop_watch.h"

namespace kv {

namespace {

// The label carries its own leading space. Each stage logs before it starts, so the last line
// written names the stage a job was in.
void log_stage(std::int64_t index, const char* label)
{
    std::ostringstream line;
    line << "tread index: " << index << label << "\n";
    process_log().write(line.str(), 0);
}

// The tile's geometry and the worker's buffers.
Tile_Frame bind_frame(const Iteration& iteration, const TileSet2D& tileset, const Zonaris_Memory_Chunk& chunk)
{
    Tile_Frame f;
    f.index = iteration.index;
    // The tile's origin and size come from the tileset by job index; the margins are then added on
    // every side.
    const Tile_Bounds tile = tileset.tile(static_cast<std::int32_t>(iteration.index));
    f.x0 = tile.x0;
    f.y0 = tile.y0;
    f.tw = tile.width();
    f.th = tile.height();
    f.margin_x = tileset.margin_x();
    f.margin_y = tileset.margin_y();
    // The kernel widens tiles by twice the blur extent (see zonaris_tile_frame.h).
    f.reach_x = (f.margin_x + 1) / 2;
    f.reach_y = (f.margin_y + 1) / 2;
    // A 256-pixel tile with margin 16 is 288 padded pixels wide.
    f.W = f.tw + 2 * f.margin_x;
    f.H = f.th + 2 * f.margin_y;

    ASSERT(chunk.nodes && chunk.heads && chunk.color && chunk.mix && chunk.coverage && chunk.level,
           "tile scratch missing");
    // Checks the 16-bit coordinate limit and that node rows fit as Main_Nodes, the larger layout
    // at 80 bytes. The colour buffer need only hold the unpadded tile.
    ASSERT(f.W <= max_padded_tile_side && f.H <= max_padded_tile_side &&
               f.W * std::int64_t(sizeof(Main_Node)) <= chunk.nodes->width_bytes() &&
               f.H <= chunk.nodes->height() &&
               f.tw * std::int64_t(sizeof(Pixel_Rgba_F32)) <= chunk.color->width_bytes() &&
               f.th <= chunk.color->height(),
           "padded tile " << f.W << " x " << f.H << " does not fit its scratch");
    f.color = chunk.color->data();
    f.color_pitch = chunk.color->pitch();
    f.mix = chunk.mix->data();
    f.mix_pitch = chunk.mix->pitch();
    f.coverage = chunk.coverage->data();
    f.coverage_pitch = chunk.coverage->pitch();
    f.level = chunk.level->data();
    f.level_pitch = chunk.level->pitch();
    f.nodes = chunk.nodes->data();
    f.nodes_pitch = chunk.nodes->pitch();
    // The number of Main_Nodes per buffer row: 23040 bytes give 288.
    f.nodes_pixels = chunk.nodes->width_bytes() / std::int64_t(sizeof(Main_Node));
    f.heads = chunk.heads->data();
    f.heads_pitch = chunk.heads->pitch();
    // Kept in bytes, unlike nodes_pixels.
    f.heads_width = chunk.heads->width_bytes();
    return f;
}

} // namespace

template <class P, bool Highlights>
void render_chunk(const Iteration& iteration, Render_Context render_context,
                  typename Kernel_Zonaris<Layer<P>, Cpu_Pixel>::Parameters_In in, TileSet2D tileset,
                  const std::vector<Zonaris_Memory_Chunk>* chunks, const LensInformation* lens_table)
{
    const std::int64_t index = iteration.index;
    {
        std::ostringstream line;
        line << "tread index: " << index << " - entering render_chunk (thread_index (" << index
             << "), thread_iterations (" << iteration.iterations << "), threadID (" << iteration.thread_id
             << ")"
             << "\n";
        process_log().write(line.str(), 0);
    }
    // The worker's thread_id picks its scratch set, so it must index chunks.
    ASSERT(iteration.thread_id >= 0 && iteration.thread_id < std::int64_t(chunks->size()),
           "worker " << iteration.thread_id << " has no tile scratch (" << chunks->size() << " sets)");
    Tile_Frame frame =
        bind_frame(iteration, tileset, (*chunks)[static_cast<std::size_t>(iteration.thread_id)]);
    // Hosts round regions outward or hand over only the render window, so the output can start
    // elsewhere than the source: the tile reads the source at its own image position.
    frame.sx0 = frame.x0 + in.output.x - in.source.x;
    frame.sy0 = frame.y0 + in.output.y - in.source.y;

    // The timing covers the stages only, not the binding.
    Stop_Watch_System watch;
    watch.start();

    log_stage(index, " clear min");
    zonaris_clear_min(frame, render_context);
    log_stage(index, " init min");
    zonaris_init_min<P>(frame, render_context, in, lens_table);
    log_stage(index, " min pass");
    zonaris_min_pass(frame, render_context, lens_table);
    log_stage(index, " min transfer");
    // The transfer must come before the main stages, which overwrite the Min_Nodes holding the
    // minima.
    zonaris_min_transfer(frame, render_context);
    log_stage(index, " clear node ref");
    zonaris_clear_node_ref(frame, render_context);
    log_stage(index, " init main");
    zonaris_init_main<P, Highlights>(frame, render_context, in, lens_table);
    log_stage(index, " main pass");
    zonaris_main_pass<P, Highlights>(frame, render_context, in, lens_table);
    log_stage(index, " plot");
    zonaris_plot<P, Highlights>(frame, render_context, in);

    watch.stop();
    std::ostringstream line;
    line << "leaving thread index: " << index << ". ThreadID (" << iteration.thread_id
         << "). Time: " << watch.duration() << "\n";
    process_log().write(line.str(), 0);
}

// Built for each pixel format with and without highlights, six variants in all.
template void render_chunk<Pixel_Rgba_F32, false>(
    const Iteration&, Render_Context, Kernel_Zonaris<Layer<Pixel_Rgba_F32>, Cpu_Pixel>::Parameters_In,
    TileSet2D, const std::vector<Zonaris_Memory_Chunk>*, const LensInformation*);
template void render_chunk<Pixel_Rgba_F32, true>(
    const Iteration&, Render_Context, Kernel_Zonaris<Layer<Pixel_Rgba_F32>, Cpu_Pixel>::Parameters_In,
    TileSet2D, const std::vector<Zonaris_Memory_Chunk>*, const LensInformation*);
template void render_chunk<Pixel_Rgba_U16, false>(
    const Iteration&, Render_Context, Kernel_Zonaris<Layer<Pixel_Rgba_U16>, Cpu_Pixel>::Parameters_In,
    TileSet2D, const std::vector<Zonaris_Memory_Chunk>*, const LensInformation*);
template void render_chunk<Pixel_Rgba_U16, true>(
    const Iteration&, Render_Context, Kernel_Zonaris<Layer<Pixel_Rgba_U16>, Cpu_Pixel>::Parameters_In,
    TileSet2D, const std::vector<Zonaris_Memory_Chunk>*, const LensInformation*);
template void render_chunk<Pixel_Rgba_U8, false>(
    const Iteration&, Render_Context, Kernel_Zonaris<Layer<Pixel_Rgba_U8>, Cpu_Pixel>::Parameters_In,
    TileSet2D, const std::vector<Zonaris_Memory_Chunk>*, const LensInformation*);
template void render_chunk<Pixel_Rgba_U8, true>(
    const Iteration&, Render_Context, Kernel_Zonaris<Layer<Pixel_Rgba_U8>, Cpu_Pixel>::Parameters_In,
    TileSet2D, const std::vector<Zonaris_Memory_Chunk>*, const LensInformation*);

} // namespace kv
