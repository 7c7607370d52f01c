#include "util/kernel/fft/kernel_fft_cpu.h"

#include "util/assert.h"
#include "util/kernel/atomic_float.h"
#include "util/kernel/fft/is_pow.h"
#include "util/kernel/fft/kernel_fft_lanes.h"
#include "util/kernel/fft/kernel_fft_routines.h"

#include <algorithm>
#include <memory>

namespace kv {

namespace {

// Every job gathers several rows (row passes) or several column pairs (column passes) into the
// scratch row of its worker, channels side by side, so that each butterfly runs over a vector of
// about 16 floats. The grouping changes the memory traffic, never a result.
template <class P>
constexpr int64_t lanes_per_job()
{
    return P::channel_count == 5 ? 20 : 16;
}

template <class P>
constexpr int64_t rows_per_job = lanes_per_job<P>() / P::channel_count;

template <class P>
constexpr int64_t pairs_per_job = lanes_per_job<P>() / P::channel_count;

template <class P>
inline void copy_pixel(float* __restrict dst, const float* __restrict src)
{
    for (int c = 0; c < P::channel_count; ++c)
        dst[c] = src[c];
}

// Floats of scratch one worker needs: a block of rows (N / 2 + 1 complex values per lane) or a
// block of column pairs (M complex values per lane).
template <class P>
int64_t scratch_floats(int64_t width, int64_t height)
{
    const int64_t row_pass = (width / 2) * 2 * rows_per_job<P> * P::channel_count;
    const int64_t column_pass = height * 2 * pairs_per_job<P> * P::channel_count;
    return std::max(row_pass, column_pass);
}

template <class P>
float* worker_scratch(const Iteration& iteration, const Array_2d<P>& scratch)
{
    ASSERT(iteration.thread_id >= 0 && iteration.thread_id < scratch.height,
           "worker " << iteration.thread_id << " has no scratch row (" << scratch.height << " rows)");
    return fft_channels(scratch.row(iteration.thread_id));
}

// Per-channel sums of the N samples of every row of the block, folded into `sum` row by row.
template <class P>
void accumulate_rows(const Layer<P>& io, int64_t y0, int64_t rows, P* sum)
{
    const int64_t n = io.width() - 2;
    for (int64_t r = 0; r < rows; ++r) {
        const P* row = io.row(y0 + r);
        P s{};
        for (int64_t x = 0; x < n; ++x)
            for (int c = 0; c < P::channel_count; ++c)
                s.v[c] = s.v[c] + row[x].v[c];
        for (int c = 0; c < P::channel_count; ++c)
            atomic_add_relaxed(sum->v[c], s.v[c]);
    }
}

// Forward real row transform of rows_per_job rows starting at row index * rows_per_job.
template <class P>
void forward_row_body(const Iteration& iteration, Render_Context render_context, Layer<P> io, bool accumulate,
                      P* sum, Array_2d<P> scratch)
{
    constexpr int64_t C = P::channel_count;
    const int64_t n = io.width() - 2;
    const int64_t y0 = iteration.index * rows_per_job<P>;
    const int64_t rows = std::min(rows_per_job<P>, io.height() - y0);
    if (accumulate)
        accumulate_rows(io, y0, rows, sum);
    if (n < 2) {
        for (int64_t r = 0; r < rows; ++r)
            fft_real_row_forward(io.row(y0 + r), n);
        render_context.check_abort();
        return;
    }
    const int64_t half = n / 2;
    const int64_t lanes = rows * C;
    const int64_t step = 2 * lanes;
    float* buffer = worker_scratch(iteration, scratch);

    // Gather the samples as complex values, already in bit-reversed order.
    for (int64_t r = 0; r < rows; ++r) {
        const float* src = fft_channels(io.row(y0 + r));
        float* dst = buffer + r * C;
        int64_t reversed = 0;
        for (int64_t k = 0; k < half; ++k) {
            copy_pixel<P>(dst + reversed * step, src + 2 * k * C);
            copy_pixel<P>(dst + reversed * step + lanes, src + (2 * k + 1) * C);
            reversed = fft_bit_reverse_next(reversed, half);
        }
    }
    fft_lanes_butterflies(buffer, half, lanes, 1);
    fft_lanes_real_split(buffer, n, lanes, 1);
    // The Nyquist term moves from the imaginary part of X_0 to its own pair.
    float* nyquist = buffer + half * step;
    for (int64_t e = 0; e < lanes; ++e) {
        nyquist[e] = buffer[lanes + e];
        nyquist[lanes + e] = 0.0f;
        buffer[lanes + e] = 0.0f;
    }
    for (int64_t r = 0; r < rows; ++r) {
        float* dst = fft_channels(io.row(y0 + r));
        const float* src = buffer + r * C;
        for (int64_t k = 0; k <= half; ++k) {
            copy_pixel<P>(dst + 2 * k * C, src + k * step);
            copy_pixel<P>(dst + (2 * k + 1) * C, src + k * step + lanes);
        }
    }
    render_context.check_abort();
}

// Inverse real row transform of rows_per_job rows, then the optional per-channel factors.
template <class P>
void reverse_row_body(const Iteration& iteration, Render_Context render_context, Layer<P> io, bool scale, P factors,
                      Array_2d<P> scratch)
{
    constexpr int64_t C = P::channel_count;
    const int64_t n = io.width() - 2;
    const int64_t y0 = iteration.index * rows_per_job<P>;
    const int64_t rows = std::min(rows_per_job<P>, io.height() - y0);
    if (n < 2) {
        for (int64_t r = 0; r < rows; ++r) {
            P* row = io.row(y0 + r);
            fft_real_row_inverse(row, n);
            if (scale)
                for (int c = 0; c < C; ++c)
                    row[0].v[c] = row[0].v[c] * factors.v[c];
        }
        render_context.check_abort();
        return;
    }
    const int64_t half = n / 2;
    const int64_t lanes = rows * C;
    const int64_t step = 2 * lanes;
    float* buffer = worker_scratch(iteration, scratch);

    for (int64_t r = 0; r < rows; ++r) {
        const float* src = fft_channels(io.row(y0 + r));
        float* dst = buffer + r * C;
        for (int64_t k = 0; k <= half; ++k) {
            copy_pixel<P>(dst + k * step, src + 2 * k * C);
            copy_pixel<P>(dst + k * step + lanes, src + (2 * k + 1) * C);
        }
    }
    // The real Nyquist term goes back into the imaginary part of X_0.
    for (int64_t e = 0; e < lanes; ++e)
        buffer[lanes + e] = buffer[half * step + e];
    fft_lanes_real_split(buffer, n, lanes, -1);
    fft_lanes_complex(buffer, half, lanes, -1);
    for (int64_t r = 0; r < rows; ++r) {
        float* dst = fft_channels(io.row(y0 + r));
        const float* src = buffer + r * C;
        for (int64_t k = 0; k < half; ++k) {
            copy_pixel<P>(dst + 2 * k * C, src + k * step);
            copy_pixel<P>(dst + (2 * k + 1) * C, src + k * step + lanes);
        }
        if (scale)
            for (int64_t x = 0; x < n; ++x)
                for (int c = 0; c < C; ++c)
                    dst[x * C + c] = dst[x * C + c] * factors.v[c];
    }
    render_context.check_abort();
}

// Complex FFT down pairs_per_job column pairs starting at pair index * pairs_per_job.
template <class P>
void column_body(const Iteration& iteration, Render_Context render_context, Layer<P> io, Array_2d<P> scratch,
                 int64_t sign)
{
    constexpr int64_t C = P::channel_count;
    const int64_t m = io.height();
    const int64_t u0 = iteration.index * pairs_per_job<P>;
    const int64_t pairs = std::min(pairs_per_job<P>, io.width() / 2 - u0);
    const int64_t lanes = pairs * C;
    const int64_t step = 2 * lanes;
    float* buffer = worker_scratch(iteration, scratch);

    int64_t reversed = 0;
    for (int64_t y = 0; y < m; ++y) {
        const float* src = fft_channels(io.row(y)) + 2 * u0 * C;
        float* dst = buffer + reversed * step;
        for (int64_t q = 0; q < pairs; ++q) {
            copy_pixel<P>(dst + q * C, src + 2 * q * C);
            copy_pixel<P>(dst + lanes + q * C, src + (2 * q + 1) * C);
        }
        reversed = fft_bit_reverse_next(reversed, m);
    }
    fft_lanes_butterflies(buffer, m, lanes, sign);
    for (int64_t y = 0; y < m; ++y) {
        float* dst = fft_channels(io.row(y)) + 2 * u0 * C;
        const float* src = buffer + y * step;
        for (int64_t q = 0; q < pairs; ++q) {
            copy_pixel<P>(dst + 2 * q * C, src + q * C);
            copy_pixel<P>(dst + (2 * q + 1) * C, src + lanes + q * C);
        }
    }
    render_context.check_abort();
}

template <class P>
void forward_column_body(const Iteration& iteration, Render_Context render_context, Layer<P> io, Array_2d<P> scratch)
{
    column_body(iteration, render_context, io, scratch, 1);
}

template <class P>
void inverse_column_body(const Iteration& iteration, Render_Context render_context, Layer<P> io, Array_2d<P> scratch)
{
    column_body(iteration, render_context, io, scratch, -1);
}

int64_t jobs(int64_t count, int64_t per_job)
{
    return (count + per_job - 1) / per_job;
}

// One scratch row per pool worker, for the whole execute; the memory is taken on first access.
template <class P>
std::shared_ptr<Mapped_Memory_2d> create_scratch(Render_Context& render_context, const Layer<P>& io)
{
    const int64_t workers = render_context.thread_count(0);
    const int64_t bytes = scratch_floats<P>(io.width(), io.height()) * static_cast<int64_t>(sizeof(float));
    return render_context.create_memory_2d(bytes, workers);
}

template <class P>
Array_2d<P> scratch_view(Mapped_Memory_2d& memory)
{
    Array_2d<P> view;
    view.data = reinterpret_cast<P*>(memory.device_data());
    view.pitch = memory.device_pitch();
    view.width = memory.width() / static_cast<int64_t>(sizeof(P));
    view.height = memory.height();
    return view;
}

} // namespace

template <class P>
void Kernel_FFT_Forward<Layer<P>, Cpu_Pixel>::execute(Render_Context render_context)
{
    ASSERT(is_pow (in.image.io.width() - 2));
    ASSERT(is_pow (in.image.io.height()));
    out.sum = P{};
    const Layer<P> io = in.image.io;
    const std::shared_ptr<Mapped_Memory_2d> memory = create_scratch(render_context, io);
    const Array_2d<P> scratch = scratch_view<P>(*memory);
    launch_cpu_kernel(jobs(io.height(), rows_per_job<P>), &forward_row_body<P>, render_context, io, in.accumulate,
                      &out.sum, scratch);
    launch_cpu_kernel(jobs(io.width() / 2, pairs_per_job<P>), &forward_column_body<P>, render_context, io, scratch);
}

template <class P>
void Kernel_FFT_Reverse<Layer<P>, Cpu_Pixel>::execute(Render_Context render_context)
{
    ASSERT(is_pow (in.image.io.width() - 2));
    ASSERT(is_pow (in.image.io.height()));
    const Layer<P> io = in.image.io;
    const std::shared_ptr<Mapped_Memory_2d> memory = create_scratch(render_context, io);
    const Array_2d<P> scratch = scratch_view<P>(*memory);
    launch_cpu_kernel(jobs(io.width() / 2, pairs_per_job<P>), &inverse_column_body<P>, render_context, io, scratch);
    launch_cpu_kernel(jobs(io.height(), rows_per_job<P>), &reverse_row_body<P>, render_context, io, in.scale, in.factors,
                      scratch);
}

template class Kernel_FFT_Forward<Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
template class Kernel_FFT_Forward<Layer<Pixel_Rgbaw_F32>, Cpu_Pixel>;
template class Kernel_FFT_Forward<Layer<Pixel_Gray_F32>, Cpu_Pixel>;
template class Kernel_FFT_Reverse<Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
template class Kernel_FFT_Reverse<Layer<Pixel_Rgbaw_F32>, Cpu_Pixel>;
template class Kernel_FFT_Reverse<Layer<Pixel_Gray_F32>, Cpu_Pixel>;

} // namespace kv
