/*
 * Writes Targa files from a Targa_File and reads them back into one together with a top-down
 * picture. targa_bytes writes the header, ID, colour map (each entry encoded like a true-colour
 * pixel) and then the pixels, which stored_pixels lists in the file's order of rows and columns.
 * It writes them raw or through encode_runs, row by row or across rows, and optionally adds the
 * extension area and footer. decode_targa walks the same layout: it first lists where each stored
 * pixel lies, then places the decoded values by the same orientation rules.
 */
#include "targa_bytes.h"

#include <cstdint>

#include "byte_sink.h"
#include "byte_source.h"

namespace kv::test {
namespace {

bool is_mapped(int type)
{
    // Types 1 and 9 are the colour-mapped ones, raw and run-length encoded.
    return type == 1 || type == 9;
}

// The bytes of one pixel of `depth` bits from channel values of `k` (named as Targa_File says).
std::string pixel_bytes(const Known_Image& k, int x, int y, int depth)
{
    Byte_Sink s;
    s.big_endian = false;
    const int alpha = k.alpha();
    // A channel the image lacks (alpha index -1) is written as code 0.
    const auto code = [&](int c, int bits) { return c < 0 ? 0u : code_of(k.at(x, y, c), bits); };
    // A grey image's 16-bit pixel is a grey byte followed by an alpha byte.
    if (depth == 8 || (depth == 16 && k.channels[0] == "Y")) {
        s.u8(code(0, 8));
        if (depth == 16) s.u8(code(alpha, 8));
    } else if (depth == 15 || depth == 16) {
        // Blue fills the lowest 5 bits, green the next 5 and red bits 10 to 14, with alpha in bit
        // 15 at 16 bits: full red with alpha 1 gives 0x7C00 | 0x8000 = 0xFC00.
        s.u16(code(2, 5) | code(1, 5) << 5 | code(0, 5) << 10 | (depth == 16 ? code(alpha, 1) << 15 : 0));
    } else {
        s.u8(code(2, 8));
        s.u8(code(1, 8));
        s.u8(code(0, 8));
        if (depth == 32) s.u8(code(alpha, 8));
    }
    return s.bytes;
}

// Every pixel's bytes in the file's order of rows and columns.
std::vector<std::string> stored_pixels(const Targa_File& f)
{
    // In a mapped file the pixels are indices, so the size comes from `image` and `k` is the map.
    const Known_Image& k = is_mapped(f.type) ? f.map : f.image;
    const int width = is_mapped(f.type) ? f.image.width : k.width,
              height = is_mapped(f.type) ? f.image.height : k.height;
    std::vector<std::string> pixels;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            // Stored row r is picture row r when top_to_bottom, else it counts from the bottom (r
            // 0 of 61 rows is y 60); columns are reversed when right_to_left.
            const int y = f.top_to_bottom ? r : height - 1 - r, x = f.right_to_left ? width - 1 - c : c;
            if (is_mapped(f.type)) {
                Byte_Sink s;
                s.big_endian = false;
                // `indices` holds width * height entries, top-down and row by row.
                const int index = f.indices[static_cast<size_t>(y * width + x)];
                if (f.depth == 16)
                    s.u16(static_cast<unsigned>(index));
                else
                    s.u8(static_cast<unsigned>(index));
                pixels.push_back(s.bytes);
            } else {
                pixels.push_back(pixel_bytes(k, x, y, f.depth));
            }
        }
    return pixels;
}

// Packets of at most 128 pixels: a run of equal pixels, or pixels as they are up to the next run.
std::string encode_runs(const std::vector<std::string>& pixels, size_t begin, size_t end)
{
    std::string out;
    for (size_t i = begin; i < end;) {
        size_t same = 1;
        // Runs stop at 128 because the packet header holds count - 1 in 7 bits.
        while (i + same < end && same < 128 && pixels[i + same] == pixels[i])
            ++same;
        if (same > 1) {
            // The top bit marks a run: 5 equal pixels become 0x84 followed by one pixel's bytes.
            out += static_cast<char>(0x80 | (same - 1));
            out += pixels[i];
            i += same;
            continue;
        }
        size_t raw = 1;
        // A raw packet stops before a pair of equal pixels, so that pair starts a run.
        while (i + raw < end && raw < 128 && !(i + raw + 1 < end && pixels[i + raw] == pixels[i + raw + 1]))
            ++raw;
        out += static_cast<char>(raw - 1);
        for (size_t k = i; k < i + raw; ++k)
            out += pixels[k];
        i += raw;
    }
    return out;
}

} // namespace

