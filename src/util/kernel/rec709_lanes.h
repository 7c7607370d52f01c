// The power and curve loops, written once for every kind of lane and included by rec709.cpp once
// per instruction set, each time inside its own namespace and under that instruction set's target
// pragma: GCC lowers a vector operation for the target of the function that contains it, so the
// helpers must be defined under the same target as the loops that inline them. No include guard on
// purpose; it includes nothing itself.

// The power of a positive normal float x before rounding to float. Other x give garbage (never a
// trap), which the callers send to the exact path.
template <class L>
inline __attribute__((always_inline)) typename L::D fast_power(typename L::F x, const Exponent& c)
{
    using D = typename L::D;
    using U32 = typename L::U32;
    using U64 = typename L::U64;
    const U32 ix = L::bits(x);
    const D e = L::widen(L::as_signed(ix >> 23) - 127);
    const U64 i = L::widen_index((ix >> (23 - table_bits)) & std::uint32_t{table_size - 1});
    const D m = L::widen(L::float_of((ix & std::uint32_t{0x007fffff}) | std::uint32_t{0x3f800000}));
    const D z = m * L::look_up(tables.inverse, i) - 1.0;
    const D z2 = z * z;
    const D log_1pz =
        z +
        z2 * (-1.0 / 2 +
              z * (1.0 / 3 +
                   z * (-1.0 / 4 +
                        z * (1.0 / 5 + z * (-1.0 / 6 + z * (1.0 / 7 + z * (-1.0 / 8 + z * (1.0 / 9))))))));
    const double y = c.y;
    const D a = e * y;
    const D b = y * L::look_up(tables.log_hi, i);
    const D small = c.y_over_ln2 * log_1pz + y * L::look_up(tables.log_lo, i);
    // t = a + b + small = K / 16 + r with K an integer and |r| <= 1/32.
    const D shifted = ((a + b) + small) * double(table_size) + shifter;
    const D k16 = shifted - shifter;
    const U64 k_bits = L::bits(shifted) - shifter_bits;
    const D r = ((a - k16 * (1.0 / table_size)) + b) + small;
    const D w = r * dd::ln2.hi;
    const D q =
        w * (1.0 + w * (1.0 / 2 + w * (1.0 / 6 + w * (1.0 / 24 + w * (1.0 / 120 + w * (1.0 / 720))))));
    const U64 j = k_bits & std::uint64_t{table_size - 1};
    const D th = L::look_up(tables.exp_hi, j);
    const D result = th + (th * q + L::look_up(tables.exp_lo, j));
    // 2^k with k = K >> 4 (K >= -1023 * 16 for every x this is used for), by unsigned shifts only.
    const U64 scale_bits = ((k_bits + std::uint64_t{1023 * table_size}) >> table_bits) << 52;
    return result * L::double_of(scale_bits);
}

// The vector lanes: only where KV_REC709_VECTOR_LANES is 1 (x86-64 paths).
#if KV_REC709_VECTOR_LANES
// N lanes as plain vectors of floats and doubles: each operation is the lane-wise IEEE one, so every
// lane computes what the scalar code computes. N = 16 on AVX-512 keeps two independent chains of
// 512-bit operations in flight (one alone waits on its own latency).
template <class T, int N>
struct Vector_Of {
    typedef T type __attribute__((vector_size(N * sizeof(T))));
};

// `Permute`: look up the 16-entry tables by two-register permutes (AVX-512) rather than lane by lane.
template <int N, bool Permute>
struct Vector_Lanes {
    using F = typename Vector_Of<float, N>::type;
    using D = typename Vector_Of<double, N>::type;
    using U32 = typename Vector_Of<std::uint32_t, N>::type;
    using I32 = typename Vector_Of<std::int32_t, N>::type;
    using U64 = typename Vector_Of<std::uint64_t, N>::type;
    using I64 = typename Vector_Of<std::int64_t, N>::type;
    using D8 = typename Vector_Of<double, 8>::type;
    using I64_8 = typename Vector_Of<std::int64_t, 8>::type;
    static inline __attribute__((always_inline)) U32 bits(F x) { return reinterpret_cast<U32>(x); }
    static inline __attribute__((always_inline)) F float_of(U32 b) { return reinterpret_cast<F>(b); }
    static inline __attribute__((always_inline)) U64 bits(D x) { return reinterpret_cast<U64>(x); }
    static inline __attribute__((always_inline)) D double_of(U64 b) { return reinterpret_cast<D>(b); }
    static inline __attribute__((always_inline)) D widen(F x) { return __builtin_convertvector(x, D); }
    static inline __attribute__((always_inline)) D widen(I32 x) { return __builtin_convertvector(x, D); }
    static inline __attribute__((always_inline)) I32 as_signed(U32 x) { return reinterpret_cast<I32>(x); }
    static inline __attribute__((always_inline)) U64 widen_index(U32 i)
    {
        return __builtin_convertvector(i, U64);
    }
    static inline __attribute__((always_inline)) D look_up(const Table& t, U64 i)
    {
        D out;
        if constexpr (Permute) {
#if defined(__clang__)
            static_assert(!Permute, "the permute look-up is built with GCC only");
#else
            D8 low;
            D8 high;
            __builtin_memcpy(&low, t.data(), sizeof low);
            __builtin_memcpy(&high, t.data() + 8, sizeof high);
            for (int part = 0; part < N / 8; ++part) {
                I64_8 index;
                __builtin_memcpy(&index, reinterpret_cast<const char*>(&i) + part * sizeof index,
                                 sizeof index);
                const D8 found = __builtin_shuffle(low, high, index);
                __builtin_memcpy(reinterpret_cast<char*>(&out) + part * sizeof found, &found, sizeof found);
            }
#endif
        } else {
            for (int l = 0; l < N; ++l)
                out[l] = t[i[l]];
        }
        return out;
    }
};

