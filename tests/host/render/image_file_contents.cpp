/*
 * Reads every part and mip level of an image file into float values with their specs, and compares
 * two levels, reporting where they differ as lines of text. read_contents opens the file asking
 * for straight (unassociated) alpha and walks parts and then levels by seeking. It stops at the
 * first level that claims an unreadable size or fails to read, keeping what it read before.
 * level_differences first compares channel names, formats, bits, alpha position and windows as
 * strings. When the shapes match, it then compares either each value or the means of square
 * blocks, optionally multiplying colour by alpha on either side, with tolerances from the wanted
 * spec: code values for integer channels, units in the last place for half and float.
 */
#include "image_file_contents.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "format_holdings.h"

namespace kv::test {
namespace {

std::string window(int width, int height, int x, int y)
{
    // Sizes and origin as "WxH+X+Y"; a 13 by 7 window at the origin is "13x7+0+0".
    return std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
           std::to_string(y);
}

std::string number(float v)
{
    std::ostringstream s;
    // Nine significant digits are enough to tell any two floats apart in a message.
    s.precision(9);
    s << v;
    return s.str();
}

bool same(float a, float b, float slack)
{
    // NaN matches only NaN; exact equality lets equal infinities match, whose difference would be
    // NaN.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b || std::fabs(a - b) <= slack;
}

// How far `got` may be from `want` in channel `c`.
float tolerance(const OIIO::ImageSpec& spec, int c, const Comparison& comparison, float got, float want)
{
    const OIIO::TypeDesc f = spec.channelformat(c);
    if (f == OIIO::TypeDesc::HALF || f == OIIO::TypeDesc::FLOAT) {
        // The floor of 1e-30 keeps ilogb off zero; e.g. a float at 1.0 gives exponent 0 and a step
        // of 2^-23 per unit.
        const int exponent = std::ilogb(std::max({std::fabs(got), std::fabs(want), 1e-30f}));
        const int mantissa = f == OIIO::TypeDesc::HALF ? 10 : 23;
        // Half values below 2^-14 keep a step of 2^-24 per unit, that of half's subnormals.
        return comparison.units *
               std::ldexp(1.0f, std::max(exponent, f == OIIO::TypeDesc::HALF ? -14 : -126) - mantissa);
    }
    const int bits = spec.get_int_attribute("oiio:BitsPerSample", static_cast<int>(f.size() * 8));
    // An integer code is a step of one over the largest code: for 8 bits, 1/255 per code; more
    // than 32 bits count as 32.
    return comparison.codes * static_cast<float>(1.0 / (std::ldexp(1.0, std::min(bits, 32)) - 1));
}

// Whether a channel of a straight file is straight as its colour is: every channel but alpha and depth
// (the library's reading multiplies channels beside colour by alpha too).
bool follows_alpha(const OIIO::ImageSpec& spec, int c)
{
    return c != alpha_index(spec) && spec.channel_name(c) != "Z";
}

// Reads the level's values as float. Read as stored and converted here where the channels have one
// format: the library converts while reading through a buffer it allocates anew for each read, which
// a sanitizer's allocator makes the slowest part of a test.
bool read_as_float(OIIO::ImageInput& in, int part, int level, Level_Contents& l)
{
    const OIIO::ImageSpec& spec = l.spec;
    // Mixed channel formats, or values already float, are read directly into the float buffer.
    if (!spec.channelformats.empty() || spec.format == OIIO::TypeDesc::FLOAT)
        return in.read_image(part, level, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, l.values.data());
    // image_bytes(true) sizes the buffer in the stored format, all channels included.
    std::vector<unsigned char> stored(spec.image_bytes(true));
    return in.read_image(part, level, 0, spec.nchannels, spec.format, stored.data()) &&
           OIIO::convert_pixel_values(spec.format, stored.data(), OIIO::TypeDesc::FLOAT, l.values.data(),
                                      static_cast<int>(l.values.size()));
}

} // namespace

File_Contents read_contents(const std::string& path)
{
    File_Contents file;
    OIIO::ImageSpec config;
    // Asks the reader to hand back colour as stored, not multiplied by alpha.
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &config);
    if (!in) {
        file.error = "cannot open: " + OIIO::geterror();
        return file;
    }
    // seek_subimage fails past the last part, ending the walk; the inner loop ends the same way
    // past the last level.
    for (int part = 0; in->seek_subimage(part, 0); ++part) {
        file.parts.emplace_back();
        for (int level = 0; in->seek_subimage(part, level); ++level) {
            Level_Contents l{in->spec(), {}};
            const std::string where =
                "part " + std::to_string(part) + " level " + std::to_string(level) + ": ";
            const auto count =
                static_cast<size_t>(l.spec.image_pixels()) * static_cast<size_t>(l.spec.nchannels);
            // A level of no values, or of more than 2^26 values, is refused before allocating,
            // whatever its header claims.
            if (l.spec.nchannels < 1 || count == 0 || count > (size_t{1} << 26)) {
                file.error = where + "claims " + window(l.spec.width, l.spec.height, l.spec.x, l.spec.y) +
                             " pixels of " + std::to_string(l.spec.nchannels) + " channels; not read";
                // A part whose first level failed is dropped, so parts holds only levels that were
                // read.
                if (file.parts.back().empty()) file.parts.pop_back();
                return file;
            }
            l.values.resize(count);
            if (!read_as_float(*in, part, level, l) || in->has_error()) {
                file.error = where + "cannot read: " + in->geterror();
                if (file.parts.back().empty()) file.parts.pop_back();
                return file;
            }
            file.parts.back().push_back(std::move(l));
        }
    }
    // Seeking past the last part or level may leave a message that says only that.
    (void)in->geterror();
    // A file with no readable part at all is an error even where no read failed.
    if (file.parts.empty()) file.error = "no part reads";
    // A failing close replaces any earlier error.
    if (!in->close() || in->has_error()) file.error = "cannot close: " + in->geterror();
    return file;
}

