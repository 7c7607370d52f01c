#include "util/kernel/rec709.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <limits>

#include "util/kernel/double_double.h"

// The power x^y (x a float, y one of the two curve exponents) in double precision:
//   x = 2^e m, m in [1, 2); m c_i = 1 + z exactly, with c_i ~ 1 / m from a 16-entry table (29-bit
//   values, so the product is exact) and |z| <= 2^-5;
//   y log2 x = e y + y log2(1 / c_i) + y log2(1 + z): the first term exact, the table term held to
//   about 2^-106, log(1 + z) a degree-9 series;
//   2^t = 2^k 2^(j / 16) 2^r with |r| <= 1/32: 2^(j / 16) from a table, 2^r a degree-6 series.
// The relative error of the double result stays below 2^-50 for every positive normal float x
// (checked over all of them against an independent long double power). A result is rounded to
// float directly unless its bits below float precision lie within 512 units of the double's last
// place (2^-44 relative) of half-way between two floats; then the exact double-double power decides.
// Every step is one IEEE double operation, the same in every lane of every code path, so all paths
// give the same bits. The 16-entry tables fit two AVX-512 registers, so a look-up is one permute.
// Vector paths need the GNU vector extensions (GCC and Clang); the x86 ones also GCC's target pragmas.
#if defined(__GNUC__)
#define KV_REC709_GENERIC_LANES 1
#else
#define KV_REC709_GENERIC_LANES 0
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KV_REC709_X86_PATHS 1
#else
#define KV_REC709_X86_PATHS 0
#endif

#if KV_REC709_GENERIC_LANES
// Helpers taking and returning vectors are always inlined, so no vector crosses a call boundary and
// the warning about the vector calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace kv {

namespace {

constexpr int table_size = 16;
constexpr int table_bits = 4;
using Table = std::array<double, table_size>;

struct Power_Tables {
    Table inverse{}; // c_i
    Table log_hi{};  // log2(1 / c_i) = hi + lo
    Table log_lo{};
    Table exp_hi{}; // 2^(j / 16) = hi + lo
    Table exp_lo{};
};

constexpr Power_Tables make_power_tables()
{
    Power_Tables t;
    for (int i = 0; i < table_size; ++i) {
        const double middle = 1.0 + (i + 0.5) / table_size;
        const double c = dd::round_to_integer(0x1p28 / middle) * 0x1p-28;
        t.inverse[i] = c;
        const dd::Double_Double l = dd::negate(dd::divide(dd::log(c), dd::ln2));
        t.log_hi[i] = l.hi;
        t.log_lo[i] = l.lo;
        const dd::Double_Double v = dd::exp(dd::multiply(dd::ln2, static_cast<double>(i) / table_size));
        t.exp_hi[i] = v.hi;
        t.exp_lo[i] = v.lo;
    }
    return t;
}

constexpr Power_Tables tables = make_power_tables();

struct Exponent {
    float y;
    double y_over_ln2; // y / ln 2 rounded to double
};

constexpr Exponent make_exponent(float y)
{
    return {y, dd::divide(dd::Double_Double{y, 0.0}, dd::ln2).hi};
}

constexpr Exponent linear_exponent = make_exponent(rec709_linear_exponent);
constexpr Exponent encode_exponent = make_exponent(rec709_encode_exponent);

constexpr double shifter = 0x1.8p52;
constexpr std::uint64_t shifter_bits = 0x4338000000000000ull;
static_assert(std::bit_cast<std::uint64_t>(shifter) == shifter_bits);
// How close (in units of the double's last place) to half-way between two floats a result may lie
// before the exact path decides.
constexpr std::uint32_t doubtful_units = 512;

// Scalar and vector lanes share one body; these say how each kind loads, converts and looks up.
struct Scalar_Lanes {
    using F = float;
    using D = double;
    using U32 = std::uint32_t;
    using I32 = std::int32_t;
    using U64 = std::uint64_t;
    using I64 = std::int64_t;
    static U32 bits(F x) { return std::bit_cast<U32>(x); }
    static F float_of(U32 b) { return std::bit_cast<F>(b); }
    static U64 bits(D x) { return std::bit_cast<U64>(x); }
    static D double_of(U64 b) { return std::bit_cast<D>(b); }
    static D widen(F x) { return static_cast<D>(x); }
    static D widen(I32 x) { return static_cast<D>(x); }
    static I32 as_signed(U32 x) { return static_cast<I32>(x); }
    static U64 widen_index(U32 i) { return i; }
    static D look_up(const Table& t, U64 i) { return t[i]; }
};

#define KV_REC709_VECTOR_LANES 0
namespace lanes_plain {
#include "util/kernel/rec709_lanes.h"
} // namespace lanes_plain

// Whether `result` (the fast power of x) cannot be rounded to float with certainty: x is not a
// positive normal float, the result is below the normal floats (or negative), or its bits below
// float precision lie within `doubtful_units` of half-way. Taken apart in 32-bit halves, as the
// vector lanes do it.
constexpr std::int32_t smallest_normal_high = (1023 - 126) << 20; // high half of 2^-126
constexpr std::uint32_t below_float_mask = 0x1fffffff;
constexpr std::uint32_t doubtful_from = 0x10000000 - doubtful_units;

inline bool doubtful(float x, double result)
{
    const bool normal_x = x >= std::numeric_limits<float>::min() && x <= std::numeric_limits<float>::max();
    const auto bits = std::bit_cast<std::uint64_t>(result);
    const auto high = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32));
    const auto below_float = static_cast<std::uint32_t>(bits) & below_float_mask;
    const bool normal_result = high >= smallest_normal_high;
    const bool near_half = below_float - doubtful_from <= 2 * doubtful_units;
    return !normal_x || !normal_result || near_half;
}