// The lanes (as -1 / 0) whose result the exact path must give: those of the power branch that
// `doubtful` picks. Every comparison is on 32-bit lanes, which both instruction sets compare natively.
template <class L>
inline __attribute__((always_inline)) typename L::I32 doubtful_lanes(typename L::F x, typename L::D result,
                                                                     typename L::I32 power_branch)
{
    using I32 = typename L::I32;
    using U32 = typename L::U32;
    const I32 normal_x = (x >= std::numeric_limits<float>::min()) & (x <= std::numeric_limits<float>::max());
    const typename L::U64 bits = L::bits(result);
    const I32 high = reinterpret_cast<I32>(__builtin_convertvector(bits >> 32, U32));
    const U32 below_float = __builtin_convertvector(bits, U32) & below_float_mask;
    const I32 normal_result = high >= smallest_normal_high;
    const I32 near_half = below_float - doubtful_from <= 2 * doubtful_units;
    return power_branch & ~(normal_x & normal_result & ~near_half);
}

template <class I32>
inline __attribute__((always_inline)) bool any(I32 mask)
{
    std::uint64_t w[sizeof mask / 8];
    __builtin_memcpy(w, &mask, sizeof w);
    std::uint64_t folded = 0;
    for (std::uint64_t v : w)
        folded |= v;
    return folded != 0;
}

// The two directions of the curve for the vector loop, as rec709.cpp's `to_linear` / `from_linear`
// write them for one value: the lanes on the power branch, the linear branch, the power's base and
// exponent, and what becomes of the power.
struct To_Linear {
    template <class F>
    static inline __attribute__((always_inline)) auto power_branch(F v)
    {
        return ~(v <= 0.081f);
    }
    template <class F>
    static inline __attribute__((always_inline)) F linear(F v)
    {
        return v / 4.5f;
    }
    template <class F>
    static inline __attribute__((always_inline)) F base(F v)
    {
        return (v + 0.099f) / 1.099f;
    }
    template <class F>
    static inline __attribute__((always_inline)) F finish(F p)
    {
        return p;
    }
    static constexpr const Exponent& exponent = linear_exponent;
};

struct From_Linear {
    template <class F>
    static inline __attribute__((always_inline)) auto power_branch(F v)
    {
        return ~(v < 0.018f);
    }
    template <class F>
    static inline __attribute__((always_inline)) F linear(F v)
    {
        return 4.5f * v;
    }
    template <class F>
    static inline __attribute__((always_inline)) F base(F v)
    {
        return v;
    }
    template <class F>
    static inline __attribute__((always_inline)) F finish(F p)
    {
        return 1.099f * p - 0.099f;
    }
    static constexpr const Exponent& exponent = encode_exponent;
};

// The curve over `n` values in place, a vector at a time; the rest (fewer than a vector) go to
// `tail`, the scalar loop.
template <class L, class Direction>
inline __attribute__((always_inline)) void curve_body(float* values, std::size_t n,
                                                      void (*tail)(float*, std::size_t))
{
    using F = typename L::F;
    using I32 = typename L::I32;
    constexpr std::size_t lanes = sizeof(F) / sizeof(float);
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        F v;
        __builtin_memcpy(&v, values + i, sizeof v);
        const I32 power_branch = Direction::power_branch(v);
        F out;
        if (!any(power_branch)) { // dark values (and the empty parts of an iris) skip the power
            out = Direction::linear(v);
        } else {
            const F base = Direction::base(v);
            const typename L::D result = fast_power<L>(base, Direction::exponent);
            F p = __builtin_convertvector(result, F);
            const I32 exact = doubtful_lanes<L>(base, result, power_branch);
            if (any(exact)) {
                for (std::size_t l = 0; l < lanes; ++l) {
                    if (exact[l]) p[l] = dd::power(base[l], Direction::exponent.y);
                }
            }
            out = power_branch ? Direction::finish(p) : Direction::linear(v);
        }
        __builtin_memcpy(values + i, &out, sizeof out);
    }
    tail(values + i, n - i);
}
#endif
