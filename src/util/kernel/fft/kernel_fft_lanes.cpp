#include "util/kernel/fft/kernel_fft_lanes.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <utility>

// The hot loops are built for several instruction sets and the best one is picked at load time.
// Results do not depend on the choice: the build never contracts a multiply and an add, and every
// vector lane performs the same IEEE single-precision operations as the scalar code.
#if defined(__x86_64__) && defined(__ELF__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define KV_FFT_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#endif
#endif
#ifndef KV_FFT_CLONES
#define KV_FFT_CLONES
#endif

namespace kv {

namespace {

constexpr double two_pi = 6.283185307179586;
constexpr int max_levels = 62;

// One table per stage size and direction. Tables are never freed: a pool thread may still read them
// while the library unloads, and their total size is bounded by twice the largest transform.
struct Twiddle_Cache {
    std::mutex mutex;
    std::atomic<const float*> tables[2][max_levels] = {};
};

Twiddle_Cache& twiddle_cache()
{
    static Twiddle_Cache cache;
    return cache;
}

int level_of(int64_t half)
{
    int level = 0;
    while ((int64_t{1} << level) < half)
        ++level;
    return level;
}

const float* build_twiddles(int64_t half, int64_t sign)
{
    float* table = new float[static_cast<size_t>(2 * half)];
    const int64_t mmax = 2 * half; // the stage's span counted in pixels
    const double theta = (two_pi / static_cast<double>(mmax)) * static_cast<double>(sign);
    const double wtemp = std::sin(0.5 * theta);
    const double wpr = wtemp * (wtemp * -2.0);
    const double wpi = std::sin(theta);
    double wr = 1.0;
    double wi = 0.0;
    for (int64_t j = 0; j < half; ++j) {
        table[2 * j] = static_cast<float>(wr);
        table[2 * j + 1] = static_cast<float>(wi);
        const double next_wr = wr + (wr * wpr - wi * wpi);
        const double next_wi = wi + (wi * wpr + wr * wpi);
        wr = next_wr;
        wi = next_wi;
    }
    return table;
}

inline __attribute__((always_inline)) void butterfly(float* __restrict a, float* __restrict b, float wr, float wi,
                                                     int64_t lanes)
{
    float* __restrict ai = a + lanes;
    float* __restrict bi = b + lanes;
    for (int64_t e = 0; e < lanes; ++e) {
        const float br = b[e];
        const float bim = bi[e];
        const float ar = a[e];
        const float aim = ai[e];
        const float tr = wr * br - wi * bim;
        const float ti = wr * bim + wi * br;
        b[e] = ar - tr;
        bi[e] = aim - ti;
        a[e] = ar + tr;
        ai[e] = aim + ti;
    }
}

} // namespace

const float* fft_twiddles(int64_t half, int64_t sign)
{
    Twiddle_Cache& cache = twiddle_cache();
    const int direction = sign < 0 ? 1 : 0;
    const int level = level_of(half);
    std::atomic<const float*>& slot = cache.tables[direction][level];
    const float* table = slot.load(std::memory_order_acquire);
    if (table != nullptr)
        return table;
    std::lock_guard<std::mutex> lock(cache.mutex);
    table = slot.load(std::memory_order_relaxed);
    if (table == nullptr) {
        table = build_twiddles(int64_t{1} << level, direction == 0 ? 1 : -1);
        slot.store(table, std::memory_order_release);
    }
    return table;
}

void fft_lanes_bit_reverse(float* data, int64_t n, int64_t lanes)
{
    const int64_t step = 2 * lanes;
    int64_t r = 0;
    for (int64_t k = 0; k < n; ++k) {
        if (r > k) {
            float* a = data + k * step;
            float* b = data + r * step;
            for (int64_t e = 0; e < step; ++e)
                std::swap(a[e], b[e]);
        }
        r = fft_bit_reverse_next(r, n);
    }
}

KV_FFT_CLONES void fft_lanes_butterflies(float* data, int64_t n, int64_t lanes, int64_t sign)
{
    const int64_t step = 2 * lanes;
    for (int64_t half = 1; half < n; half *= 2) {
        const float* tw = fft_twiddles(half, sign);
        for (int64_t block = 0; block < n; block += 2 * half) {
            float* a = data + block * step;
            for (int64_t j = 0; j < half; ++j, a += step)
                butterfly(a, a + half * step, tw[2 * j], tw[2 * j + 1], lanes);
        }
    }
}

void fft_lanes_complex(float* data, int64_t n, int64_t lanes, int64_t sign)
{
    if (n <= 1)
        return;
    fft_lanes_bit_reverse(data, n, lanes);
    fft_lanes_butterflies(data, n, lanes, sign);
}

KV_FFT_CLONES void fft_lanes_real_split(float* data, int64_t n, int64_t lanes, int64_t sign)
{
    if (n < 2)
        return;
    const int64_t step = 2 * lanes;
    if (n >= 8) {
        // The split's twiddles are those of the butterfly stage of half size n / 2: the same angle
        // pi / (n / 2) and the same recurrence, starting one step after (1, 0).
        const float* tw = fft_twiddles(n / 2, sign);
        const float c2 = static_cast<float>(static_cast<double>(-sign) * 0.5);
        const float minus_c2 = -c2;
        for (int64_t k = 1; k < n / 4; ++k) {
            float* __restrict p = data + k * step;
            float* __restrict q = data + (n / 2 - k) * step;
            float* __restrict pi = p + lanes;
            float* __restrict qi = q + lanes;
            const float wr = tw[2 * k];
            const float wi = tw[2 * k + 1];
            for (int64_t e = 0; e < lanes; ++e) {
                const float d1 = p[e];
                const float d2 = pi[e];
                const float d3 = q[e];
                const float d4 = qi[e];
                const float h1r = 0.5f * (d1 + d3);
                const float h1i = 0.5f * (d2 - d4);
                const float h2r = minus_c2 * (d2 + d4);
                const float h2i = c2 * (d1 - d3);
                p[e] = (h1r + wr * h2r) - wi * h2i;
                pi[e] = wi * h2r + (wr * h2i + h1i);
                q[e] = wi * h2i + (h1r - wr * h2r);
                qi[e] = wi * h2r + (wr * h2i - h1i);
            }
        }
    }
    float* re = data;
    float* im = data + lanes;
    for (int64_t e = 0; e < lanes; ++e) {
        const float a = re[e];
        const float b = im[e];
        re[e] = a + b;
        im[e] = a - b;
    }
    if (sign == -1) {
        for (int64_t e = 0; e < lanes; ++e) {
            re[e] = 0.5f * re[e];
            im[e] = 0.5f * im[e];
        }
    }
}

} // namespace kv
