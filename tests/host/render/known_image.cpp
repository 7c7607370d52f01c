/*
 * Builds and checks the reference images of the format tests. A Known_Image holds interleaved
 * doubles top-down, addressed by at(x, y, c). known_pattern fills one from fixed code patterns
 * with runs, extreme values and stepped alpha. as_rendered derives what kv-render should produce
 * from stored channels, and expect_same compares two images. expect_read and
 * expect_cut_copies_refused go through kv-render's read_image: the first flips its rows to
 * top-down before comparing, and the second writes truncated copies beside the file and removes
 * each after its checks.
 */
#include "known_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "image_io.h"
#include "test_file_bytes.h"

namespace kv::test {

Known_Image::Known_Image(int w, int h, std::vector<std::string> names)
    : width(w),
      height(h),
      channels(std::move(names)),
      values(static_cast<size_t>(w) * static_cast<size_t>(h) * channels.size(), 0.0)
{}

int Known_Image::alpha() const
{
    const auto a = std::find(channels.begin(), channels.end(), "A");
    // The first channel named A counts; the result is -1 when there is none.
    return a == channels.end() ? -1 : static_cast<int>(a - channels.begin());
}

double& Known_Image::at(int x, int y, int c)
{
    return values[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
                      channels.size() +
                  static_cast<size_t>(c)];
}

double Known_Image::at(int x, int y, int c) const
{
    // Reuses the non-const index computation; the object is only read.
    return const_cast<Known_Image&>(*this).at(x, y, c);
}

double largest_code(int bits, bool is_signed)
{
    // Signed samples give one bit to the sign, so 8 bits gives 255 unsigned and 127 signed.
    return std::ldexp(1.0, bits - (is_signed ? 1 : 0)) - 1;
}

unsigned code_of(double value, int bits)
{
    const double most = largest_code(bits);
    // The value is rounded to nearest, then clamped, so out-of-range values saturate: 0.5 at 8
    // bits is round(127.5) = 128, and -0.1 is 0.
    return static_cast<unsigned>(std::clamp(std::round(value * most), 0.0, most));
}

namespace {

// Alpha in 0, 0.2 ... 1 steps, and values between in codes finer than 8 bits.
double alpha_code(int bits, int x, int y)
{
    // The step cycles every six pixels across and shifts by two per row, so vertically
    // neighbouring pixels get different alphas.
    const int step = (x + 2 * y) % 6;
    const double most = bits > 0 ? largest_code(bits) : 0;
    // Steps 0 and 5 are exactly transparent and opaque: 1 for floating point, the largest code
    // otherwise.
    if (step == 0 || step == 5) return step == 0 ? 0 : (bits > 0 ? most : 1);
    // For floating point the value is step / 5 rounded to 1/256, plus (x + y) % 7 / 1024. At x =
    // 1, y = 0 that gives 51/256 + 1/1024, about 0.2002.
    if (bits == 0) return std::round(step / 5.0 * 256) / 256 + ((x + y) % 7) / 1024.0; // exact in half
    // Up to six extra codes are added only above 8 bits, so 8-bit alpha stays on the rounded
    // steps.
    return std::round(step / 5.0 * most) + (most > 255 ? (x + y) % 7 : 0);
}

// A colour code that differs from pixel to pixel and channel to channel; each row's last five pixels
// are a run of one value and then another.
double colour_code(int bits, bool is_signed, int width, int x, int y, int c)
{
    // A position-and-channel hash in 0..255. The x * y term changes how channels differ from place
    // to place across the picture.
    const int h = (x * 37 + y * 101 + c * (53 + 3 * x * y) + 11) % 256;
    if (bits == 0) {
        // The run and the odd last pixel appear only in rows at least six wide.
        if (x >= width - 5 && width >= 6) return x == width - 1 ? 0.125 : 0.75;
        // Values run from -0.25 to 255 * 3 / 512 - 0.25, about 1.244, all multiples of 3/512.
        return h * 3 / 512.0 - 0.25; // exact in half
    }
    const double most = largest_code(bits, is_signed);
    if (x >= width - 5 && width >= 6) {
        // The run sits at 200/255 of full scale and the last value is 3, or one below the largest
        // code. At 8 bits they are 200 and 3.
        const double run = std::round(most * 200 / 255), last = std::min(3.0, most - 1);
        return x == width - 1 ? last : run;
    }
    // The hash is scaled to the code range, offset by position and wrapped modulo most + 1, so it
    // stays in 0..most.
    const double code = std::fmod(std::round(h * most / 255) + x * 3 + y * 5, most + 1);
    // Signed codes drop by half the range, and by a further half on pixels whose x + y is even. At
    // 8 bits (most 127), code 100 becomes 37 where x + y is odd and -26 where it is even.
    return is_signed ? code - std::floor(most / 2) - ((x + y) % 2 ? 0 : std::floor(most / 2)) : code;
}

} // namespace

Known_Image known_pattern(int width, int height, const std::vector<std::string>& channels, int bits,
                          bool is_signed)
{
    Known_Image k(width, height, channels);
    // Integer codes are divided by the largest code to normalise them; floating-point values are
    // kept as they are.
    const double most = bits > 0 ? largest_code(bits, is_signed) : 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < k.count(); ++c) {
                const double code = channels[static_cast<size_t>(c)] == "A"
                                        ? alpha_code(bits > 0 ? bits - (is_signed ? 1 : 0) : 0, x, y)
                                        : colour_code(bits, is_signed, width, x, y, c);
                k.at(x, y, c) = bits > 0 ? code / most : code;
            }
    return k;
}

