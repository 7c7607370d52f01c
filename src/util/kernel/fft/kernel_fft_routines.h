#pragma once
// The one-dimensional real FFT routines on rows of float pixels. Every float channel of a pixel is
// transformed on its own with the same arithmetic and twiddle factors; channels are taken by their
// storage position, so the channel layout plays no part.
//
// A complex sequence of n values occupies 2n pixels: pixel 2k the real, pixel 2k + 1 the imaginary
// parts of value k. The forward direction has a positive exponent; nothing is normalised.

#include "util/kernel/fft/kernel_fft_lanes.h"

#include <cstdint>
#include <type_traits>

namespace kv {

// The channels of a float pixel as one array: pixels are plain arrays of channel values.
template <class P>
float* fft_channels(P* data)
{
    static_assert(std::is_same_v<typename P::value_type, float>, "the FFT works on float pixels");
    static_assert(sizeof(P) == sizeof(float) * P::channel_count, "float pixels hold nothing but channels");
    return reinterpret_cast<float*>(data);
}

// In-place complex FFT of the n values at data (2n pixels), n a power of two; sign +1 forward, -1
// inverse. Z_k = sum_j z_j e^(sign 2 pi i j k / n) in natural order; n <= 1 changes nothing.
template <class P>
void fft_complex(P* data, int64_t n, int64_t sign)
{
    fft_lanes_complex(fft_channels(data), n, P::channel_count, sign);
}

// In place on n pixels (n a power of two, at least 2). Sign +1: turns the output of fft_complex (n / 2
// values, sign +1) of a real sequence packed as complex into X_0 in pixel 0, X_{n/2} in pixel 1 and
// (Re X_k, Im X_k) in pixels (2k, 2k + 1) for 0 < k < n / 2. Sign -1 undoes that, scaled so that
// fft_complex (n / 2 values, sign -1) then leaves (n / 2) x_j in pixel j. Below 2 nothing changes.
template <class P>
void fft_real_split(P* data, int64_t n, int64_t sign)
{
    fft_lanes_real_split(fft_channels(data), n, P::channel_count, sign);
}

// Forward real row transform of a row of n + 2 pixels (n a power of two): the first n pixels are real
// samples; afterwards the row holds X_k = sum_j x_j e^(+2 pi i j k / n) for k = 0 .. n / 2 as pixel
// pairs, with zero imaginary parts for X_0 and X_{n/2}. The two spare pixels are never read. A single
// sample (n = 1) is its own spectrum.
template <class P>
void fft_real_row_forward(P* row, int64_t n)
{
    if (n >= 2) {
        fft_complex(row, n / 2, 1);
        fft_real_split(row, n, 1);
    }
    row[n] = row[1];
    row[n + 1] = P{};
    row[1] = P{};
}

// Inverse real row transform of a packed spectrum of n + 2 pixels: pixels 0 .. n - 1 become (n / 2) x_j
// (for n = 1: half the single sample); pixels n and n + 1 keep what they held.
template <class P>
void fft_real_row_inverse(P* row, int64_t n)
{
    row[1] = row[n];
    if (n >= 2) {
        fft_real_split(row, n, -1);
        fft_complex(row, n / 2, -1);
        return;
    }
    float* v = fft_channels(row);
    for (int c = 0; c < P::channel_count; ++c)
        v[c] = 0.5f * v[c];
}

} // namespace kv
