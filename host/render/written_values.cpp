// The values a written file must hold of those handed to its writer; see written_values.h.
#include "written_values.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>

#include <OpenImageIO/strutil.h>

#include "image_file_detail.h"

namespace kv::render {

namespace {

// The bounds of the lossy encodings, each measured against what its writer does at its worst:
//
// JPEG keeps each pixel's luma (0.299 R + 0.587 G + 0.114 B, its own Y, which is never subsampled)
// within 96/255 of the handed pixel's (a grey file: its value), at the library's quality (98) and any
// subsampling. Its colour differences are subsampled and quantised, so that a pixel's colour alone
// comes back far off, and no bound on it would pass healthy files. Measured: on a real picture (the
// demo's scene) luma within 3.4/255, colour within 30/255; on uniform noise luma within 13/255 (20/255
// at 4:1:1) and a channel up to 236/255 away; on saturated colours at single pixels (each pair of the
// eight corners of the colour cube in checks, stripes and dots, 4:2:0, 4:2:2 and 4:1:1) luma up to
// 54/255 away (green dots on black), where the reconstructed colour clips. A header alone does not
// read back; noise in the file's place lies over 160/255 away somewhere in each of those pictures, and
// black wherever the picture has a pixel brighter than the bound.
constexpr double jpeg_luma_bound = 96.0 / 255.0;
// Radiance HDR stores 8-bit mantissas under one exponent for R, G and B, cut down: each value lies
// within one step of that mantissa below the handed one, 1/128 of the pixel's largest value (measured:
// 1.99/256 at most over 100000 pixels of values from 2^-29 to 2^29), and the writer stores values
// below 1e-32 as 0. It holds no negative values (its writer would wrap them into others: -0.5 beside 1
// into 1.5), which it is handed as 0 (band_writer.h), and no infinite ones (stored as 0, beyond the
// bound).
constexpr double rgbe_step = 1.0 / 128.0;
constexpr double rgbe_least = 1e-30;
// OpenEXR's DWAA and DWAB (quantised in a transform of blocks, at a level the Source's file chooses)
// and B44 (half values in blocks of 4x4, their differences in 6 bits) keep a value within 3/4 of the
// larger of its own magnitude and the largest in its channel's row: measured at most 0.021 of that at
// DWA's level 45, 0.11 at level 200, and 0.5007 for B44 on noise that spans -2 .. 8. Zeros or garbage
// in a row's place lie beyond it; so does DWA's overflow at levels of 1000 (60000 stored infinite).
constexpr double lossy_exr_bound = 0.75;
// PXR24 rounds float values to 24 bits: 15 bits of mantissa.
constexpr double pxr24_step = 1.0 / 32768.0;

bool same(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

std::string text(double v)
{
    std::ostringstream s;
    s.precision(7);
    s << v;
    return s.str();
}

// Whether OpenEXR's `compression` loses values of a channel of `type` (`pxr24`: as PXR24 does float).
bool lossy_exr(const std::string& compression, OIIO::TypeDesc type, bool& pxr24)
{
    const auto is = [&](const char* name) { return compression.rfind(name, 0) == 0; };
    pxr24 = is("pxr24") && type == OIIO::TypeDesc::FLOAT;
    return ((is("dwaa") || is("dwab")) && (type == OIIO::TypeDesc::HALF || type == OIIO::TypeDesc::FLOAT)) ||
           (is("b44") && type == OIIO::TypeDesc::HALF);
}

// The unsigned integer at `i` of `values` of `type`.
unsigned long long code_at(const unsigned char* values, size_t i, OIIO::TypeDesc type)
{
    const unsigned char* at = values + i * type.size();
    if (type.size() == 1) return *at;
    if (type.size() == 2) {
        std::uint16_t v = 0;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    std::uint32_t v = 0;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// "3/255 stored, 200/255 handed".
std::string codes_text(double stored, double handed, double most)
{
    const std::string of = std::string("/").append(text(most));
    return text(stored).append(of).append(" stored, ").append(text(handed)).append(of).append(" handed");
}

// The same for values of an unsigned integer type, else empty.
std::string codes_text(double stored, double handed, OIIO::TypeDesc type)
{
    if (!is_integer(type) || is_signed_integer(type) || type.size() > 2) return {};
    const double most = std::ldexp(1.0, stored_bits(type)) - 1;
    const auto code = [&](double v) { return std::round(std::clamp(v, 0.0, 1.0) * most); };
    return codes_text(code(stored), code(handed), most);
}

} // namespace

Written_Values::Written_Values(const std::string& format_name, const OIIO::ImageSpec& spec,
                               const std::vector<std::string>& names, const Packed_Channels& handed)
    : format_(format_name), x_(spec.x), width_(spec.width), units_(handed.pixel_bytes / sizeof(float))
{
    const int bits = spec.get_int_attribute("oiio:BitsPerSample", 0);
    const std::string compression = OIIO::Strutil::lower(spec.get_string_attribute("compression"));
    for (int c = 0; c < spec.nchannels; ++c) {
        Channel ch;
        ch.name = c < static_cast<int>(names.size()) ? names[static_cast<size_t>(c)] : std::to_string(c);
        ch.type = spec.channelformat(c);
        ch.handed = c < static_cast<int>(handed.types.size()) ? handed.types[static_cast<size_t>(c)]
                                                              : OIIO::TypeDesc::FLOAT;
        ch.at = c < static_cast<int>(handed.offsets.size())
                    ? handed.offsets[static_cast<size_t>(c)] / sizeof(float)
                    : 0;
        bool pxr24 = false;
        if (ch.handed != OIIO::TypeDesc::FLOAT) {
            ch.rule = Rule::own_type;
        } else if (format_name == "jpeg") {
            ch.rule = Rule::luma;
        } else if (format_name == "hdr") {
            ch.rule = Rule::shared;
        } else if (format_name == "openexr" && lossy_exr(compression, ch.type, pxr24)) {
            ch.rule = Rule::near_row;
        } else if (pxr24) {
            ch.rule = Rule::float_24_bit;
        } else if (is_integer(ch.type) && !is_signed_integer(ch.type) && bits > 0 &&
                   bits < stored_bits(ch.type)) {
            ch.rule = Rule::codes;
            ch.bits = bits;
        }
        channels_.push_back(ch);
    }
}

std::string Written_Values::mismatch(int x, int y, int c, const std::string& stored,
                                     const std::string& handed, const std::string& kept) const
{
    const Channel& ch = channels_[static_cast<size_t>(c)];
    return "the " + format_ + " file reads back with other values than its writer was handed: at pixel " +
           std::to_string(x_ + x) + "," + std::to_string(y) + ", channel " + ch.name + ", " + stored +
           " is stored where " + handed + " was handed" + (kept.empty() ? "" : " (" + kept + ")");
}

bool Written_Values::compare_own_type(int y, size_t c, const float* handed, const float* stored,
                                      std::string& error) const
{
    const Channel& ch = channels_[c];
    const size_t bytes = ch.handed.size();
    for (size_t x = 0; x < static_cast<size_t>(width_); ++x) {
        const auto* h = reinterpret_cast<const unsigned char*>(handed + x * units_ + ch.at);
        const auto* s = reinterpret_cast<const unsigned char*>(stored + x * units_ + ch.at);
        if (std::memcmp(h, s, bytes) != 0) {
            error = mismatch(static_cast<int>(x), y, static_cast<int>(c), exact_text(s, ch.handed),
                             exact_text(h, ch.handed), std::string("in ") + ch.handed.c_str());
            return false;
        }
    }
    return true;
}

float Written_Values::stored_at(const float* stored, size_t x, size_t c) const
{
    return stored[x * units_ + channels_[c].at];
}

bool Written_Values::compare_row(int y, const float* handed, const float* stored, std::string& error)
{
    const size_t width = static_cast<size_t>(width_), nc = channels_.size();
    handed_.resize(width);
    expected_.resize(width * nc);
    codes_.resize(width);
    for (size_t c = 0; c < nc; ++c)
        if (!expect_channel(y, c, handed, stored, error)) return false;
    // The largest magnitude in each channel's row, for the lossy OpenEXR compressions.
    row_most_.assign(nc, 0.0);
    for (size_t i = 0; i < width * nc; ++i)
        if (std::isfinite(expected_[i]))
            row_most_[i % nc] = std::max(row_most_[i % nc], std::fabs(static_cast<double>(expected_[i])));
    for (size_t x = 0; x < width; ++x)
        if (!compare_pixel(y, x, stored, error)) return false;
    return true;
}

bool Written_Values::expect_channel(int y, size_t c, const float* handed, const float* stored,
                                    std::string& error)
{
    const size_t width = static_cast<size_t>(width_), nc = channels_.size();
    const Channel& ch = channels_[c];
    if (ch.rule == Rule::own_type) {
        for (size_t x = 0; x < width; ++x)
            expected_[x * nc + c] = 0.0f;
        return compare_own_type(y, c, handed, stored, error);
    }
    for (size_t x = 0; x < width; ++x)
        handed_[x] = handed[x * units_ + ch.at];
    scratch_.resize(width * ch.type.size());
    OIIO::convert_pixel_values(OIIO::TypeDesc::FLOAT, handed_.data(), ch.type, scratch_.data(),
                               static_cast<int>(width));
    if (ch.rule == Rule::codes) {
        for (size_t x = 0; x < width; ++x)
            expected_[x * nc + c] = 0.0f;
        return compare_codes(y, c, stored, error);
    }
    if (ch.rule != Rule::shared)
        OIIO::convert_pixel_values(ch.type, scratch_.data(), OIIO::TypeDesc::FLOAT, handed_.data(),
                                   static_cast<int>(width));
    for (size_t x = 0; x < width; ++x)
        expected_[x * nc + c] = handed_[x];
    return true;
}

bool Written_Values::compare_codes(int y, size_t c, const float* stored, std::string& error)
{
    const Channel& ch = channels_[c];
    const int shift = stored_bits(ch.type) - ch.bits;
    const double most = std::ldexp(1.0, ch.bits) - 1;
    for (size_t x = 0; x < static_cast<size_t>(width_); ++x) {
        codes_[x] = code_at(scratch_.data(), x, ch.type) >> shift;
        const double s = stored_at(stored, x, c);
        const auto code = static_cast<unsigned long long>(std::llround(std::clamp(s, 0.0, 1.0) * most));
        if (code != codes_[x] || std::isnan(s)) {
            error = mismatch(static_cast<int>(x), y, static_cast<int>(c), text(s), text(codes_[x] / most),
                             codes_text(static_cast<double>(code), static_cast<double>(codes_[x]), most)
                                 .append(", in ")
                                 .append(std::to_string(ch.bits))
                                 .append(" bits"));
            return false;
        }
    }
    return true;
}

bool Written_Values::compare_pixel(int y, size_t x, const float* stored, std::string& error) const
{
    const size_t nc = channels_.size();
    const float* e = expected_.data() + x * nc;
    double largest = 0; // of the pixel's colour, for Radiance HDR
    for (size_t c = 0; c < std::min<size_t>(nc, 3); ++c)
        largest = std::max(largest, static_cast<double>(e[c]));
    const bool luma_pixels = nc >= 3 && channels_[0].rule == Rule::luma;
    for (size_t c = 0; c < nc; ++c) {
        const Channel& ch = channels_[c];
        const double ev = e[c], sv = stored_at(stored, x, c), off = std::fabs(sv - ev);
        const auto fail = [&](const std::string& kept) {
            error = mismatch(static_cast<int>(x), y, static_cast<int>(c), text(sv), text(ev), kept);
            return false;
        };
        switch (ch.rule) {
            case Rule::codes:
            case Rule::own_type: break; // compared with the channel
            case Rule::exact:
                if (!same(sv, ev)) return fail(codes_text(sv, ev, ch.type));
                break;
            case Rule::luma:
                if (luma_pixels && c < 3) {
                    if (c > 0) break;
                    const double es = 0.299 * e[0] + 0.587 * e[1] + 0.114 * e[2],
                                 ss = 0.299 * stored_at(stored, x, 0) + 0.587 * stored_at(stored, x, 1) +
                                      0.114 * stored_at(stored, x, 2);
                    if (!(std::fabs(ss - es) <= jpeg_luma_bound))
                        return fail("its luma " + text(ss) + " where " + text(es) +
                                    " was handed; JPEG keeps it within 96/255");
                } else if (!(off <= jpeg_luma_bound)) {
                    return fail("JPEG keeps it within 96/255");
                }
                break;
            case Rule::shared:
                if (!std::isfinite(ev) ? !same(sv, ev)
                                       : !(off <= largest * rgbe_step * (1 + 1.0 / 1024) + rgbe_least))
                    return fail("Radiance HDR keeps it within 1/128 of the pixel's largest value, " +
                                text(largest));
                break;
            case Rule::near_row:
                if (!std::isfinite(ev) ? !same(sv, ev)
                                       : !(off <= lossy_exr_bound * std::max(std::fabs(ev), row_most_[c])))
                    return fail(
                        "its compression keeps it within 3/4 of the larger of its magnitude and "
                        "the row's largest, " +
                        text(row_most_[c]));
                break;
            case Rule::float_24_bit:
                if (!std::isfinite(ev) ? !same(sv, ev) : !(off <= std::fabs(ev) * pxr24_step + FLT_MIN))
                    return fail("PXR24 keeps it within 2^-15 of its magnitude");
                break;
        }
    }
    return true;
}

} // namespace kv::render
