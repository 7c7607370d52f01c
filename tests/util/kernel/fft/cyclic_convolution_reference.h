#pragma once
// Direct cyclic convolution in double precision, the yardstick for the frequency-domain chain.
// Planes are row-major, one value per pixel.

#include <cstdint>
#include <vector>

namespace kv::test {

struct Plane_d {
    int64_t width = 0;
    int64_t height = 0;
    std::vector<double> v;

    Plane_d() = default;
    Plane_d(int64_t w, int64_t h) : width(w), height(h), v(static_cast<size_t>(w * h), 0.0) {}
    double& at(int64_t x, int64_t y) { return v[static_cast<size_t>(y * width + x)]; }
    double at(int64_t x, int64_t y) const { return v[static_cast<size_t>(y * width + x)]; }
};

inline int64_t wrap_index(int64_t i, int64_t n)
{
    return ((i % n) + n) % n;
}

// out(x, y) = sum over (u, v) of image(u, v) * kernel((x - u + cx) mod kw, (y - v + cy) mod kh) /
// sum(kernel): the kernel pixel (cx, cy) sits on the output pixel, and the result is normalised by the
// kernel's total so that a constant image stays constant.
inline Plane_d cyclic_convolution(const Plane_d& image, const Plane_d& kernel, int64_t cx, int64_t cy)
{
    double ksum = 0.0;
    for (double k : kernel.v)
        ksum += k;
    Plane_d out(image.width, image.height);
    for (int64_t y = 0; y < image.height; ++y)
        for (int64_t x = 0; x < image.width; ++x) {
            double s = 0.0;
            for (int64_t v = 0; v < image.height; ++v)
                for (int64_t u = 0; u < image.width; ++u)
                    s += image.at(u, v) * kernel.at(wrap_index(x - u + cx, kernel.width),
                                                    wrap_index(y - v + cy, kernel.height));
            out.at(x, y) = s / ksum;
        }
    return out;
}

} // namespace kv::test
