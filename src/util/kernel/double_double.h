#pragma once
// Double-double arithmetic (a value held as the unevaluated sum hi + lo of two doubles, about 106
// bits), enough of it for an exact-enough power x^y of a float: the natural logarithm, the
// exponential and rounding the result once to float. Everything is constexpr and uses only IEEE
// double additions, multiplications and divisions in round-to-nearest (the build never contracts a
// multiply and an add), so the same bits come out at compile time, on every processor and
// platform. Slow (a few hundred operations a call): for tables built at compile time and for the
// rare values a fast power cannot round with certainty.

#include <bit>
#include <cstdint>
#include <limits>

namespace kv::dd {

struct Double_Double {
    double hi = 0.0;
    double lo = 0.0;
};

// 2^k for k in [-1022, 1023], exactly.
constexpr double power_of_two(int k)
{
    return std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52);
}

// Round to the nearest integer, ties to even, for |v| < 2^51.
constexpr double round_to_integer(double v)
{
    constexpr double shifter = 0x1.8p52;
    return (v + shifter) - shifter;
}

constexpr Double_Double two_sum(double a, double b)
{
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// For |a| >= |b| (or a == 0).
constexpr Double_Double quick_two_sum(double a, double b)
{
    const double s = a + b;
    return {s, b - (s - a)};
}

constexpr Double_Double split(double a)
{
    const double c = 134217729.0 * a; // 2^27 + 1
    const double hi = c - (c - a);
    return {hi, a - hi};
}

constexpr Double_Double two_product(double a, double b)
{
    const double p = a * b;
    const Double_Double as = split(a);
    const Double_Double bs = split(b);
    const double e = ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo;
    return {p, e};
}

constexpr Double_Double add(Double_Double a, Double_Double b)
{
    Double_Double s = two_sum(a.hi, b.hi);
    const Double_Double t = two_sum(a.lo, b.lo);
    s.lo = s.lo + t.hi;
    s = quick_two_sum(s.hi, s.lo);
    s.lo = s.lo + t.lo;
    return quick_two_sum(s.hi, s.lo);
}

constexpr Double_Double negate(Double_Double a)
{
    return {-a.hi, -a.lo};
}

constexpr Double_Double multiply(Double_Double a, Double_Double b)
{
    Double_Double p = two_product(a.hi, b.hi);
    p.lo = p.lo + (a.hi * b.lo + a.lo * b.hi);
    return quick_two_sum(p.hi, p.lo);
}

constexpr Double_Double multiply(Double_Double a, double b)
{
    return multiply(a, Double_Double{b, 0.0});
}

constexpr Double_Double divide(Double_Double a, Double_Double b)
{
    const double q1 = a.hi / b.hi;
    Double_Double r = add(a, negate(multiply(b, q1)));
    const double q2 = r.hi / b.hi;
    r = add(r, negate(multiply(b, q2)));
    const double q3 = r.hi / b.hi;
    return add(quick_two_sum(q1, q2), Double_Double{q3, 0.0});
}

// atanh(s) = s + s^3/3 + s^5/5 + ... for |s| <= 1/3, to about 2^-106 relative.
constexpr Double_Double atanh_series(Double_Double s)
{
    const Double_Double s2 = multiply(s, s);
    Double_Double power = s;
    Double_Double sum = s;
    for (int k = 3; k < 200; k += 2) {
        power = multiply(power, s2);
        const Double_Double term = divide(power, Double_Double{static_cast<double>(k), 0.0});
        if (term.hi == 0.0 || (term.hi < 0 ? -term.hi : term.hi) < 0x1p-112 * (sum.hi < 0 ? -sum.hi : sum.hi))
            break;
        sum = add(sum, term);
    }
    return sum;
}

// ln 2 = 2 atanh(1/3).
constexpr Double_Double ln2_series()
{
    const Double_Double third = divide(Double_Double{1.0, 0.0}, Double_Double{3.0, 0.0});
    const Double_Double a = atanh_series(third);
    return add(a, a);
}
inline constexpr Double_Double ln2 = ln2_series();

// Natural logarithm of a positive finite double.
constexpr Double_Double log(double x)
{
    // x = 2^e m with m in [sqrt(1/2), sqrt(2)); ln m = 2 atanh((m - 1) / (m + 1)).
    int e = 0;
    if (x < 0x1p-1000) {
        x = x * 0x1p200;
        e = -200;
    }
    const auto bits = std::bit_cast<std::uint64_t>(x);
    e += static_cast<int>(bits >> 52) - 1023;
    double m = std::bit_cast<double>((bits & 0x000fffffffffffffull) | 0x3ff0000000000000ull);
    if (m > 1.4142135623730951) {
        m = m * 0.5;
        e += 1;
    }
    const Double_Double s = divide(two_sum(m, -1.0), two_sum(m, 1.0));
    const Double_Double a = atanh_series(s);
    return add(multiply(ln2, static_cast<double>(e)), add(a, a));
}

// e^t for t in about [-700, 700].
constexpr Double_Double exp(Double_Double t)
{
    const double k = round_to_integer(t.hi / ln2.hi);
    const Double_Double r = add(t, negate(multiply(ln2, k))); // |r| <= ln 2 / 2 (and a little)
    Double_Double term{1.0, 0.0};
    Double_Double sum{1.0, 0.0};
    for (int n = 1; n < 60; ++n) {
        term = divide(multiply(term, r), Double_Double{static_cast<double>(n), 0.0});
        if (term.hi == 0.0 || (term.hi < 0 ? -term.hi : term.hi) < 0x1p-112) break;
        sum = add(sum, term);
    }
    // Scale in two steps so that 2^k itself never leaves the double range.
    const int ki = static_cast<int>(k);
    const int k1 = ki / 2;
    const int k2 = ki - k1;
    return multiply(multiply(sum, power_of_two(k1)), power_of_two(k2));
}

// The float next to f (finite or infinite) upwards or downwards.
constexpr float next_float(float f, bool up)
{
    if (f == 0.0f)
        return up ? std::numeric_limits<float>::denorm_min() : -std::numeric_limits<float>::denorm_min();
    const auto bits = std::bit_cast<std::uint32_t>(f);
    return std::bit_cast<float>((f > 0.0f) == up ? bits + 1 : bits - 1);
}

// The float nearest to hi + lo (ties to even), assuming |lo| <= half an ulp of hi.
constexpr float round_to_float(Double_Double v)
{
    const float f = static_cast<float>(v.hi);
    if (v.lo == 0.0 || static_cast<double>(f) == v.hi) return f;
    // v.hi lies strictly between f and its neighbour g on v.hi's side; only when it lies exactly
    // half-way does lo decide.
    constexpr float inf = std::numeric_limits<float>::infinity();
    auto wide = [](float a) {
        if (a == inf) return 0x1p128;
        if (a == -inf) return -0x1p128;
        return static_cast<double>(a);
    };
    const float g = next_float(f, v.hi > wide(f));
    const double half_way = wide(f) * 0.5 + wide(g) * 0.5;
    if (half_way != v.hi) return f;
    const bool beyond_g = (v.lo > 0.0) == (wide(g) > wide(f));
    return beyond_g ? g : f;
}

// x^y correctly rounded to float (to about 2^-100 relative before the one rounding), for float x
// and y > 0: NaN stays NaN, a negative x gives NaN, 0 gives 0, 1 gives 1, +inf gives +inf;
// subnormal x and results that underflow or overflow are rounded like any other.
constexpr float power(float x, double y)
{
    if (x != x) return x;
    if (x < 0.0f) return std::numeric_limits<float>::quiet_NaN();
    if (x == 0.0f) return 0.0f;
    if (x == std::numeric_limits<float>::infinity()) return x;
    if (x == 1.0f) return 1.0f;
    const Double_Double t = multiply(log(static_cast<double>(x)), y);
    // Beyond these the float result is 0 or infinite however it rounds.
    if (t.hi > 100.0) return std::numeric_limits<float>::infinity();
    if (t.hi < -120.0) return 0.0f;
    return round_to_float(exp(t));
}

} // namespace kv::dd