std::string targa_bytes(const Targa_File& f)
{
    const bool mapped = is_mapped(f.type);
    const int width = f.image.width, height = f.image.height;
    Byte_Sink s;
    s.big_endian = false;
    s.u8(static_cast<unsigned>(f.id.size()));
    s.u8(mapped ? 1 : 0);
    s.u8(static_cast<unsigned>(f.type));
    s.u16(mapped ? static_cast<unsigned>(f.map_first) : 0);
    s.u16(mapped ? static_cast<unsigned>(f.map.width) : 0);
    s.u8(mapped ? static_cast<unsigned>(f.map_bits) : 0);
    s.u16(0); // x origin
    s.u16(0); // y origin
    s.u16(static_cast<unsigned>(width));
    s.u16(static_cast<unsigned>(height));
    s.u8(static_cast<unsigned>(f.depth));
    // The low 4 bits hold the alpha bit count, bit 4 right-to-left and bit 5 top-to-bottom.
    s.u8(static_cast<unsigned>(f.alpha_bits) | (f.right_to_left ? 0x10 : 0) | (f.top_to_bottom ? 0x20 : 0));
    s.bytes += f.id;
    for (int i = 0; mapped && i < f.map.width; ++i)
        s.bytes += pixel_bytes(f.map, i, 0, f.map_bits);
    const std::vector<std::string> pixels = stored_pixels(f);
    if (f.type < 9) {
        for (const std::string& p : pixels)
            s.bytes += p;
    } else if (f.runs_cross_rows) {
        s.bytes += encode_runs(pixels, 0, pixels.size());
    } else {
        // Encoding each row on its own keeps every packet within its row.
        for (size_t row = 0; row < static_cast<size_t>(height); ++row)
            s.bytes += encode_runs(pixels, row * size_t(width), (row + 1) * size_t(width));
    }
    if (f.attributes >= 0) {
        // The extension area's offset is kept for the footer, which points back to it.
        const auto extension = static_cast<std::uint32_t>(s.bytes.size());
        // The area opens with its own size; 2 + 492 + 1 makes its 495 bytes.
        s.u16(495);
        s.fill(492, 0); // author, comments, stamps, job, software, key colour, aspect, gamma, offsets
        s.u8(static_cast<unsigned>(f.attributes));
        // The footer is the extension offset, the developer offset and the 18-byte signature: 26
        // bytes.
        s.u32(extension);
        s.u32(0); // no developer directory
        s.bytes += std::string("TRUEVISION-XFILE.\0", 18);
    }
    return s.bytes;
}

namespace {

// The picture's channel values of one stored pixel at `at`.
void decode_pixel(const Byte_Source& b, size_t at, int depth, bool grey, std::vector<double>& v)
{
    // Grey and alpha bytes are divided by 255.
    if (grey) {
        v = {b.u8(at) / 255.0};
        if (depth == 16) v.push_back(b.u8(at + 1) / 255.0);
    } else if (depth == 15 || depth == 16) {
        const unsigned p = b.u16(at);
        v = {(p >> 10 & 31) / 31.0, (p >> 5 & 31) / 31.0, (p & 31) / 31.0};
        // The 1-bit alpha becomes 0 or 1.
        if (depth == 16) v.push_back(p >> 15);
    } else {
        v = {b.u8(at + 2) / 255.0, b.u8(at + 1) / 255.0, b.u8(at) / 255.0};
        if (depth == 32) v.push_back(b.u8(at + 3) / 255.0);
    }
}

std::vector<std::string> picture_channels(bool grey, int depth, bool alpha)
{
    std::vector<std::string> names =
        grey ? std::vector<std::string>{"Y"} : std::vector<std::string>{"R", "G", "B"};
    // Only 16 and 32-bit pixels have room for alpha, and it is named only when the file declares
    // alpha.
    if (alpha && (depth == 16 || depth == 32)) names.push_back("A");
    return names;
}

} // namespace

