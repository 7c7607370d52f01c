/*
 * Makes Radiance RGBE pictures and the bytes of their files, and decodes such bytes by the layout
 * alone. rgbe_pattern gives a picture and rgbe_values the floats a reader should return. hdr_file
 * writes rows flat, encoded by run_length_row, or alternating between the two. decode_hdr returns
 * the header, pixels and a count of encoded rows, and stops at the first problem with error set.
 */
#include "hdr_bytes.h"

#include <cmath>
#include <sstream>

namespace kv::test {

Rgbe_Image rgbe_pattern(int width, int height)
{
    // The known pattern's values, as 8-bit codes, become the mantissas.
    const Known_Image codes = known_pattern(width, height, {"R", "G", "B"}, 8);
    Rgbe_Image image{width, height, {}};
    image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Exponents run from 119 to 134, that is 2^-9 to 2^6 by the layout; e.g. mantissas 10,
            // 20, 30 give (10+60+210)%16 = 8, so exponent 127.
            Rgbe& p = image.at(x, y);
            for (int c = 0; c < 3; ++c)
                p[static_cast<size_t>(c)] = static_cast<unsigned char>(code_of(codes.at(x, y, c), 8));
            // The exponent follows the mantissas, so that a run of equal colour is a run of pixels.
            p[3] = static_cast<unsigned char>(119 + (p[0] + 3 * p[1] + 7 * p[2]) % 16);
        }
    // The top-left pixel gets exponent 0, so a reader must give 0 there whatever its mantissas
    // hold.
    image.at(0, 0) = {200, 100, 50, 0};
    return image;
}

double rgbe_value(const Rgbe& p, int channel)
{
    // ldexp(m, e - 136) equals m / 256 * 2^(e - 128); e.g. mantissa 128 under exponent 129 is 128
    // * 2^-7 = 1.
    return p[3] == 0 ? 0.0 : std::ldexp(p[static_cast<size_t>(channel)], p[3] - 136);
}

Known_Image rgbe_values(const Rgbe_Image& image)
{
    Known_Image k(image.width, image.height, {"R", "G", "B"});
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < 3; ++c)
                k.at(x, y, c) = rgbe_value(const_cast<Rgbe_Image&>(image).at(x, y), c);
    return k;
}

std::string run_length_row(const std::vector<Rgbe>& row)
{
    const size_t n = row.size();
    // The row starts 2, 2, then the width high byte first: 300 pixels give 1, 44.
    std::string out{2, 2, static_cast<char>(n >> 8), static_cast<char>(n & 0xff)};
    for (size_t c = 0; c < 4; ++c) {
        const auto at = [&](size_t i) { return row[i][c]; };
        // run_at counts equal bytes from i, at most 127, so that 128 + run still fits in one byte.
        const auto run_at = [&](size_t i) {
            size_t j = i;
            while (j < n && at(j) == at(i) && j - i < 127)
                ++j;
            return j - i;
        };
        for (size_t i = 0; i < n;) {
            // A run of three or more is written as 128 + its length, then the byte; five equal
            // bytes give 133.
            if (const size_t run = run_at(i); run >= 3) {
                out += static_cast<char>(128 + run);
                out += static_cast<char>(at(i));
                i += run;
                continue;
            }
            size_t end = i;
            // A literal stretches until a run of three begins or it holds 128 bytes; it holds at
            // least one, since no run starts at i.
            while (end < n && end - i < 128 && run_at(end) < 3)
                ++end;
            out += static_cast<char>(end - i);
            for (; i < end; ++i)
                out += static_cast<char>(at(i));
        }
    }
    return out;
}

