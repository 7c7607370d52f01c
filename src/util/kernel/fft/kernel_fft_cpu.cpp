#include "util/kernel/fft/kernel_fft_cpu.h"

#include "util/assert.h"
#include "util/kernel/fft/is_pow.h"
#include "util/kernel/fft/kernel_fft_lanes.h"
#include "util/kernel/fft/kernel_fft_routines.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace kv {

namespace {

// Every job gathers several rows (row passes) or several column pairs (column passes) into the
// scratch row of its worker, channels side by side, so that each butterfly runs over a vector of
// 16 or 20 floats (rows) or 32 or 40 floats (column pairs, whose gathers then read whole cache
// lines of every row). The grouping changes the memory traffic, never a result.
template <class P>
constexpr int64_t rows_per_job = P::channel_count == 5 ? 4 : 16 / P::channel_count;

template <class P>
constexpr int64_t pairs_per_job = P::channel_count == 5 ? 8 : 32 / P::channel_count;

template <class P>
inline __attribute__((always_inline)) void copy_pixel(float* __restrict dst, const float* __restrict src)
{
    // A fixed-size copy the compiler turns into a few moves (a loop may become a library call).
    __builtin_memcpy(dst, src, sizeof(P));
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

// Values x lanes of a job from which its butterflies check for abort after every stage: a stage of a
// smaller job takes well under a millisecond, one of a transform millions of values long far more.
constexpr int64_t checked_butterfly_size = int64_t{1} << 20;

// The butterflies of one job (fft_lanes_butterflies), with an abort check after each stage when the job
// is large.
void job_butterflies(float* buffer, int64_t n, int64_t lanes, int64_t sign,
                     const Render_Context& render_context)
{
    if (n * lanes < checked_butterfly_size) {
        fft_lanes_butterflies(buffer, n, lanes, sign);
        return;
    }
    for (int64_t half = 1; half < n; half *= 2) {
        fft_lanes_butterfly_stages(buffer, n, lanes, sign, half, 2 * half);
        render_context.check_abort();
    }
}

// Per-channel sums of the N samples of every row of the block, one per row into `row_sums` (added
// in row order once every row is done, so the total does not depend on which worker ran first).
template <class P>
void accumulate_rows(const Layer<P>& io, int64_t y0, int64_t rows, P* row_sums)
{
    const int64_t n = io.width() - 2;
    for (int64_t r = 0; r < rows; ++r) {
        const P* row = io.row(y0 + r);
        P s{};
        for (int64_t x = 0; x < n; ++x)
            for (int c = 0; c < P::channel_count; ++c)
                s.v[c] = s.v[c] + row[x].v[c];
        row_sums[y0 + r] = s;
    }
}

// Moves complex values between a block of rows (value k in pixels 2k and 2k + 1) and the scratch
// (value k of row r at slot k, lanes r C .. r C + C - 1), value by value across the rows so that
// every slot is written or read in one piece. Gathers can place value k at its bit-reversed slot.
template <class P>
void gather_rows(float* buffer, float* const* row, int64_t rows, int64_t count, int64_t lanes,
                 int64_t reverse_over)
{
    constexpr int64_t C = P::channel_count;
    const int64_t step = 2 * lanes;
    int64_t slot = 0;
    for (int64_t k = 0; k < count; ++k) {
        float* dst = buffer + (reverse_over > 0 ? slot : k) * step;
        for (int64_t r = 0; r < rows; ++r) {
            copy_pixel<P>(dst + r * C, row[r] + 2 * k * C);
            copy_pixel<P>(dst + lanes + r * C, row[r] + (2 * k + 1) * C);
        }
        if (reverse_over > 0) slot = fft_bit_reverse_next(slot, reverse_over);
    }
}

template <class P>
void scatter_rows(float* const* row, const float* buffer, int64_t rows, int64_t count, int64_t lanes)
{
    constexpr int64_t C = P::channel_count;
    const int64_t step = 2 * lanes;
    for (int64_t k = 0; k < count; ++k) {
        const float* src = buffer + k * step;
        for (int64_t r = 0; r < rows; ++r) {
            copy_pixel<P>(row[r] + 2 * k * C, src + r * C);
            copy_pixel<P>(row[r] + (2 * k + 1) * C, src + lanes + r * C);
        }
    }
}

// One job of a row pass: rows_per_job rows from y0 on (fewer in the last job) of n samples each,
// their lane geometry (half complex values per row, rows x channels lanes, step floats per value in
// the scratch) and their starts as float channels.
template <class P>
struct Row_Block {
    int64_t n;
    int64_t y0;
    int64_t rows;
    int64_t half;
    int64_t lanes;
    int64_t step;
    float* row[rows_per_job<P>];
};

template <class P>
Row_Block<P> row_block(const Iteration& iteration, const Layer<P>& io)
{
    Row_Block<P> b{};
    b.n = io.width() - 2;
    b.y0 = iteration.index * rows_per_job<P>;
    b.rows = std::min(rows_per_job<P>, io.height() - b.y0);
    b.half = b.n / 2;
    b.lanes = b.rows * P::channel_count;
    b.step = 2 * b.lanes;
    for (int64_t r = 0; r < b.rows; ++r)
        b.row[r] = fft_channels(io.row(b.y0 + r));
    return b;
}

// Forward real row transform of rows_per_job rows starting at row index * rows_per_job.
template <class P>
void forward_row_body(const Iteration& iteration, Render_Context render_context, Layer<P> io, bool accumulate,
                      P* row_sums, Array_2d<P> scratch)
{
    const auto [n, y0, rows, half, lanes, step, row] = row_block(iteration, io);
    if (accumulate) accumulate_rows(io, y0, rows, row_sums);
    if (n < 2) {
        for (int64_t r = 0; r < rows; ++r)
            fft_real_row_forward(io.row(y0 + r), n);
        render_context.check_abort();
        return;
    }
    float* buffer = worker_scratch(iteration, scratch);

    // Gather the samples as complex values, already in bit-reversed order.
    gather_rows<P>(buffer, row, rows, half, lanes, half);
    job_butterflies(buffer, half, lanes, 1, render_context);
    fft_lanes_real_split(buffer, n, lanes, 1);
    // The Nyquist term moves from the imaginary part of X_0 to its own pair.
    float* nyquist = buffer + half * step;
    for (int64_t e = 0; e < lanes; ++e) {
        nyquist[e] = buffer[lanes + e];
        nyquist[lanes + e] = 0.0f;
        buffer[lanes + e] = 0.0f;
    }
    scatter_rows<P>(row, buffer, rows, half + 1, lanes);
    render_context.check_abort();
}

// Inverse real row transform of rows_per_job rows, then the optional per-channel factors.
template <class P>
void reverse_row_body(const Iteration& iteration, Render_Context render_context, Layer<P> io, bool scale,
                      P factors, Array_2d<P> scratch)
{
    constexpr int64_t C = P::channel_count;
    const auto [n, y0, rows, half, lanes, step, row] = row_block(iteration, io);
    if (n < 2) {
        for (int64_t r = 0; r < rows; ++r) {
            P* single = io.row(y0 + r);
            fft_real_row_inverse(single, n);
            if (scale)
                for (int c = 0; c < C; ++c)
                    single[0].v[c] = single[0].v[c] * factors.v[c];
        }
        render_context.check_abort();
        return;
    }
    float* buffer = worker_scratch(iteration, scratch);

    gather_rows<P>(buffer, row, rows, half + 1, lanes, 0);
    // The real Nyquist term goes back into the imaginary part of X_0.
    for (int64_t e = 0; e < lanes; ++e)
        buffer[lanes + e] = buffer[half * step + e];
    fft_lanes_real_split(buffer, n, lanes, -1);
    if (half > 1) { // the complex transform of half values (fft_lanes_complex)
        fft_lanes_bit_reverse(buffer, half, lanes);
        job_butterflies(buffer, half, lanes, -1, render_context);
    }
    scatter_rows<P>(row, buffer, rows, half, lanes);
    if (scale)
        for (int64_t r = 0; r < rows; ++r)
            for (int64_t x = 0; x < n; ++x)
                for (int c = 0; c < C; ++c)
                    row[r][x * C + c] = row[r][x * C + c] * factors.v[c];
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
    job_butterflies(buffer, m, lanes, sign, render_context);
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
void forward_column_body(const Iteration& iteration, Render_Context render_context, Layer<P> io,
                         Array_2d<P> scratch)
{
    column_body(iteration, render_context, io, scratch, 1);
}

template <class P>
void inverse_column_body(const Iteration& iteration, Render_Context render_context, Layer<P> io,
                         Array_2d<P> scratch)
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
    // The condition texts are part of the failure report: keep their spelling.
    // clang-format off
    ASSERT(is_pow (in.image.io.width() - 2));
    ASSERT(is_pow (in.image.io.height()));
    // clang-format on
    out.sum = P{};
    const Layer<P> io = in.image.io;
    const std::shared_ptr<Mapped_Memory_2d> memory = create_scratch(render_context, io);
    const Array_2d<P> scratch = scratch_view<P>(*memory);
    std::vector<P> row_sums(in.accumulate ? static_cast<std::size_t>(io.height()) : 0);
    launch_cpu_kernel(jobs(io.height(), rows_per_job<P>), &forward_row_body<P>, render_context, io,
                      in.accumulate, row_sums.data(), scratch);
    for (const P& r : row_sums) {
        for (int c = 0; c < P::channel_count; ++c)
            out.sum.v[c] = out.sum.v[c] + r.v[c];
    }
    launch_cpu_kernel(jobs(io.width() / 2, pairs_per_job<P>), &forward_column_body<P>, render_context, io,
                      scratch);
}

template <class P>
void Kernel_FFT_Reverse<Layer<P>, Cpu_Pixel>::execute(Render_Context render_context)
{
    // The condition texts are part of the failure report: keep their spelling.
    // clang-format off
    ASSERT(is_pow (in.image.io.width() - 2));
    ASSERT(is_pow (in.image.io.height()));
    // clang-format on
    const Layer<P> io = in.image.io;
    const std::shared_ptr<Mapped_Memory_2d> memory = create_scratch(render_context, io);
    const Array_2d<P> scratch = scratch_view<P>(*memory);
    launch_cpu_kernel(jobs(io.width() / 2, pairs_per_job<P>), &inverse_column_body<P>, render_context, io,
                      scratch);
    launch_cpu_kernel(jobs(io.height(), rows_per_job<P>), &reverse_row_body<P>, render_context, io, in.scale,
                      in.factors, scratch);
}

template class Kernel_FFT_Forward<Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
template class Kernel_FFT_Forward<Layer<Pixel_Rgbaw_F32>, Cpu_Pixel>;
template class Kernel_FFT_Forward<Layer<Pixel_Gray_F32>, Cpu_Pixel>;
template class Kernel_FFT_Reverse<Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
template class Kernel_FFT_Reverse<Layer<Pixel_Rgbaw_F32>, Cpu_Pixel>;
template class Kernel_FFT_Reverse<Layer<Pixel_Gray_F32>, Cpu_Pixel>;

} // namespace kv
