#pragma once
// The real FFT written the plain way, step by step, one channel at a time: in-place bit reversal,
// radix-2 butterflies with the twiddle recurrence run afresh in every stage, the split step, the row
// transforms, and the two-dimensional transforms over rows and gathered column pairs. The library's
// organised form must give exactly the same bits.
//
// Data are float channels: a pixel is `channels` consecutive floats, pixel p of a row at
// row + p * channels.

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace kv::test {

struct Fft_Reference {
    int64_t channels;

    float& at(float* d, int64_t pixel, int64_t c) const { return d[pixel * channels + c]; }

    // Complex FFT of n values (2n pixels); positions counted from 1 as in the classic formulation.
    void complex(float* data, int64_t n, int64_t sign) const
    {
        const double two_pi = 6.283185307179586;
        const int64_t nn = 2 * n;
        if (nn <= 2) return;
        auto d = [&](int64_t position, int64_t c) -> float& { return at(data, position - 1, c); };
        int64_t j = 1;
        for (int64_t i = 1; i < nn; i += 2) {
            if (j > i) {
                for (int64_t c = 0; c < channels; ++c) {
                    std::swap(d(j, c), d(i, c));
                    std::swap(d(j + 1, c), d(i + 1, c));
                }
            }
            int64_t m = n;
            while (m >= 2 && j > m) {
                j -= m;
                m /= 2;
            }
            j += m;
        }
        int64_t mmax = 2;
        while (nn > mmax) {
            const int64_t istep = 2 * mmax;
            const double theta = (two_pi / static_cast<double>(mmax)) * static_cast<double>(sign);
            double wtemp = std::sin(0.5 * theta);
            const double wpr = wtemp * (wtemp * -2.0);
            const double wpi = std::sin(theta);
            double wr = 1.0;
            double wi = 0.0;
            for (int64_t m = 1; m < mmax; m += 2) {
                const float wrf = static_cast<float>(wr);
                const float wif = static_cast<float>(wi);
                for (int64_t i = m; i <= nn; i += istep) {
                    const int64_t jj = i + mmax;
                    for (int64_t c = 0; c < channels; ++c) {
                        const float tr = wrf * d(jj, c) - wif * d(jj + 1, c);
                        const float ti = wrf * d(jj + 1, c) + wif * d(jj, c);
                        d(jj, c) = d(i, c) - tr;
                        d(jj + 1, c) = d(i + 1, c) - ti;
                        d(i, c) = d(i, c) + tr;
                        d(i + 1, c) = d(i + 1, c) + ti;
                    }
                }
                wtemp = wr;
                wr = wr + (wr * wpr - wi * wpi);
                wi = wi + (wi * wpr + wtemp * wpi);
            }
            mmax = istep;
        }
    }

    // Split step on n pixels (n >= 2).
    void split(float* data, int64_t n, int64_t sign) const
    {
        const double pi = 3.141592653589793;
        const double theta = (static_cast<double>(sign) * pi) / static_cast<double>(n / 2);
        double wtemp = std::sin(0.5 * theta);
        const double wpi = std::sin(theta);
        if (n >= 8) {
            const double wpr = wtemp * (wtemp * -2.0);
            double wr = 1.0 + wpr;
            double wi = wpi;
            const float c2 = static_cast<float>(static_cast<double>(-sign) * 0.5);
            for (int64_t k = 1; k <= n / 4 - 1; ++k) {
                const int64_t i1 = 2 * k, i2 = 2 * k + 1, i3 = n - 2 * k, i4 = n - 2 * k + 1;
                const float wrf = static_cast<float>(wr);
                const float wif = static_cast<float>(wi);
                for (int64_t c = 0; c < channels; ++c) {
                    const float h1r = 0.5f * (at(data, i1, c) + at(data, i3, c));
                    const float h1i = 0.5f * (at(data, i2, c) - at(data, i4, c));
                    const float h2r = (-c2) * (at(data, i2, c) + at(data, i4, c));
                    const float h2i = c2 * (at(data, i1, c) - at(data, i3, c));
                    at(data, i1, c) = (h1r + wrf * h2r) - wif * h2i;
                    at(data, i2, c) = wif * h2r + (wrf * h2i + h1i);
                    at(data, i3, c) = wif * h2i + (h1r - wrf * h2r);
                    at(data, i4, c) = wif * h2r + (wrf * h2i - h1i);
                }
                wtemp = wr;
                wr = wr + (wr * wpr - wi * wpi);
                wi = wi + (wi * wpr + wtemp * wpi);
            }
        }
        for (int64_t c = 0; c < channels; ++c) {
            const float a = at(data, 0, c);
            const float b = at(data, 1, c);
            at(data, 0, c) = a + b;
            at(data, 1, c) = a - b;
            if (sign == -1) {
                at(data, 0, c) = 0.5f * at(data, 0, c);
                at(data, 1, c) = 0.5f * at(data, 1, c);
            }
        }
    }

    // Row transforms on N + 2 pixels (N >= 2).
    void row_forward(float* row, int64_t n) const
    {
        complex(row, n / 2, 1);
        split(row, n, 1);
        for (int64_t c = 0; c < channels; ++c) {
            at(row, n, c) = at(row, 1, c);
            at(row, n + 1, c) = 0.0f;
            at(row, 1, c) = 0.0f;
        }
    }

    void row_inverse(float* row, int64_t n) const
    {
        for (int64_t c = 0; c < channels; ++c)
            at(row, 1, c) = at(row, n, c);
        split(row, n, -1);
        complex(row, n / 2, -1);
    }

    // Complex FFT down column pair u of a layer of `height` rows, `row_floats` floats apart.
    void column(float* data, int64_t row_floats, int64_t height, int64_t u, int64_t sign) const
    {
        std::vector<float> r(static_cast<size_t>(2 * height * channels));
        for (int64_t y = 0; y < height; ++y)
            for (int64_t c = 0; c < channels; ++c) {
                r[static_cast<size_t>((2 * y) * channels + c)] = at(data + y * row_floats, 2 * u, c);
                r[static_cast<size_t>((2 * y + 1) * channels + c)] = at(data + y * row_floats, 2 * u + 1, c);
            }
        complex(r.data(), height, sign);
        for (int64_t y = 0; y < height; ++y)
            for (int64_t c = 0; c < channels; ++c) {
                at(data + y * row_floats, 2 * u, c) = r[static_cast<size_t>((2 * y) * channels + c)];
                at(data + y * row_floats, 2 * u + 1, c) = r[static_cast<size_t>((2 * y + 1) * channels + c)];
            }
    }

    // The two-dimensional transforms of a layer of (n + 2) x height pixels, rows packed.
    void forward_2d(float* data, int64_t n, int64_t height) const
    {
        const int64_t row_floats = (n + 2) * channels;
        for (int64_t y = 0; y < height; ++y)
            row_forward(data + y * row_floats, n);
        for (int64_t u = 0; u < (n + 2) / 2; ++u)
            column(data, row_floats, height, u, 1);
    }

    void reverse_2d(float* data, int64_t n, int64_t height) const
    {
        const int64_t row_floats = (n + 2) * channels;
        for (int64_t u = 0; u < (n + 2) / 2; ++u)
            column(data, row_floats, height, u, -1);
        for (int64_t y = 0; y < height; ++y)
            row_inverse(data + y * row_floats, n);
    }
};

} // namespace kv::test
