/*
 * Reads PNM and PFM files for the image library. read_pnm_header parses the magic, size, and
 * maxval or scale, and records where the samples start. Pnm_Input::open builds the ImageSpec from
 * that header; the first read_native_scanline decodes the whole raster into pixels_, and every
 * scanline is copied from there. Plain rasters are parsed as decimal text, raw ones row by row.
 * Integer samples are rescaled from the maxval to an 8- or 16-bit code with rounding; PFM floats
 * are reassembled from their byte order and flipped top-down.
 */
#include "pnm_file.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "forward_reader.h"

namespace kv::render {
namespace {

bool is_space(unsigned c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool is_digit(unsigned c)
{
    return c >= '0' && c <= '9';
}

// A header's characters, a comment ('#' to the line's end) read as the line's end, as Netpbm reads them
// (PFM headers have none).
class Header_Text {
public:
    // With comments off, for PFM, '#' is an ordinary character.
    Header_Text(Forward_Reader& in, bool comments) : in_(in), comments_(comments) {}

    bool next(unsigned& c)
    {
        if (!in_.byte(c)) return false;
        if (c != '#' || !comments_) return true;
        // The comment's bytes are consumed, and its closing newline or return comes back as c. A
        // comment between fields therefore acts as whitespace and can end a number or word.
        while (c != '\n' && c != '\r')
            if (!in_.byte(c)) return false;
        return true;
    }
    // An unsigned decimal field after any whitespace, and the one character after it (`after`).
    bool number(unsigned long long& v, unsigned& after)
    {
        unsigned c = 0;
        do
            if (!next(c)) return false;
        while (is_space(c));
        if (!is_digit(c)) return false;
        for (v = 0; is_digit(c);) {
            // The clamp at 2^40 stops a long run of digits from wrapping, while still exceeding
            // every later limit (2^30 for sizes, 65535 for maxval), so the field is rejected.
            v = std::min(v * 10 + (c - '0'), 1ULL << 40);
            // A field that runs into the end of the file fails, because the header needs a
            // character after each field.
            if (!next(c)) return false;
        }
        after = c;
        return true;
    }
    // A field of any characters but whitespace, and the one after it.
    bool word(std::string& w, unsigned& after)
    {
        unsigned c = 0;
        do
            if (!next(c)) return false;
        while (is_space(c));
        // A word is cut at 64 characters; the character left over becomes `after`, which is not
        // whitespace, so the caller rejects it.
        for (w.clear(); !is_space(c) && w.size() < 64;) {
            w.push_back(static_cast<char>(c));
            if (!next(c)) return false;
        }
        after = c;
        return true;
    }

private:
    Forward_Reader& in_;
    bool comments_;
};

std::string bad_header(const std::string& what)
{
    return "the file is damaged: its header " + what;
}

// The largest code of the type a maxval's samples are held in.
unsigned held_largest(const Pnm_Header& h)
{
    return h.maxval > 255 ? 65535u : 255u;
}

// A sample code as the held type's code: bits 1 (black) as 0, else the nearest step of code / maxval.
unsigned held_code(const Pnm_Header& h, unsigned code)
{
    // In bit images 1 is black: code 1 maps to 0 and code 0 to 255.
    if (h.kind == '1' || h.kind == '4') return code ? 0u : 255u;
    const unsigned long long largest = held_largest(h);
    // Rounds to nearest by adding half the divisor. With maxval 1000, code 500 gives (500·65535·2
    // + 1000) / 2000 = 32768. Codes never exceed 65535, so the products fit in 64 bits.
    return static_cast<unsigned>((code * largest * 2 + h.maxval) / (2ULL * h.maxval));
}

class Pnm_Input final : public OIIO::ImageInput {
public:
    const char* format_name() const override { return "pnm"; }

    bool open(const std::string& name, OIIO::ImageSpec& spec) override
    {
        path_ = name;
        File_Reader file(name);
        // A negative size is taken as failure to open the file.
        if (file.size() < 0) return fail("cannot open it");
        if (const std::string problem = read_pnm_header(file, header_); !problem.empty())
            return fail(problem);
        const Pnm_Header& h = header_;
        const OIIO::TypeDesc type = h.is_float()     ? OIIO::TypeDesc::FLOAT
                                    : h.maxval > 255 ? OIIO::TypeDesc::UINT16
                                                     : OIIO::TypeDesc::UINT8;
        m_spec = OIIO::ImageSpec(static_cast<int>(h.width), static_cast<int>(h.height), h.channels, type);
        m_spec.channelnames =
            h.channels == 1 ? std::vector<std::string>{"Y"} : std::vector<std::string>{"R", "G", "B"};
        // What the image library's reader says of the file, which an output of the format keeps.
        m_spec.attribute("oiio:ColorSpace", "Rec709");
        if (h.is_float()) {
            m_spec.attribute("pnm:bigendian", h.little_endian ? 0 : 1);
        } else {
            m_spec.attribute("pnm:binary", h.plain ? 0 : 1);
            // Bits per sample follow the maxval: 255 gives 8, 1000 gives 10, and bits (maxval 1)
            // give 1.
            m_spec.attribute("oiio:BitsPerSample", static_cast<int>(std::bit_width(h.maxval)));
        }
        spec = m_spec;
        return true;
    }

    bool read_native_scanline(int subimage, int miplevel, int y, int /*z*/, void* data) override
    {
        if (subimage != 0 || miplevel != 0 || y < 0 || y >= m_spec.height) return false;
        // Decoding is deferred to the first scanline read and done whole. An empty pixels_ means
        // not yet decoded or a previous failure, so a failed decode is tried again on the next
        // call.
        if (pixels_.empty() && !decode()) return false;
        // Rows are copied at y times the row size, which works because decode_raw has already put
        // PFM rows top-down.
        const size_t row = m_spec.scanline_bytes();
        std::memcpy(data, pixels_.data() + static_cast<size_t>(y) * row, row);
        return true;
    }

    bool close() override
    {
        // Frees the pixels; a read after close would decode again.
        pixels_ = {};
        return true;
    }

private:
    bool fail(const std::string& why)
    {
        errorfmt("{}", why);
        return false;
    }

    bool decode()
    {
        try {
            // The buffer can reach gigabytes; bad_alloc becomes this reader's error instead of
            // propagating.
            pixels_.resize(m_spec.image_bytes());
        } catch (const std::bad_alloc&) {
            return fail("not enough memory for its pixels");
        }
        File_Reader file(path_);
        // The file is reopened by path because open's File_Reader was local to it.
        const std::string problem = header_.plain ? decode_plain(file) : decode_raw(file);
        if (problem.empty()) return true;
        // Cleared so a partly filled buffer is never taken for a decoded image.
        pixels_ = {};
        return fail(problem);
    }

    // Sample `i` of the image, top-down, as the held type's code.
    void put(size_t i, unsigned code)
    {
        if (m_spec.format == OIIO::TypeDesc::UINT16) {
            const auto held = static_cast<std::uint16_t>(code);
            // memcpy avoids an unaligned 16-bit store; the sample is written in host byte order.
            std::memcpy(pixels_.data() + 2 * i, &held, 2);
        } else {
            pixels_[i] = static_cast<unsigned char>(code);
        }
    }

    std::string over_maxval(size_t i, unsigned long long code) const
    {
        // A sample index becomes pixel x and y: width 10, 3 channels, i = 35 gives pixel 11, which
        // is x 1, y 1.
        const size_t pixel = i / static_cast<size_t>(header_.channels);
        const size_t width = static_cast<size_t>(header_.width);
        return "the file is damaged: its sample at pixel " + std::to_string(pixel % width) + ", " +
               std::to_string(pixel / width) + " (from the top) is " + std::to_string(code) +
               ", above its maxval " + std::to_string(header_.maxval);
    }

    // Decimal samples separated by whitespace; bits as the digits 0 and 1, whitespace between them or not.
    std::string decode_plain(File_Reader& file)
    {
        Forward_Reader in(file, header_.raster);
        const bool bits = header_.kind == '1';
        const size_t count = m_spec.image_pixels() * static_cast<size_t>(header_.channels);
        // Starts as a space, so the first pass reads the first byte.
        unsigned c = ' ';
        for (size_t i = 0; i < count; ++i) {
            while (is_space(c))
                if (!in.byte(c)) return "the file ends within its samples";
            if (!is_digit(c))
                return "the file is damaged: its samples hold '" + std::string(1, char(c)) + "'";
            unsigned long long code = 0;
            do {
                code = std::min(code * 10 + (c - '0'), 1ULL << 40);
                // End of file counts as a space, so the last sample needs no trailing whitespace.
                // If more samples are still expected, the next pass fails on the read.
                if (!in.byte(c)) c = ' '; // the last sample may end the file
            } while (!bits && is_digit(c));
            // Compared before narrowing to unsigned. In P1, where the maxval is 1, any digit from
            // 2 to 9 is reported here.
            if (code > header_.maxval) return over_maxval(i, code);
            put(i, held_code(header_, static_cast<unsigned>(code)));
        }
        return {};
    }

    // Samples in bytes: bits packed from the highest, rows padded to a byte; 16-bit samples high byte
    // first; PFM's 32-bit floating point in the scale's byte order, rows from the bottom up.
    std::string decode_raw(File_Reader& file)
    {
        const Pnm_Header& h = header_;
        const long long row_bytes = h.row_bytes();
        const size_t samples = static_cast<size_t>(h.width) * static_cast<size_t>(h.channels);
        std::string row;
        for (long long r = 0; r < h.height; ++r) {
            // Each row is read at its own offset, so a file cut short fails at its first
            // incomplete row. The int length cannot overflow because read_pnm_header rejects rows
            // over 1 GiB.
            if (!file.text_at(h.raster + r * row_bytes, static_cast<int>(row_bytes), row))
                return "the file ends within its samples";
            const auto* b = reinterpret_cast<const unsigned char*>(row.data());
            // PFM stores its bottom row first, so file row r fills image row height − 1 − r.
            const long long y = h.is_float() ? h.height - 1 - r : r;
            const size_t first = static_cast<size_t>(y) * samples;
            for (size_t s = 0; s < samples; ++s) {
                if (h.is_float()) {
                    const unsigned char* v = b + 4 * s;
                    // Built from bytes by shifts, so the file's byte order, set by the scale's
                    // sign, is decoded whatever the host's order; the 32 bits are then stored as a
                    // float.
                    const std::uint32_t bits =
                        h.little_endian ? std::uint32_t(v[0]) | std::uint32_t(v[1]) << 8 |
                                              std::uint32_t(v[2]) << 16 | std::uint32_t(v[3]) << 24
                                        : std::uint32_t(v[3]) | std::uint32_t(v[2]) << 8 |
                                              std::uint32_t(v[1]) << 16 | std::uint32_t(v[0]) << 24;
                    std::memcpy(pixels_.data() + 4 * (first + s), &bits, 4);
                    continue;
                }
                // P4 packs eight samples per byte from the high bit: sample 10 is bit 5 of byte 1.
                // 16-bit samples are read high byte first.
                const unsigned code = h.kind == '4'    ? (b[s / 8] >> (7 - s % 8)) & 1u
                                      : h.maxval > 255 ? unsigned(b[2 * s]) << 8 | b[2 * s + 1]
                                                       : b[s];
                // A raw byte can still exceed a smaller maxval, for example 200 with maxval 100.
                if (code > h.maxval) return over_maxval(first + s, code);
                put(first + s, held_code(h, code));
            }
        }
        return {};
    }

    std::string path_;
    Pnm_Header header_;
    std::vector<unsigned char> pixels_;
};

} // namespace

long long Pnm_Header::row_bytes() const
{
    // Bit rows are padded to whole bytes: width 10 takes 2.
    if (kind == '4') return (width + 7) / 8;
    // For example, P6 of width 100 and maxval 65535 takes 100·3·2 = 600 bytes a row; PF of width
    // 100 takes 1200.
    return width * channels * (is_float() ? 4 : maxval > 255 ? 2 : 1);
}

std::string read_pnm_header(File_Reader& file, Pnm_Header& h)
{
    // Reset first, so a failure leaves no values from an earlier file.
    h = Pnm_Header{};
    Forward_Reader in(file, 0);
    unsigned p = 0, kind = 0;
    if (!in.byte(p) || !in.byte(kind) || p != 'P' ||
        std::string_view("123456Ff").find(char(kind)) == std::string_view::npos)
        return bad_header("has no magic number of a PNM or PFM file");
    h.kind = static_cast<char>(kind);
    h.channels = kind == '3' || kind == '6' || kind == 'F' ? 3 : 1;
    // Kinds 1 to 3 hold decimal text; 4 to 6 and PFM hold raw bytes.
    h.plain = kind >= '1' && kind <= '3';
    Header_Text text(in, !h.is_float());
    // Defaults to 1 because bit images have no maxval field.
    unsigned long long width = 0, height = 0, maxval = 1;
    unsigned after = 0;
    // Each field must be followed by whitespace; a comment right after a number gives its newline,
    // which counts.
    if (!text.number(width, after) || !is_space(after) || !text.number(height, after) || !is_space(after))
        return bad_header("holds no width and height");
    if (width == 0 || height == 0 || width > (1u << 30) || height > (1u << 30))
        return bad_header("gives a size of " + std::to_string(width) + "x" + std::to_string(height));
    h.width = static_cast<long long>(width);
    h.height = static_cast<long long>(height);
    if (h.is_float()) {
        std::string scale;
        char* end = nullptr;
        if (!text.word(scale, after) || !is_space(after)) return bad_header("holds no scale");
        // The scale is parsed as one whole word. Trailing characters, infinity, NaN or zero reject
        // it.
        h.scale = std::strtod(scale.c_str(), &end);
        if (*end != '\0' || !std::isfinite(h.scale) || h.scale == 0)
            return bad_header("gives the scale '" + scale + "'");
        // A negative scale marks little-endian samples.
        h.little_endian = h.scale < 0;
    } else if (kind != '1' && kind != '4') {
        if (!text.number(maxval, after) || !is_space(after)) return bad_header("holds no maxval");
        if (maxval == 0 || maxval > 65535) return bad_header("gives the maxval " + std::to_string(maxval));
    }
    h.maxval = static_cast<unsigned>(maxval);
    // For example, PF of width 2^28 gives rows of 3·2^30 bytes and is rejected; this keeps
    // decode_raw's int row length valid.
    if (h.row_bytes() > (1LL << 30)) return bad_header("gives rows of more than 1 GiB");
    // Samples begin right after the single character that ended the last field, so a raw raster's
    // first byte may itself have a whitespace value.
    h.raster = in.offset();
    return {};
}

std::unique_ptr<OIIO::ImageInput> make_pnm_input()
{
    return std::make_unique<Pnm_Input>();
}

} // namespace kv::render
