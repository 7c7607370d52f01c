#include "util/kernel/fft/kernel_fft_lanes.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <utility>

#if KV_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

// The hot loops are built for several instruction sets and the best one the processor supports is
// picked at the first transform (tests and benchmarks may pick another). Results do not depend on the
// choice: the build never contracts a multiply and an add, and every vector lane performs the same
// IEEE single-precision operations as the scalar code.
#if defined(__x86_64__) && defined(__GNUC__)
#define KV_FFT_X86_PATHS 1
#else
#define KV_FFT_X86_PATHS 0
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

// Eight (or four) lanes at a time as a plain vector of floats: every operation is the lane-wise IEEE
// single-precision one, so results match the scalar loop bit for bit. The helpers taking and
// returning vectors are always inlined into this file's functions, so no vector crosses a call
// boundary and the warning about the vector calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float v8f __attribute__((vector_size(32)));
typedef float v4f __attribute__((vector_size(16)));

inline __attribute__((always_inline)) v8f load8(const float* p)
{
    v8f v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

inline __attribute__((always_inline)) void store8(float* p, v8f v)
{
    __builtin_memcpy(p, &v, sizeof v);
}

inline __attribute__((always_inline)) v8f splat8(float x)
{
    return v8f{x, x, x, x, x, x, x, x};
}

// The radix-2 butterfly between value a and value b (b weighted by w) for every lane.
inline __attribute__((always_inline)) void butterfly(float* __restrict a, float* __restrict b, float wr,
                                                     float wi, int64_t lanes)
{
    float* __restrict ai = a + lanes;
    float* __restrict bi = b + lanes;
    int64_t e = 0;
    const v8f wr8 = splat8(wr);
    const v8f wi8 = splat8(wi);
    for (; e + 8 <= lanes; e += 8) {
        const v8f br = load8(b + e);
        const v8f bim = load8(bi + e);
        const v8f ar = load8(a + e);
        const v8f aim = load8(ai + e);
        const v8f tr = wr8 * br - wi8 * bim;
        const v8f ti = wr8 * bim + wi8 * br;
        store8(b + e, ar - tr);
        store8(bi + e, aim - ti);
        store8(a + e, ar + tr);
        store8(ai + e, aim + ti);
    }
    if (e + 4 <= lanes) {
        v4f br, bim, ar, aim;
        __builtin_memcpy(&br, b + e, sizeof br);
        __builtin_memcpy(&bim, bi + e, sizeof bim);
        __builtin_memcpy(&ar, a + e, sizeof ar);
        __builtin_memcpy(&aim, ai + e, sizeof aim);
        const v4f wr4 = {wr, wr, wr, wr};
        const v4f wi4 = {wi, wi, wi, wi};
        const v4f tr = wr4 * br - wi4 * bim;
        const v4f ti = wr4 * bim + wi4 * br;
        const v4f b_re = ar - tr, b_im = aim - ti, a_re = ar + tr, a_im = aim + ti;
        __builtin_memcpy(b + e, &b_re, sizeof b_re);
        __builtin_memcpy(bi + e, &b_im, sizeof b_im);
        __builtin_memcpy(a + e, &a_re, sizeof a_re);
        __builtin_memcpy(ai + e, &a_im, sizeof a_im);
        e += 4;
    }
    for (; e < lanes; ++e) {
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

// One lane-group of the split step (see fft_lanes_real_split); V is float or v8f.
template <class V>
inline __attribute__((always_inline)) void split_pair(V d1, V d2, V d3, V d4, V wr, V wi, V c2, V minus_c2,
                                                      V half, V& o1, V& o2, V& o3, V& o4)
{
    const V h1r = half * (d1 + d3);
    const V h1i = half * (d2 - d4);
    const V h2r = minus_c2 * (d2 + d4);
    const V h2i = c2 * (d1 - d3);
    o1 = (h1r + wr * h2r) - wi * h2i;
    o2 = wi * h2r + (wr * h2i + h1i);
    o3 = wi * h2i + (h1r - wr * h2r);
    o4 = wi * h2r + (wr * h2i - h1i);
}

} // namespace

const float* fft_twiddles(int64_t half, int64_t sign)
{
    Twiddle_Cache& cache = twiddle_cache();
    const int direction = sign < 0 ? 1 : 0;
    const int level = level_of(half);
    std::atomic<const float*>& slot = cache.tables[direction][level];
    const float* table = slot.load(std::memory_order_acquire);
    if (table != nullptr) return table;
    std::lock_guard<std::mutex> lock(cache.mutex);
    table = slot.load(std::memory_order_relaxed);
    if (table == nullptr) {
        table = build_twiddles(int64_t{1} << level, direction == 0 ? 1 : -1);
#if KV_ADDRESS_SANITIZER
        // Kept on purpose; once a host unloads the library nothing points at it any more, which the
        // leak checker would report.
        __lsan_ignore_object(table);
#endif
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

namespace {

// The stages whose butterflies span 2 * half values for half in [first_half, end_half).
inline __attribute__((always_inline)) void butterflies_body(float* data, int64_t n, int64_t lanes,
                                                            int64_t sign, int64_t first_half,
                                                            int64_t end_half)
{
    const int64_t step = 2 * lanes;
    for (int64_t half = first_half; half < n && half < end_half; half *= 2) {
        const float* tw = fft_twiddles(half, sign);
        for (int64_t block = 0; block < n; block += 2 * half) {
            float* a = data + block * step;
            for (int64_t j = 0; j < half; ++j, a += step)
                butterfly(a, a + half * step, tw[2 * j], tw[2 * j + 1], lanes);
        }
    }
}

inline __attribute__((always_inline)) void real_split_body(float* data, int64_t n, int64_t lanes,
                                                           int64_t sign)
{
    if (n < 2) return;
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
            int64_t e = 0;
            for (; e + 8 <= lanes; e += 8) {
                v8f o1, o2, o3, o4;
                split_pair<v8f>(load8(p + e), load8(pi + e), load8(q + e), load8(qi + e), splat8(wr),
                                splat8(wi), splat8(c2), splat8(minus_c2), splat8(0.5f), o1, o2, o3, o4);
                store8(p + e, o1);
                store8(pi + e, o2);
                store8(q + e, o3);
                store8(qi + e, o4);
            }
            for (; e < lanes; ++e)
                split_pair<float>(p[e], pi[e], q[e], qi[e], wr, wi, c2, minus_c2, 0.5f, p[e], pi[e], q[e],
                                  qi[e]);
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

// One copy of the two hot loops per instruction set: the same source, compiled for each.
void butterflies_plain(float* data, int64_t n, int64_t lanes, int64_t sign, int64_t first_half,
                       int64_t end_half)
{
    butterflies_body(data, n, lanes, sign, first_half, end_half);
}

void real_split_plain(float* data, int64_t n, int64_t lanes, int64_t sign)
{
    real_split_body(data, n, lanes, sign);
}

#if KV_FFT_X86_PATHS
__attribute__((target("avx2"))) void butterflies_avx2(float* data, int64_t n, int64_t lanes, int64_t sign,
                                                      int64_t first_half, int64_t end_half)
{
    butterflies_body(data, n, lanes, sign, first_half, end_half);
}

__attribute__((target("avx2"))) void real_split_avx2(float* data, int64_t n, int64_t lanes, int64_t sign)
{
    real_split_body(data, n, lanes, sign);
}

__attribute__((target("avx512f"))) void butterflies_avx512(float* data, int64_t n, int64_t lanes,
                                                           int64_t sign, int64_t first_half, int64_t end_half)
{
    butterflies_body(data, n, lanes, sign, first_half, end_half);
}

__attribute__((target("avx512f"))) void real_split_avx512(float* data, int64_t n, int64_t lanes, int64_t sign)
{
    real_split_body(data, n, lanes, sign);
}
#endif

using Lanes_Function = void (*)(float*, int64_t, int64_t, int64_t);
using Stages_Function = void (*)(float*, int64_t, int64_t, int64_t, int64_t, int64_t);

struct Code_Path_Functions {
    Fft_Code_Path path;
    Stages_Function butterflies;
    Lanes_Function real_split;
};

constexpr Code_Path_Functions code_paths[] = {
    {Fft_Code_Path::plain, butterflies_plain, real_split_plain},
#if KV_FFT_X86_PATHS
    {Fft_Code_Path::avx2, butterflies_avx2, real_split_avx2},
    {Fft_Code_Path::avx512, butterflies_avx512, real_split_avx512},
#endif
};

const Code_Path_Functions* functions_of(Fft_Code_Path path)
{
    for (const Code_Path_Functions& f : code_paths) {
        if (f.path == path) return &f;
    }
    return nullptr;
}

// The path in use: the best one the processor runs until another is selected.
std::atomic<const Code_Path_Functions*>& current_path()
{
    static std::atomic<const Code_Path_Functions*> current{[] {
        const Code_Path_Functions* best = &code_paths[0];
        for (const Code_Path_Functions& f : code_paths) {
            if (processor_runs(f.path)) best = &f;
        }
        return best;
    }()};
    return current;
}

const Code_Path_Functions& in_use()
{
    return *current_path().load(std::memory_order_relaxed);
}

} // namespace

void fft_lanes_butterflies(float* data, int64_t n, int64_t lanes, int64_t sign)
{
    in_use().butterflies(data, n, lanes, sign, 1, n);
}

void fft_lanes_butterfly_stages(float* data, int64_t n, int64_t lanes, int64_t sign, int64_t first_half,
                                int64_t end_half)
{
    in_use().butterflies(data, n, lanes, sign, first_half, end_half);
}

void fft_lanes_complex(float* data, int64_t n, int64_t lanes, int64_t sign)
{
    if (n <= 1) return;
    fft_lanes_bit_reverse(data, n, lanes);
    fft_lanes_butterflies(data, n, lanes, sign);
}

void fft_lanes_real_split(float* data, int64_t n, int64_t lanes, int64_t sign)
{
    in_use().real_split(data, n, lanes, sign);
}

std::vector<Fft_Code_Path> fft_supported_code_paths()
{
    std::vector<Fft_Code_Path> paths;
    for (const Code_Path_Functions& f : code_paths) {
        if (processor_runs(f.path)) paths.push_back(f.path);
    }
    return paths;
}

Fft_Code_Path fft_code_path()
{
    return in_use().path;
}

bool fft_select_code_path(Fft_Code_Path path)
{
    const Code_Path_Functions* f = functions_of(path);
    if (f == nullptr || !processor_runs(path)) return false;
    current_path().store(f, std::memory_order_relaxed);
    return true;
}

const char* fft_code_path_name(Fft_Code_Path path)
{
    return code_path_name(path);
}

} // namespace kv
