/*
 * Builds PNM (P1–P6) and PFM test files byte by byte, and parses PNM bytes back into codes.
 * pnm_pattern makes codes for a kind and size. pnm_values turns codes into the normalised values
 * the file stands for. pnm_file serialises them with optional comments and tight spacing.
 * decode_pnm reads the header fields and then either binary rows of an exact size or
 * whitespace-separated plain samples, putting any problem in `error`.
 */
#include "pnm_bytes.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>

#include "byte_sink.h"

namespace kv::test {

Pnm_Codes pnm_pattern(char kind, int width, int height, unsigned maxval)
{
    // P1 and P4 hold one bit per sample, so their maxval is fixed at 1.
    const bool bits = kind == '1' || kind == '4';
    const int channels = kind == '3' || kind == '6' ? 3 : 1;
    Pnm_Codes p{kind, width, height, channels, bits ? 1u : maxval, {}};
    const Known_Image k = known_pattern(
        width, height,
        channels == 3 ? std::vector<std::string>{"R", "G", "B"} : std::vector<std::string>{"Y"}, 16);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                p.codes.push_back(bits ? static_cast<unsigned>((x * 3 + y * 5 + x * y) % 7 < 3)
                                       : static_cast<unsigned>(std::lround(k.at(x, y, c) * maxval)));
    return p;
}

Known_Image pnm_values(const Pnm_Codes& p)
{
    Known_Image k(p.width, p.height,
                  p.channels == 3 ? std::vector<std::string>{"R", "G", "B"} : std::vector<std::string>{"Y"});
    const bool bits = p.kind == '1' || p.kind == '4';
    for (size_t i = 0; i < p.codes.size(); ++i)
        k.values[i] = bits ? 1.0 - p.codes[i] : double(p.codes[i]) / p.maxval;
    return k;
}

std::string pnm_file(const Pnm_Codes& p, bool comments, bool tight)
{
    const std::string comment = comments ? "# a comment\n" : "";
    // The "# width" comment runs to the end of its line, so the height then follows on a new line.
    std::string bytes = std::string("P") + p.kind + "\n" + comment + std::to_string(p.width) +
                        (comments ? " # width\n" : " ") + std::to_string(p.height) + "\n";
    // Bitmaps have no maxval field.
    if (p.kind != '1' && p.kind != '4') bytes += comment + std::to_string(p.maxval) + "\n";
    const size_t per_row = static_cast<size_t>(p.width) * static_cast<size_t>(p.channels);
    for (size_t row = 0; row < static_cast<size_t>(p.height); ++row) {
        const unsigned* codes = p.codes.data() + row * per_row;
        if (p.kind == '4') {
            // P4 packs 8 samples per byte, most significant bit first, and pads the row's end with
            // zeros: width 10 takes 2 bytes per row.
            for (size_t x = 0; x < per_row; x += 8) {
                unsigned byte = 0;
                for (size_t b = 0; b < 8; ++b)
                    byte |= (x + b < per_row ? codes[x + b] : 0u) << (7 - b);
                bytes += static_cast<char>(byte);
            }
        } else if (p.kind >= '4') {
            for (size_t i = 0; i < per_row; ++i) {
                // A maxval above 255 needs two bytes per sample, high byte first.
                if (p.maxval > 255) bytes += static_cast<char>(codes[i] >> 8);
                bytes += static_cast<char>(codes[i] & 0xff);
            }
        } else {
            for (size_t i = 0; i < per_row; ++i)
                bytes += std::to_string(codes[i]) + (tight ? "" : i % 9 == 8 ? "\n" : " ");
            bytes += "\n";
        }
    }
    return bytes;
}

std::string pfm_file(const Known_Image& image, bool little_endian, double scale)
{
    std::ostringstream head;
    head << (image.count() == 3 ? "PF" : "Pf") << "\n"
         << image.width << " " << image.height << "\n"
         << (little_endian ? -scale : scale) << "\n";
    Byte_Sink sink{head.str(), !little_endian};
    // PFM stores rows bottom-up, so the last image row is written first.
    for (int y = image.height - 1; y >= 0; --y)
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < image.count(); ++c)
                sink.f32(static_cast<float>(image.at(x, y, c)));
    return sink.bytes;
}

Decoded_Pnm decode_pnm(const std::string& bytes)
{
    Decoded_Pnm d;
    Pnm_Codes& p = d.codes;
    // Parsing starts past the "P" and kind digit, which are checked below.
    size_t at = 2;
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    // A header field after whitespace and comments.
    const auto field = [&](unsigned& v) {
        while (at < bytes.size() && (space(bytes[at]) || bytes[at] == '#'))
            if (bytes[at] == '#')
                at = bytes.find('\n', at);
            else
                ++at;
        if (at >= bytes.size() || bytes[at] < '0' || bytes[at] > '9') return false;
        for (v = 0; at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9'; ++at)
            v = v * 10 + unsigned(bytes[at] - '0');
        return true;
    };
    if (bytes.size() < 3 || bytes[0] != 'P' || bytes[1] < '1' || bytes[1] > '6') {
        d.error = "no PNM magic";
        return d;
    }
    p.kind = bytes[1];
    p.channels = p.kind == '3' || p.kind == '6' ? 3 : 1;
    unsigned width = 0, height = 0;
    p.maxval = 1;
    // Bitmaps read no maxval and keep 1.
    if (!field(width) || !field(height) || (p.kind != '1' && p.kind != '4' && !field(p.maxval))) {
        d.error = "header";
        return d;
    }
    p.width = static_cast<int>(width);
    p.height = static_cast<int>(height);
    // Exactly one byte is skipped, because binary sample bytes may themselves look like
    // whitespace.
    ++at; // the one whitespace before the samples
    const size_t count = size_t(width) * height * size_t(p.channels);
    if (p.kind >= '4') {
        const size_t row_bytes =
            p.kind == '4' ? (width + 7) / 8 : width * size_t(p.channels) * (p.maxval > 255 ? 2 : 1);
        // Binary data must fill the rest of the input exactly. For example, a 10-wide P4 image of
        // 2 rows needs the header plus 4 bytes.
        if (at + row_bytes * height != bytes.size()) {
            d.error = std::to_string(bytes.size()) + " bytes, not " + std::to_string(at + row_bytes * height);
            return d;
        }
        for (size_t i = 0; i < count; ++i) {
            const size_t row = i / (width * size_t(p.channels)), s = i % (width * size_t(p.channels));
            const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at + row * row_bytes);
            // For P4, sample s of a row is bit 7-s%8 of byte s/8. 16-bit samples are read high
            // byte first.
            p.codes.push_back(p.kind == '4'    ? (b[s / 8] >> (7 - s % 8)) & 1u
                              : p.maxval > 255 ? unsigned(b[2 * s]) << 8 | b[2 * s + 1]
                                               : b[s]);
        }
        return d;
    }
    std::istringstream samples(bytes.substr(at));
    // Reading stops at `count` samples or at the first thing that is not a number.
    for (unsigned v = 0; p.codes.size() < count && samples >> v;)
        p.codes.push_back(v);
    // Too few samples is an error; anything after `count` samples is ignored.
    if (p.codes.size() != count) d.error = "samples";
    return d;
}

} // namespace kv::test