bool decode_targa(const std::string& bytes, Targa_File& f, Known_Image& picture, std::string& error)
{
    Byte_Source b{bytes, false};
    // Resetting keeps defaults for what the file lacks, such as attributes -1 when there is no
    // footer.
    f = Targa_File{};
    if (!b.has(0, 18)) {
        error = "no Targa header";
        return false;
    }
    f.type = int(b.u8(2));
    f.map_first = int(b.u16(3));
    const int map_length = int(b.u16(5));
    f.map_bits = int(b.u8(7));
    const int width = int(b.u16(12)), height = int(b.u16(14));
    f.depth = int(b.u8(16));
    const unsigned descriptor = b.u8(17);
    f.alpha_bits = int(descriptor & 15);
    f.right_to_left = (descriptor & 0x10) != 0;
    f.top_to_bottom = (descriptor & 0x20) != 0;
    // substr takes at most what remains after the header.
    f.id = bytes.substr(18, b.u8(0));
    if (bytes.size() >= 26 &&
        bytes.compare(bytes.size() - 18, 18, std::string("TRUEVISION-XFILE.\0", 18)) == 0) {
        // The footer starts 26 bytes before the end with the extension area's offset.
        const size_t extension = b.u32(bytes.size() - 26);
        // The attribute type is the area's last byte, at offset 494.
        if (extension != 0 && b.has(extension, 495)) f.attributes = int(b.u8(extension + 494));
    }
    const bool mapped = is_mapped(f.type), grey = f.type == 3 || f.type == 11;
    // The extension area's attribute type decides alpha (3 straight, 4 premultiplied) when it
    // exists; otherwise any alpha bits in the descriptor do.
    const bool alpha = f.attributes >= 0 ? f.attributes == 3 || f.attributes == 4 : f.alpha_bits > 0;
    size_t at = 18 + f.id.size();
    // Bits round up to whole bytes: 15 bits take 2.
    const int pixel_bytes = (f.depth + 7) / 8, entry_bytes = (f.map_bits + 7) / 8;
    if (mapped) {
        f.map = Known_Image(map_length, 1, picture_channels(false, f.map_bits, alpha));
        std::vector<double> v;
        for (int i = 0; i < map_length; ++i, at += size_t(entry_bytes)) {
            decode_pixel(b, at, f.map_bits, false, v);
            for (int c = 0; c < f.map.count(); ++c)
                f.map.at(i, 0, c) = v[size_t(c)];
        }
    }
    picture = Known_Image(width, height, mapped ? f.map.channels : picture_channels(grey, f.depth, alpha));
    // The pixels as stored, unpacked from their packets, each checked to lie within its row.
    std::vector<size_t> stored;
    const size_t count = size_t(width) * size_t(height);
    while (stored.size() < count) {
        if (f.type < 9) {
            stored.push_back(at);
            at += size_t(pixel_bytes);
            continue;
        }
        const unsigned header = b.u8(at++);
        // row_end is the index after the row where the packet starts: at width 47, with 40 pixels
        // stored and n 10, row_end is 47, and 50 > 47 marks runs as crossing rows.
        const size_t n = (header & 127) + 1, row_end = (stored.size() / size_t(width) + 1) * size_t(width);
        f.runs_cross_rows = f.runs_cross_rows || stored.size() + n > row_end;
        // The last packet is cut at the pixel count.
        for (size_t k = 0; k < n && stored.size() < count; ++k)
            stored.push_back((header & 128) ? at : at + k * size_t(pixel_bytes));
        at += (header & 128) ? size_t(pixel_bytes) : n * size_t(pixel_bytes);
    }
    // Offsets have only been counted so far, so the file must hold every byte up to `at` before
    // any pixel is read.
    if (!b.has(0, at)) {
        error = "the pixels end beyond the file's end";
        return false;
    }
    std::vector<double> v;
    for (size_t i = 0; i < count; ++i) {
        const int r = int(i / size_t(width)), c = int(i % size_t(width));
        const int y = f.top_to_bottom ? r : height - 1 - r, x = f.right_to_left ? width - 1 - c : c;
        if (mapped) {
            // Stored indices count from map_first.
            const int index = int(f.depth == 16 ? b.u16(stored[i]) : b.u8(stored[i])) - f.map_first;
            if (index < 0 || index >= map_length) {
                error = "an index beyond the colour map";
                return false;
            }
            for (int ch = 0; ch < picture.count(); ++ch)
                picture.at(x, y, ch) = f.map.at(index, 0, ch);
            continue;
        }
        decode_pixel(b, stored[i], f.depth, grey, v);
        for (int ch = 0; ch < picture.count(); ++ch)
            picture.at(x, y, ch) = v[size_t(ch)];
    }
    // Only files that are not colour-mapped fill `image`.
    if (!mapped) f.image = picture;
    return true;
}

} // namespace kv::test
