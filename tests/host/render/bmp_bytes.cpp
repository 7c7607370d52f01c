#include "bmp_bytes.h"

#include <bit>

#include "byte_sink.h"
#include "byte_source.h"

namespace kv::test {
namespace {

// The masks of pixels without bit fields: 5-5-5 in 16 bits, B, G, R (and the fourth byte) in 32.
std::array<std::uint32_t, 4> masks_of(const Bmp_Layout& l)
{
    if (l.masks != std::array<std::uint32_t, 4>{}) return l.masks;
    if (l.bits == 16) return {0x7c00, 0x3e0, 0x1f, 0};
    return {0xff0000, 0xff00, 0xff, 0xff000000};
}

// A pixel of bit fields: each channel's code at its mask's width, shifted into it.
std::uint32_t packed_pixel(const Bmp_Layout& l, const Known_Image& image, int x, int y)
{
    const std::array<std::uint32_t, 4> masks = masks_of(l);
    std::uint32_t pixel = 0;
    for (size_t c = 0; c < masks.size() && c < static_cast<size_t>(image.count()); ++c)
        if (masks[c] != 0)
            pixel |= code_of(image.at(x, y, static_cast<int>(c)), std::popcount(masks[c]))
                     << std::countr_zero(masks[c]);
    // Without an alpha mask the fourth byte is unused: alpha goes there all the same, as many writers
    // put it, unless a byte is given.
    if (l.bits == 32 && (masks[3] == 0 || image.count() < 4))
        pixel |= (l.fourth_byte >= 0   ? static_cast<std::uint32_t>(l.fourth_byte)
                  : image.count() >= 4 ? code_of(image.at(x, y, 3), 8)
                                       : 0u)
                 << 24;
    return pixel;
}

std::string row_bytes(const Bmp_Layout& l, const Known_Image& image, int y)
{
    Byte_Sink s;
    s.big_endian = false;
    if (l.bits <= 8) {
        unsigned byte = 0;
        int filled = 0;
        for (int x = 0; x < image.width; ++x) {
            byte = byte << l.bits | code_of(image.at(x, y, 0), 8);
            if ((filled += l.bits) == 8) {
                s.u8(byte);
                byte = 0;
                filled = 0;
            }
        }
        if (filled) s.u8(byte << (8 - filled));
    } else {
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t pixel = packed_pixel(l, image, x, y);
            l.bits == 16   ? s.u16(pixel)
            : l.bits == 24 ? (s.u16(pixel & 0xffff), s.u8(pixel >> 16))
                           : s.u32(pixel);
        }
    }
    while (s.bytes.size() % 4)
        s.u8(0);
    return s.bytes;
}

// A row of indices run-length encoded: runs of equal indices (RLE4: of one index in both nibbles), the
// rest in stretches as they are (of at least 3, padded to 2 bytes), single pixels as runs of one.
std::string rle_row(const Bmp_Layout& l, const Known_Image& image, int y)
{
    std::string out;
    const auto index = [&](int x) { return code_of(image.at(x, y, 0), 8); };
    for (int x = 0; x < image.width;) {
        int run = 1;
        while (x + run < image.width && run < 255 && index(x + run) == index(x))
            ++run;
        int stretch = 1;
        while (x + stretch < image.width && stretch < 255 &&
               !(x + stretch + 1 < image.width && index(x + stretch + 1) == index(x + stretch)))
            ++stretch;
        if (run >= 2 || stretch < 3) {
            out += {static_cast<char>(run), static_cast<char>(l.bits == 4 ? index(x) * 17 : index(x))};
            x += run;
            continue;
        }
        out += {'\0', static_cast<char>(stretch)};
        std::string data;
        for (int i = 0; i < stretch; ++i)
            if (l.bits == 8)
                data += static_cast<char>(index(x + i));
            else if (i % 2 == 0)
                data += static_cast<char>(index(x + i) << 4);
            else
                data.back() = static_cast<char>(data.back() | index(x + i));
        if (data.size() % 2) data += '\0';
        out += data;
        x += stretch;
    }
    return out;
}

} // namespace

