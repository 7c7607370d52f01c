#pragma once
// copy_to_pow: fills the image buffer of the Nebulite blur, every one of its N + 2 columns and M rows,
// one row per job (fill_pow runs the passes). Each buffer pixel stands for the global position
// (pow.x + column, pow.y + row) and takes the source pixel there; a position outside the source
// follows the outside rule of its axis: 0 clamp, 1 mirror (edge pixel repeated), 2 repeat, and 3 or
// any larger value the outside colour (which then wins whatever the other axis says). The pixel is
// converted to float on 0 .. 1, premultiplied unless the source is flagged premultiplied (the outside
// colour alike), its colour linearised by the Rec. 709 curve when `gamma` is set, and, when a
// highlight amount is above 0 and the position lies inside the selection layer, its colour
// multiplied by 1 + w (P + A) with w the selection weight of the selection pixel; the weighted
// buffer pixel stores 1 + P w as its weight (1 without a boost). Alpha is never changed. Source and
// selection channels that are not finite numbers are read as 0 (finite_read.h).

#include "plugins/nebulite/kernel_nebulite_cpu.h"
#include "util/thread_iteration.h"

namespace kv {

// One launch of copy_to_pow over the thread pool. Buffer rows over source rows are filled first
// (source_rows); every other row then copies the finished row over the source row its outside rule
// reads, or takes the outside colour (other_rows). The highlight boost and the weight follow as a
// pass of their own over every row (boost), so a copied row is boosted at its own position.
struct Copy_To_Pow_Pass {
    enum Kind { source_rows, other_rows, boost };
    Kind kind = source_rows;
    // Job i fills buffer row first + i, and from job skip_from on the `skip` rows after it are left
    // out (they belong to another pass).
    std::int64_t first = 0;
    std::int64_t skip_from = 0;
    std::int64_t skip = 0;

    std::int64_t row(std::int64_t job) const { return first + job + (job < skip_from ? 0 : skip); }
};

// One row of one pass. P is Nebulite_Plain_Pixel or Nebulite_Weighted_Pixel.
template <class L, class P>
void copy_to_pow(const Iteration& iteration, Render_Context render_context,
                 typename Kernel_Nebulite<L, Cpu_Pixel>::Parameters_In in, Layer<P> pow,
                 Copy_To_Pow_Pass pass);

// Every row of the image buffer: the passes in order, each over the thread pool.
template <class L, class P>
void fill_pow(Render_Context render_context, const typename Kernel_Nebulite<L, Cpu_Pixel>::Parameters_In& in,
              const Layer<P>& pow);

// The outside rule of one axis: the index in 0 .. n - 1 that position i reads, or -1 for none.
std::int64_t nebulite_outside_index(Edge_Mode mode, std::int64_t i, std::int64_t n);

} // namespace kv
