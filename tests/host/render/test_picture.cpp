/*
 * Builds the known test picture as a pure function of channel name, channel index, sample format
 * and position, so tests regenerate expected values instead of storing them. picture fills an
 * interleaved, top-down buffer from picture_value, whose integer codes largest_code normalises,
 * then scales or zeroes colour against an "A" channel where one is present.
 */
#include "test_picture.h"

#include <algorithm>
#include <cmath>

namespace kv::test {
namespace {

using OIIO::TypeDesc;

bool is_signed(const Sample& s)
{
    return s.format == TypeDesc::INT8 || s.format == TypeDesc::INT16 || s.format == TypeDesc::INT32;
}

// Alpha: 0, 1 and steps between; formats finer than 8 bits use their finer codes between the steps.
double alpha_value(const Sample& sample, int x, int y)
{
    // Example: at (1, 0) step is 1, so 8-bit alpha is round(0.2 × 255) = 51 over 255; 16-bit adds
    // fine = 1, giving 13108 over 65535; floating point gives 0.2 + 1/1024.
    const int step = (x + 2 * y) % 6;
    // Steps 0 and 5 stay exactly 0 and 1, never offset by the fine part.
    if (step == 0 || step == 5) return step / 5.0;
    const double fine = (x + y) % 7, range = largest_code(sample);
    if (range == 0) return step / 5.0 + fine / 1024;
    const double code = std::round(step / 5.0 * range) + (range > 255 ? fine : 0);
    return code / range;
}

} // namespace

double largest_code(const Sample& sample)
{
    const TypeDesc f = sample.format;
    if (f == TypeDesc::HALF || f == TypeDesc::FLOAT || f == TypeDesc::DOUBLE) return 0;
    // 2^(bits, less one where signed) − 1: 255 for 8-bit unsigned, 32767 for 16-bit signed.
    return std::ldexp(1.0, bits_of(sample) - (is_signed(sample) ? 1 : 0)) - 1;
}

double picture_value(const std::string& name, int channel, const Sample& sample, int x, int y)
{
    if (name == "A") return alpha_value(sample, x, y);
    if (name == "Z") return (1 + x + 10 * y) / 4.0;
    // Channels beyond the first depend on x * y as well: more than 256 colours.
    const int h = (x * 37 + y * 101 + channel * (53 + 3 * x * y) + 11) % 256;
    const double range = largest_code(sample);
    const TypeDesc f = sample.format;
    // 32-bit codes that a float holds (kv-render processes in float).
    if (f == TypeDesc::UINT32) return (h * 1000 + x) / range;
    if (f == TypeDesc::INT32) return (h * 1000 + x - 128000) / range;
    // Codes −127..127, so signed formats hold negative values.
    if (f == TypeDesc::INT8) return (h % 255 - 127) / range;
    if (f == TypeDesc::INT16) return ((h * 257 + x * 3 + y * 5) % 65535 - 32767) / range;
    if (range == 255) return h / 255.0;
    // Other unsigned depths spread h across their codes and add a position term, wrapped into
    // 0..range.
    if (range > 0) return std::fmod(h * range / 255 + x * 3 + y * 5, range + 1) / range;
    if (f == TypeDesc::HALF) return h / 64.0;
    // Rounded through float so that a float file holds the value exactly; the values run from
    // −0.25 to 2.30.
    return static_cast<float>(h / 100.0 - 0.25);
}

std::vector<double> picture(const std::vector<std::string>& channels, const std::vector<Sample>& samples,
                            int width, int height, bool straight, bool within_alpha)
{
    const size_t n = channels.size();
    const auto alpha =
        static_cast<size_t>(std::find(channels.begin(), channels.end(), "A") - channels.begin());
    std::vector<double> v(static_cast<size_t>(width) * static_cast<size_t>(height) * n);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double* p =
                &v[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * n];
            for (size_t c = 0; c < n; ++c)
                p[c] = picture_value(channels[c], static_cast<int>(c),
                                     samples.size() > 1 ? samples[c] : samples[0], x, y);
            // With no "A" channel, find returns the end, alpha equals n, and colour stays as
            // generated.
            if (alpha >= n) continue;
            const Sample& s = samples.size() > 1 ? samples[alpha] : samples[0];
            for (size_t c = 0; c < n; ++c) {
                if (c == alpha || channels[c] == "Z") continue;
                if (within_alpha) {
                    // A code at most alpha's: the product, rounded down to a code.
                    const double range = largest_code(samples.size() > 1 ? samples[c] : s);
                    // Flooring to a code keeps the stored product at or below alpha's code;
                    // floating-point formats take the plain product.
                    p[c] = range > 0 ? std::floor(p[c] * p[alpha] * range) / range : p[c] * p[alpha];
                } else if (!straight && p[alpha] == 0) {
                    p[c] = 0;
                }
            }
        }
    return v;
}

} // namespace kv::test
