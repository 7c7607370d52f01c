#pragma once
// Four floats handled as one value: the channels of an RGBA pixel while a kernel sums, weights and
// scales them together. Every operation rounds lane by lane as four single-precision operations.

namespace kv {

struct Float4 {
    float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};

    Float4() = default;
    constexpr Float4(float r, float g, float b, float a) : v{r, g, b, a} {}
    constexpr explicit Float4(float s) : v{s, s, s, s} {}

    constexpr float& operator[](int i) { return v[i]; }
    constexpr float operator[](int i) const { return v[i]; }

    constexpr Float4& operator+=(const Float4& o)
    {
        for (int i = 0; i < 4; ++i)
            v[i] = v[i] + o.v[i];
        return *this;
    }
    constexpr Float4& operator-=(const Float4& o)
    {
        for (int i = 0; i < 4; ++i)
            v[i] = v[i] - o.v[i];
        return *this;
    }
    friend constexpr Float4 operator+(Float4 a, const Float4& b) { return a += b; }
    friend constexpr Float4 operator-(Float4 a, const Float4& b) { return a -= b; }
    friend constexpr Float4 operator*(Float4 a, float s)
    {
        for (int i = 0; i < 4; ++i)
            a.v[i] = a.v[i] * s;
        return a;
    }
    friend constexpr Float4 operator*(float s, const Float4& a) { return a * s; }
};

} // namespace kv