bool reads_straight(const std::string& path)
{
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    std::vector<float> values[2];
    // The file is opened with the straight-alpha hint, then without; values[1] holds the first
    // read and values[0] the second.
    for (const int hint : {1, 0}) {
        auto in = hint ? OIIO::ImageInput::open(path, &config) : OIIO::ImageInput::open(path);
        if (!in) return false;
        const OIIO::ImageSpec& spec = in->spec();
        if (alpha_index(spec) < 0) return false;
        // Where the reader reports keeping alpha straight, or straight_by_layout holds for its
        // format, no reading is needed.
        if (hint &&
            (spec.get_int_attribute("oiio:UnassociatedAlpha") != 0 || straight_by_layout(in->format_name())))
            return true;
        const auto count = static_cast<size_t>(spec.image_pixels()) * static_cast<size_t>(spec.nchannels);
        if (count == 0 || count > (size_t{1} << 26)) return false;
        values[hint].resize(count);
        if (!in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, values[hint].data()))
            return false;
    }
    // Values that change with the hint mean the reader alters colour when not asked to keep it
    // straight; equal values give false.
    return values[0] != values[1];
}

int alpha_index(const OIIO::ImageSpec& spec)
{
    // An alpha_channel out of range is ignored; then a channel named A is taken, else -1.
    if (spec.alpha_channel >= 0 && spec.alpha_channel < spec.nchannels) return spec.alpha_channel;
    for (int c = 0; c < spec.nchannels; ++c)
        if (spec.channel_name(c) == "A") return c;
    return -1;
}

std::string channel_names(const OIIO::ImageSpec& spec)
{
    std::string text;
    for (int c = 0; c < spec.nchannels; ++c) {
        if (c) text += ",";
        text += std::string(spec.channel_name(c));
    }
    return text;
}