std::string bmp_bytes(const Bmp_Layout& l, const Known_Image& image, const Bmp_Palette& palette)
{
    const bool core = l.header == 12;
    std::string data;
    for (int r = 0; r < image.height; ++r) {
        const int y = l.top_down ? r : image.height - 1 - r;
        if (l.compression == 1 || l.compression == 2)
            data +=
                rle_row(l, image, y) + (r + 1 < image.height ? std::string(2, '\0') : std::string("\0\1", 2));
        else
            data += row_bytes(l, image, y);
    }
    Byte_Sink h;
    h.big_endian = false;
    h.u32(static_cast<std::uint32_t>(l.header));
    if (core) {
        h.u16(static_cast<unsigned>(image.width));
        h.u16(static_cast<unsigned>(image.height));
    } else {
        h.u32(static_cast<std::uint32_t>(image.width));
        h.u32(static_cast<std::uint32_t>(l.top_down ? -image.height : image.height));
    }
    h.u16(1);
    h.u16(static_cast<unsigned>(l.bits));
    if (!core) {
        h.u32(static_cast<std::uint32_t>(l.compression));
        h.u32(static_cast<std::uint32_t>(data.size()));
        h.u32(2835); // pixels a metre
        h.u32(2835);
        h.u32(static_cast<std::uint32_t>(palette.size())); // a palette shorter than the bits allow
        h.u32(0);
    }
    Byte_Sink masks;
    masks.big_endian = false;
    for (std::uint32_t m : l.masks)
        masks.u32(m);
    if (l.header >= 52) {
        masks.bytes.resize(l.header >= 56 ? 16 : 12, '\0');
        h.bytes += masks.bytes;
        masks.bytes.clear();
    } else {
        masks.bytes.resize(l.compression == 3 ? 12 : 0);
    }
    if (l.header >= 108) { // colour space "sRGB", its end points and gammas unused
        h.text("BGRs", 4);
        h.fill(48, 0);
    }
    if (l.header >= 124) {
        h.u32(4); // the intent: pictures
        h.fill(12, 0);
    }
    Byte_Sink colours;
    for (const auto& [r, g, b] : palette) {
        for (int v : {b, g, r})
            colours.u8(static_cast<unsigned>(v));
        if (!core) colours.u8(0);
    }
    Byte_Sink f;
    f.big_endian = false;
    const size_t offset = 14 + h.bytes.size() + masks.bytes.size() + colours.bytes.size();
    f.text("BM", 2);
    f.u32(static_cast<std::uint32_t>(offset + data.size()));
    f.u32(0);
    f.u32(static_cast<std::uint32_t>(offset));
    return f.bytes + h.bytes + masks.bytes + colours.bytes + data;
}

Known_Image decode_bmp(const std::string& b)
{
    const Byte_Source in{b, false};
    const auto u = [&](size_t at, int size) { return in.number(at, size); };
    if (b.size() < 54 || b.compare(0, 2, "BM") != 0 || u(14, 4) != 40 || u(30, 4) != 0) return {};
    const int width = static_cast<int>(u(18, 4)), height = static_cast<int>(u(22, 4)),
              bits = static_cast<int>(u(28, 2));
    const size_t offset = u(10, 4),
                 row = (static_cast<size_t>(width) * static_cast<size_t>(bits) + 31) / 32 * 4;
    if ((bits != 8 && bits != 24 && bits != 32) || height <= 0 ||
        offset + row * static_cast<size_t>(height) > b.size())
        return {};
    Known_Image image(
        width, height,
        bits == 32 ? std::vector<std::string>{"R", "G", "B", "A"} : std::vector<std::string>{"R", "G", "B"});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t at =
                offset + static_cast<size_t>(height - 1 - y) * row + static_cast<size_t>(x * bits / 8);
            // B, G, R (A), or an index into the palette of B, G, R and a byte unused.
            const size_t colour = bits == 8 ? 54 + 4 * static_cast<size_t>(u(at, 1)) : at;
            for (int c = 0; c < 3; ++c)
                image.at(x, y, c) = u(colour + 2 - static_cast<size_t>(c), 1) / 255.0;
            if (bits == 32) image.at(x, y, 3) = u(at + 3, 1) / 255.0;
        }
    return image;
}

} // namespace kv::test