inline float power(float x, const Exponent& c)
{
    const double result = lanes_plain::fast_power<Scalar_Lanes>(x, c);
    if (doubtful(x, result)) return dd::power(x, c.y);
    return static_cast<float>(result);
}

inline float to_linear(float v)
{
    if (v <= 0.081f) return v / 4.5f;
    return power((v + 0.099f) / 1.099f, linear_exponent);
}

inline float from_linear(float v)
{
    if (v < 0.018f) return 4.5f * v;
    return 1.099f * power(v, encode_exponent) - 0.099f;
}

void to_linear_scalar(float* values, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        values[i] = to_linear(values[i]);
}

void from_linear_scalar(float* values, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        values[i] = from_linear(values[i]);
}

#if KV_REC709_GENERIC_LANES
// The plain path in vectors of the compiler's own (8 lanes, no instruction set named): the
// compiler maps them on whatever the build's target has (SSE2 on any x86-64, NEON on arm64), about
// twice as fast as one value at a time.
#undef KV_REC709_VECTOR_LANES
#define KV_REC709_VECTOR_LANES 1
namespace lanes_generic {
#include "util/kernel/rec709_lanes.h"
} // namespace lanes_generic

void to_linear_plain_loop(float* values, std::size_t n)
{
    lanes_generic::curve_body<lanes_generic::Vector_Lanes<8, false>, lanes_generic::To_Linear>(
        values, n, to_linear_scalar);
}

void from_linear_plain_loop(float* values, std::size_t n)
{
    lanes_generic::curve_body<lanes_generic::Vector_Lanes<8, false>, lanes_generic::From_Linear>(
        values, n, from_linear_scalar);
}
#else
void to_linear_plain_loop(float* values, std::size_t n)
{
    to_linear_scalar(values, n);
}

void from_linear_plain_loop(float* values, std::size_t n)
{
    from_linear_scalar(values, n);
}
#endif

#if KV_REC709_X86_PATHS
#undef KV_REC709_VECTOR_LANES
#define KV_REC709_VECTOR_LANES 1
#pragma GCC push_options
#pragma GCC target("avx2")
namespace lanes_avx2 {
#include "util/kernel/rec709_lanes.h"
} // namespace lanes_avx2

void to_linear_avx2(float* values, std::size_t n)
{
    lanes_avx2::curve_body<lanes_avx2::Vector_Lanes<8, false>, lanes_avx2::To_Linear>(values, n,
                                                                                      to_linear_scalar);
}

void from_linear_avx2(float* values, std::size_t n)
{
    lanes_avx2::curve_body<lanes_avx2::Vector_Lanes<8, false>, lanes_avx2::From_Linear>(values, n,
                                                                                        from_linear_scalar);
}
#pragma GCC pop_options

// Every processor with AVX-512 since the first desktop and server ones also has these subsets (mask
// registers to vectors, 256-bit forms); the path is used only where all are present.
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512vl,avx512bw")
namespace lanes_avx512 {
#include "util/kernel/rec709_lanes.h"
} // namespace lanes_avx512

void to_linear_avx512(float* values, std::size_t n)
{
    lanes_avx512::curve_body<lanes_avx512::Vector_Lanes<16, true>, lanes_avx512::To_Linear>(values, n,
                                                                                            to_linear_scalar);
}

void from_linear_avx512(float* values, std::size_t n)
{
    lanes_avx512::curve_body<lanes_avx512::Vector_Lanes<16, true>, lanes_avx512::From_Linear>(
        values, n, from_linear_scalar);
}
#pragma GCC pop_options
#endif

using Curve_Function = void (*)(float*, std::size_t);

struct Code_Path_Functions {
    Code_Path path;
    Curve_Function to_linear;
    Curve_Function from_linear;
};

constexpr Code_Path_Functions code_paths[] = {
    {Code_Path::plain, to_linear_plain_loop, from_linear_plain_loop},
#if KV_REC709_X86_PATHS
    {Code_Path::avx2, to_linear_avx2, from_linear_avx2},
    {Code_Path::avx512, to_linear_avx512, from_linear_avx512},
#endif
};

const Code_Path_Functions* functions_of(Code_Path path)
{
    for (const Code_Path_Functions& f : code_paths) {
        if (f.path == path) return processor_runs(path) ? &f : nullptr;
    }
    return nullptr;
}

const Code_Path_Functions& best_path()
{
    static const Code_Path_Functions* const best = [] {
        const Code_Path_Functions* found = &code_paths[0];
        for (const Code_Path_Functions& f : code_paths) {
            if (processor_runs(f.path)) found = &f;
        }
        return found;
    }();
    return *best;
}

} // namespace

float rec709_to_linear(float v)
{
    return to_linear(v);
}

float rec709_from_linear(float v)
{
    return from_linear(v);
}

void rec709_to_linear(float* values, std::size_t n)
{
    best_path().to_linear(values, n);
}

void rec709_from_linear(float* values, std::size_t n)
{
    best_path().from_linear(values, n);
}

bool rec709_to_linear(Code_Path path, float* values, std::size_t n)
{
    const Code_Path_Functions* f = functions_of(path);
    if (f == nullptr) return false;
    f->to_linear(values, n);
    return true;
}

bool rec709_from_linear(Code_Path path, float* values, std::size_t n)
{
    const Code_Path_Functions* f = functions_of(path);
    if (f == nullptr) return false;
    f->from_linear(values, n);
    return true;
}

float rec709_exact_power(float x, float y)
{
    return dd::power(x, y);
}

} // namespace kv
