#pragma once
// render_chunk: one tile job of the depth blur. Renders tile Iteration::index of the tile set in the
// scratch set of worker Iteration::thread_id, running the eight stages of zonaris_tile_passes.h in
// order, and writes the tile's output pixels (only those). Logs at level 0 an entering line, one
// line per stage and a leaving line with the tile's time. A worker id without a scratch set fails
// an assertion.

#include <vector>

#include "plugins/zonaris/tiles/kernel_zonaris_cpu.h"
#include "plugins/zonaris/tiles/tile_set_2d.h"
#include "plugins/zonaris/tiles/zonaris_tile_memory.h"
#include "util/kernel/lens_information.h"
#include "util/render_context.h"
#include "util/thread_iteration.h"

namespace kv {

template <class P, bool Highlights>
void render_chunk(const Iteration& iteration, Render_Context render_context,
                  typename Kernel_Zonaris<Layer<P>, Cpu_Pixel>::Parameters_In in, TileSet2D tileset,
                  const std::vector<Zonaris_Memory_Chunk>* chunks, const LensInformation* lens_table);

} // namespace kv