std::vector<std::string> channels_for_count(int count)
{
    static const std::vector<std::string> names[] = {
        {"Y"}, {"Y", "A"}, {"R", "G", "B"}, {"R", "G", "B", "A"}};
    // Counts outside 1..4 are clamped, so 0 gives Y and 6 gives R, G, B, A.
    return names[std::clamp(count, 1, 4) - 1];
}

Known_Image channels_of(const Known_Image& k, int first, int count)
{
    // Precondition: first + count must not exceed k.count().
    Known_Image part(
        k.width, k.height,
        std::vector<std::string>(k.channels.begin() + first, k.channels.begin() + first + count));
    for (int y = 0; y < k.height; ++y)
        for (int x = 0; x < k.width; ++x)
            for (int c = 0; c < count; ++c)
                part.at(x, y, c) = k.at(x, y, first + c);
    return part;
}

Known_Image as_rendered(const Known_Image& stored, bool straight)
{
    Known_Image r(stored.width, stored.height, {"R", "G", "B", "A"});
    const int alpha = stored.alpha();
    std::vector<int> colour;
    // Colour is taken from the first three non-alpha channels in file order.
    for (int c = 0; c < stored.count() && colour.size() < 3; ++c)
        if (c != alpha) colour.push_back(c);
    // With fewer than three, the first colour channel repeats (grey becomes R = G = B); with none,
    // alpha itself fills R, G and B.
    if (colour.size() < 3) colour.assign(3, colour.empty() ? alpha : colour[0]);
    for (int y = 0; y < stored.height; ++y)
        for (int x = 0; x < stored.width; ++x) {
            const double a = alpha >= 0 ? stored.at(x, y, alpha) : 1.0;
            for (int c = 0; c < 3; ++c) {
                const double v = stored.at(x, y, colour[static_cast<size_t>(c)]);
                // Only straight files are multiplied here. Premultiplied colour passes through,
                // and a file without alpha gets alpha 1.
                r.at(x, y, c) = straight && alpha >= 0 ? v * a : v;
            }
            r.at(x, y, 3) = a;
        }
    return r;
}

void expect_same(const Known_Image& a, const Known_Image& b, double tolerance, const std::string& what)
{
    ASSERT_EQ(a.width, b.width) << what;
    ASSERT_EQ(a.height, b.height) << what;
    ASSERT_EQ(a.channels, b.channels) << what;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < a.count(); ++c)
                if (!(std::fabs(a.at(x, y, c) - b.at(x, y, c)) <= tolerance)) {
                    ADD_FAILURE() << what << ": pixel " << x << "," << y << " (from the top) channel "
                                  << a.channels[static_cast<size_t>(c)] << " is " << a.at(x, y, c)
                                  << ", expected " << b.at(x, y, c) << " (within " << tolerance << ")";
                    // Stops at the first mismatch, so one bad image yields one failure line.
                    return;
                }
}

void expect_read(const std::string& path, const Known_Image& expected, double tolerance,
                 const std::string& what, const std::string& part)
{
    render::Image_File_Info info;
    std::string error;
    render::Image_Source source = render::parse_image_source(path);
    // A non-empty part overrides any part named in the path itself.
    if (!part.empty()) source.part = part;
    const auto image = render::read_image(source, info, error);
    ASSERT_TRUE(image) << what << ": " << error;
    Known_Image read(image->width(), image->height(), {"R", "G", "B", "A"});
    for (int y = 0; y < read.height; ++y)
        for (int x = 0; x < read.width; ++x)
            for (int c = 0; c < 4; ++c)
                read.at(x, y, c) = image->get(image->bounds.x1 + x, image->bounds.y2 - 1 - y, c);
    expect_same(read, expected, tolerance, what + " (read by kv-render)");
}

void expect_cut_copies_refused(const std::string& path, const std::vector<double>& fractions,
                               const std::string& what)
{
    const std::string bytes = bytes_of_file(path);
    ASSERT_GT(bytes.size(), 1u) << what;
    // One byte short is always tried, then each fraction: a 1000-byte file with fraction 0.5 is
    // cut to 999 and 500 bytes.
    std::vector<size_t> lengths{bytes.size() - 1};
    for (double f : fractions)
        lengths.push_back(static_cast<size_t>(static_cast<double>(bytes.size()) * f));
    const std::filesystem::path p(path);
    for (size_t length : lengths) {
        const std::string cut =
            (p.parent_path() / ("cut_" + std::to_string(length) + "_" + p.filename().string())).string();
        write_bytes(cut, bytes.substr(0, length));
        render::Image_File_Info info;
        std::string error;
        EXPECT_FALSE(render::read_image(render::Image_Source{cut, {}, false}, info, error))
            << what << " cut to " << length << " of " << bytes.size() << " bytes was read";
        // A refusal must also carry a message, not just return no image.
        EXPECT_FALSE(error.empty()) << what << " cut to " << length << " bytes: no message";
        std::filesystem::remove(cut);
    }
}

} // namespace kv::test