std::string channel_formats(const OIIO::ImageSpec& spec)
{
    std::string text;
    for (int c = 0; c < spec.nchannels; ++c) {
        if (c) text += ",";
        text += spec.channelformat(c).c_str();
    }
    return text;
}

namespace {

// A value as compared: colour (and what follows alpha as it does) multiplied by the pixel's alpha where
// asked. Colour where alpha is 0 means nothing (a reader may leave it unset): it counts as 0.
float compared(const Level_Contents& l, size_t i, bool premultiply)
{
    const auto n = static_cast<size_t>(l.spec.nchannels);
    const size_t c = i % n;
    const int alpha = alpha_index(l.spec);
    if (!premultiply || alpha < 0 || !follows_alpha(l.spec, static_cast<int>(c))) return l.values[i];
    // For n = 4 with alpha at 3, index 6 is channel 2 and its alpha sits at index 7.
    const float a = l.values[i - c + static_cast<size_t>(alpha)];
    return a == 0 ? 0.0f : l.values[i] * a;
}

// How the block means of `got` differ from those of `want`, on one line; empty where they do not.
std::string block_differences(const Level_Contents& got, const Level_Contents& want,
                              const Comparison& comparison)
{
    const std::vector<float> g = block_means(got, comparison.block, comparison.premultiply_got),
                             w = block_means(want, comparison.block, comparison.premultiply_want);
    const auto n = static_cast<size_t>(want.spec.nchannels);
    // Blocks per row, rounded up: width 10 in blocks of 4 gives 3.
    const int across = (want.spec.width + comparison.block - 1) / comparison.block;
    size_t first = g.size(), count = 0;
    float most = 0;
    for (size_t i = 0; i < g.size(); ++i) {
        // Tolerances follow the wanted spec's channel formats for both sides.
        if (same(g[i], w[i], tolerance(want.spec, static_cast<int>(i % n), comparison, g[i], w[i]))) continue;
        if (first == g.size()) first = i;
        ++count;
        most = std::max(most, std::fabs(g[i] - w[i]));
    }
    if (count == 0) return {};
    // Means run block by block with channels innermost, so index / n is the block; with blocks of
    // 4 and 3 across, block 4 starts at (4, 4) past the origin.
    const auto b = static_cast<int>(first / n);
    return "the mean of " + std::string(want.spec.channel_name(static_cast<int>(first % n))) + " over the " +
           std::to_string(comparison.block) + "x" + std::to_string(comparison.block) + " pixels from (" +
           std::to_string(want.spec.x + b % across * comparison.block) + ", " +
           std::to_string(want.spec.y + b / across * comparison.block) + ") is " + number(g[first]) +
           ", want " + number(w[first]) + "; " + std::to_string(count) + " of " + std::to_string(g.size()) +
           " block means differ, by up to " + number(most) + ", beyond " + number(comparison.codes) +
           " code values";
}

} // namespace

std::vector<float> block_means(const Level_Contents& level, int block, bool premultiply)
{
    const int w = level.spec.width, h = level.spec.height, n = level.spec.nchannels;
    std::vector<float> means;
    // Blocks go row by row; edge blocks are cut by the image and averaged over the pixels they
    // hold, e.g. 2 by 4 at width 10.
    for (int by = 0; by < h; by += block)
        for (int bx = 0; bx < w; bx += block)
            for (int c = 0; c < n; ++c) {
                double sum = 0;
                int count = 0;
                for (int y = by; y < std::min(h, by + block); ++y)
                    for (int x = bx; x < std::min(w, bx + block); ++x, ++count)
                        sum += compared(
                            level,
                            (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) *
                                    static_cast<size_t>(n) +
                                static_cast<size_t>(c),
                            premultiply);
                means.push_back(static_cast<float>(sum / count));
            }
    return means;
}

