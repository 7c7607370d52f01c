#pragma once
// The eight stages of one tile job of the depth blur, in the order render_chunk runs them. Each
// works on the tile's frame (zonaris_tile_frame.h), reads the kernel's parameters and the 256 lens
// entries (entry m is the iris of depth level m; higher levels are nearer) and writes only the
// worker's scratch buffers, except the plot, which writes the tile's output pixels.
//   1 clear min       every Min_Node list and length emptied
//   2 init min        each padded pixel's depth level (depth read at the position clamped into the
//                     source), its Min_Node, and, for a pixel within the tile's reach, the node listed
//                     at its first iris row in the tile;
//                     abort is checked after each padded row
//   3 min pass        each pixel's iris walked row by row; its minimum level becomes the smallest
//                     level in the column range of every iris row (both ends clamped into the tile),
//                     through a right-to-left running minimum shared by the ranges ending in a column;
//                     abort is checked after each padded row
//   4 min transfer    the minimum levels into the level buffer
//   5 clear node ref  every Main_Node list of the reach emptied
//   6 init main       each padded pixel's colour (outside rules, premultiplied, optionally
//                     linearised, in the channel scale), highlight weight, level, Main_Node (an inner
//                     pixel's gather cleared), and the node listed at its first iris row inside the
//                     tile's reach that spreads into the reach's columns
//   7 main pass       per row of the tile's reach, 256 running per-level sums of the irises active
//                     at each column of the reach (and the column after it, where the inner irises
//                     end); over the reach, levels composited front to back down to the pixel's
//                     minimum level until full coverage, and the background each pixel sees
//                     gathered through the inner pixels' irises; abort is checked after each row
//                     (large irises make stages 3 and 7 take most of a render: without the checks a
//                     cancelled render could run on for a minute)
//   8 plot            uncovered parts filled with the gathered background, highlight mix, gamma,
//                     un-premultiplied, stored (or the coverage as false colour for info density)
// Rows of an iris without span records are skipped wherever a node moves to its next iris row.

#include "plugins/zonaris/tiles/kernel_zonaris_cpu.h"
#include "plugins/zonaris/tiles/zonaris_tile_frame.h"
#include "util/kernel/lens_information.h"
#include "util/render_context.h"

namespace kv {

template <class P>
using Zonaris_Parameters = typename Kernel_Zonaris<Layer<P>, Cpu_Pixel>::Parameters_In;

void zonaris_clear_min(const Tile_Frame& frame, Render_Context& render_context);
template <class P>
void zonaris_init_min(const Tile_Frame& frame, Render_Context& render_context,
                      const Zonaris_Parameters<P>& in, const LensInformation* lens);
void zonaris_min_pass(const Tile_Frame& frame, Render_Context& render_context, const LensInformation* lens);
void zonaris_min_transfer(const Tile_Frame& frame, Render_Context& render_context);

void zonaris_clear_node_ref(const Tile_Frame& frame, Render_Context& render_context);
template <class P, bool Highlights>
void zonaris_init_main(const Tile_Frame& frame, Render_Context& render_context,
                       const Zonaris_Parameters<P>& in, const LensInformation* lens);
template <class P, bool Highlights>
void zonaris_main_pass(const Tile_Frame& frame, Render_Context& render_context,
                       const Zonaris_Parameters<P>& in, const LensInformation* lens);

template <class P, bool Highlights>
void zonaris_plot(const Tile_Frame& frame, Render_Context& render_context, const Zonaris_Parameters<P>& in);

} // namespace kv
