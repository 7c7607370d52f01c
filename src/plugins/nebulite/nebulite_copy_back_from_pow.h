#pragma once
// copy_back_from_pow: writes output row `iteration.index` of the Nebulite blur from the image buffer
// after the reverse transform. Each output pixel reads the buffer pixel at the same global position
// (transparent black where the buffer's N x M image area has none), divides out the transform gain
// F = N M / 2 and the kernel sum (per channel for a coloured kernel, one sum for a grey one; a channel
// whose sum is 0 or not finite gives 0), divides the colour by the weight when it is above 0 (weighted
// buffers), re-encodes the colour by the Rec. 709 curve when `gamma` is set, un-premultiplies unless
// the output is flagged premultiplied (only where alpha is above 0.00001), and stores: float as it is,
// 8-bit and 16-bit rounded half up and clamped (NaN stores 0).

#include "plugins/nebulite/kernel_nebulite_cpu.h"
#include "util/thread_iteration.h"

namespace kv {

// P is the buffer pixel (plain or weighted); K the kernel sum: the buffer pixel for a coloured kernel,
// Nebulite_Gray_Pixel for a grey one.
template <class L, class P, class K>
void copy_back_from_pow(const Iteration& iteration, Render_Context render_context,
                        typename Kernel_Nebulite<L, Cpu_Pixel>::Parameters_In in, Layer<P> pow, K kernel_sum);

// alpha_from_pow: writes row `iteration.index` of `alpha`, a grey layer placed anywhere, with the alpha
// that copy_back_from_pow would store at each of its positions (whole code values for 8-bit and 16-bit
// outputs, 0 where the buffer's N x M image area has none): the blurred alpha beyond the output too.
template <class L, class P, class K>
void alpha_from_pow(const Iteration& iteration, Render_Context render_context, Layer<Pixel_Gray_F32> alpha,
                    Layer<P> pow, K kernel_sum);

} // namespace kv