std::vector<std::string> level_differences(const Level_Contents& got, const Level_Contents& want,
                                           const Comparison& comparison)
{
    std::vector<std::string> found;
    const OIIO::ImageSpec &g = got.spec, &w = want.spec;
    const auto differ = [&](const std::string& what, const std::string& a, const std::string& b) {
        if (a != b) found.push_back(what + " " + a + ", want " + b);
    };
    differ("channels", channel_names(g), channel_names(w));
    differ("channel formats", channel_formats(g), channel_formats(w));
    differ("bits per sample", std::to_string(g.get_int_attribute("oiio:BitsPerSample", 0)),
           std::to_string(w.get_int_attribute("oiio:BitsPerSample", 0)));
    differ("alpha channel", std::to_string(alpha_index(g)), std::to_string(alpha_index(w)));
    differ("data window", window(g.width, g.height, g.x, g.y), window(w.width, w.height, w.x, w.y));
    differ("display window", window(g.full_width, g.full_height, g.full_x, g.full_y),
           window(w.full_width, w.full_height, w.full_x, w.full_y));
    // Values are paired only when sizes, channel counts and value counts agree; otherwise the
    // metadata differences stand alone.
    if (g.width != w.width || g.height != w.height || g.nchannels != w.nchannels ||
        got.values.size() != want.values.size())
        return found;
    // Blocks above 1 compare means rather than single values, adding one summary line at most.
    if (comparison.block > 1) {
        if (const std::string d = block_differences(got, want, comparison); !d.empty()) found.push_back(d);
        return found;
    }
    const auto channels = static_cast<size_t>(g.nchannels);
    std::vector<bool> colour(channels);
    // Which channels alpha multiplies is taken from got's spec and used for both sides.
    for (size_t c = 0; c < channels; ++c)
        colour[c] = follows_alpha(g, static_cast<int>(c));
    const auto value = [&](const std::vector<float>& v, size_t i, bool premultiply, int alpha) {
        const size_t c = i % channels;
        if (!premultiply || !colour[c] || alpha < 0) return v[i];
        // Colour where alpha is 0 means nothing (a reader may leave it unset): it counts as 0.
        const float a = v[i - c + static_cast<size_t>(alpha)];
        return a == 0 ? 0.0f : v[i] * a;
    };
    const auto got_value = [&](size_t i) {
        return value(got.values, i, comparison.premultiply_got, alpha_index(g));
    };
    const auto want_value = [&](size_t i) {
        return value(want.values, i, comparison.premultiply_want, alpha_index(w));
    };
    size_t first = got.values.size(), count = 0;
    float most = 0;
    for (size_t i = 0; i < got.values.size(); ++i) {
        const float a = got_value(i), b = want_value(i);
        // The first difference is kept for the message, with the count and the largest gap.
        if (same(a, b, tolerance(w, static_cast<int>(i % channels), comparison, a, b))) continue;
        if (first == got.values.size()) first = i;
        ++count;
        if (!(std::fabs(a - b) <= most)) most = std::fabs(a - b);
    }
    if (count == 0) return found;
    const size_t pixel = first / channels, c = first % channels;
    const std::string name(g.channel_name(static_cast<int>(c)));
    // Stored values are always shown; the values multiplied by alpha are added only where they
    // differ from them.
    found.push_back(
        "pixel (" + std::to_string(g.x + static_cast<int>(pixel % static_cast<size_t>(g.width))) + ", " +
        std::to_string(g.y + static_cast<int>(pixel / static_cast<size_t>(g.width))) + ") " + name + " is " +
        number(got.values[first]) + ", want " + number(want.values[first]) +
        (got_value(first) != got.values[first] || want_value(first) != want.values[first]
             ? " (by alpha " + number(got_value(first)) + ", want " + number(want_value(first)) + ")"
             : std::string()) +
        "; " + std::to_string(count) + " of " + std::to_string(got.values.size()) +
        " values differ, by up to " + number(most) +
        (comparison.codes > 0 || comparison.units > 0
             ? ", beyond " + number(comparison.codes) + " code values or " + number(comparison.units) +
                   " units in the last place"
             : std::string()));
    return found;
}

} // namespace kv::test
