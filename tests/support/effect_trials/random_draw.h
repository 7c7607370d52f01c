#pragma once
// Reproducible random draws for the effect trials: a 64-bit seed gives the same sequence on every
// machine and standard library (splitmix64; the standard distributions are not specified bit for bit).

#include <cmath>
#include <cstdint>
#include <vector>

namespace kv::test {

class Random_Draw {
public:
    explicit Random_Draw(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // In [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // In [lo, hi).
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    // In [0, n), n > 0.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    // In [lo, hi], both ends included.
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool chance(double p) { return uniform() < p; }
    template <class T>
    const T& pick(const std::vector<T>& items)
    {
        return items[static_cast<size_t>(below(static_cast<int>(items.size())))];
    }

private:
    std::uint64_t state_;
};

} // namespace kv::test
