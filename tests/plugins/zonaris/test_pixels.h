#pragma once
// One RGBA pixel from four channel values given in the pixel type's own scale (255 is white in 8-bit),
// for the small fixtures of the Zonaris tests.

namespace kv::test {

template <class P>
P make_pixel(double r, double g, double b, double a)
{
    using T = typename P::value_type;
    P p{};
    p.r() = static_cast<T>(r), p.g() = static_cast<T>(g), p.b() = static_cast<T>(b),
    p.a() = static_cast<T>(a);
    return p;
}

} // namespace kv::test