std::string hdr_file(const Rgbe_Image& image, const std::vector<std::string>& header, Hdr_Rows rows,
                     const std::string& resolution)
{
    std::string bytes;
    for (const std::string& line : header)
        bytes += line + "\n";
    bytes += "\n" +
             (resolution.empty() ? "-Y " + std::to_string(image.height) + " +X " + std::to_string(image.width)
                                 : resolution) +
             "\n";
    for (int y = 0; y < image.height; ++y) {
        const auto first = image.pixels.begin() + static_cast<long>(y) * image.width;
        const std::vector<Rgbe> row(first, first + image.width);
        // In mixed files rows 0, 2, 4 and so on are encoded and the others flat, so a reader must
        // switch row by row.
        if (rows == Hdr_Rows::run_length || (rows == Hdr_Rows::mixed && y % 2 == 0)) {
            bytes += run_length_row(row);
        } else {
            for (const Rgbe& p : row)
                bytes.append(reinterpret_cast<const char*>(p.data()), 4);
        }
    }
    return bytes;
}

Decoded_Hdr decode_hdr(const std::string& bytes)
{
    Decoded_Hdr d;
    size_t at = 0;
    const auto line = [&](std::string& text) {
        const size_t end = bytes.find('\n', at);
        if (end == std::string::npos) return false;
        text = bytes.substr(at, end - at);
        at = end + 1;
        return true;
    };
    std::string text;
    while (line(text) && !text.empty())
        d.header.push_back(text);
    std::istringstream resolution(line(text) ? text : "");
    std::string y_axis, x_axis;
    int height = 0, width = 0;
    // Only "-Y H +X W", rows from the top each from the left, is accepted, with both sizes
    // positive.
    if (!(resolution >> y_axis >> height >> x_axis >> width) || y_axis != "-Y" || x_axis != "+X" ||
        width <= 0 || height <= 0) {
        d.error = "resolution line '" + text + "'";
        return d;
    }
    Rgbe_Image& image = d.image;
    image = {width, height, std::vector<Rgbe>(static_cast<size_t>(width) * static_cast<size_t>(height))};
    const auto byte = [&](unsigned& b) {
        if (at >= bytes.size()) return false;
        b = static_cast<unsigned char>(bytes[at++]);
        return true;
    };
    for (int y = 0; y < height; ++y) {
        // A row counts as encoded only where its width is 8 to 32767, four bytes remain, and they
        // start 2, 2 and a byte with the top bit clear; any other row is read as flat pixels.
        const bool encoded = width >= 8 && width <= 32767 && at + 4 <= bytes.size() && bytes[at] == 2 &&
                             bytes[at + 1] == 2 && (static_cast<unsigned char>(bytes[at + 2]) & 0x80) == 0;
        if (!encoded) {
            for (int x = 0; x < width; ++x)
                for (size_t c = 0; c < 4; ++c) {
                    unsigned b = 0;
                    if (!byte(b)) {
                        d.error = "ends in row " + std::to_string(y);
                        return d;
                    }
                    image.at(x, y)[c] = static_cast<unsigned char>(b);
                }
            continue;
        }
        ++d.rows_encoded;
        at += 4;
        for (size_t c = 0; c < 4; ++c)
            for (int x = 0; x < width;) {
                unsigned code = 0, value = 0;
                if (!byte(code) || code == 0) {
                    d.error = "bad run in row " + std::to_string(y);
                    return d;
                }
                // Code 131 means three copies of the next byte; code 5 means the next five bytes.
                const int count = static_cast<int>(code > 128 ? code - 128 : code);
                if (x + count > width || (code > 128 && !byte(value))) {
                    d.error = "run beyond row " + std::to_string(y);
                    return d;
                }
                for (int i = 0; i < count; ++i, ++x) {
                    if (code <= 128 && !byte(value)) {
                        d.error = "ends in row " + std::to_string(y);
                        return d;
                    }
                    image.at(x, y)[c] = static_cast<unsigned char>(value);
                }
            }
    }
    // Bytes left after the last row are an error too, counted in the message.
    if (at != bytes.size()) d.error = std::to_string(bytes.size() - at) + " bytes after the last row";
    return d;
}

} // namespace kv::test
