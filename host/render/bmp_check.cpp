// The look at a BMP file before the image library reads it (format_checks.h): its pixels must lie
// within the file, and the layouts the library's BMP reader gets wrong are named.
#include "format_checks.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kv::render {
namespace {

enum Bmp_Compression : std::uint64_t { rgb = 0, rle8 = 1, rle4 = 2, bitfields = 3, jpeg = 4, png = 5 };

struct Bmp_Head {
    std::uint64_t offset = 0, header = 0, bits = 0, compression = rgb;
    long long width = 0, height = 0;       // height below 0: rows run top-down
    std::uint64_t masks[4] = {0, 0, 0, 0}; // red, green, blue, alpha, where given
};

std::string hex(std::uint64_t v)
{
    char text[20];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

long long as_signed(std::uint64_t v)
{
    return v >= 0x80000000ULL ? static_cast<long long>(v) - 0x100000000LL : static_cast<long long>(v);
}

std::string read_head(File_Reader& f, Bmp_Head& h)
{
    std::uint64_t w = 0, ht = 0;
    if (!f.unsigned_at(10, 4, h.offset) || !f.unsigned_at(14, 4, h.header))
        return "the file is damaged: it ends within its header";
    if (h.header == 16 || h.header == 64)
        return "it is an OS/2 2.x BMP, which the image library's BMP reader does not read";
    const bool core = h.header == 12; // OS/2 1.x: 16-bit sizes
    if (!f.unsigned_at(18, core ? 2 : 4, w) || !f.unsigned_at(core ? 20 : 22, core ? 2 : 4, ht) ||
        !f.unsigned_at(core ? 24 : 28, 2, h.bits) || (!core && !f.unsigned_at(30, 4, h.compression)))
        return "the file is damaged: it ends within its header";
    h.width = core ? static_cast<long long>(w) : as_signed(w);
    h.height = core ? static_cast<long long>(ht) : as_signed(ht);
    if (h.compression == bitfields) {
        // In the header from its 52-byte form on, else after it.
        const std::uint64_t at = h.header >= 52 ? 54 : 14 + h.header;
        const int count = h.header >= 56 ? 4 : 3;
        for (int m = 0; m < count; ++m)
            if (!f.unsigned_at(static_cast<long long>(at + 4 * m), 4, h.masks[m]))
                return "the file is damaged: it ends within its header";
    }
    if (h.width <= 0 || h.height == 0)
        return "the file is damaged: its header gives " + std::to_string(h.width) + "x" +
               std::to_string(h.height) + " pixels";
    return {};
}

// Why the pixel layout is not read, or empty.
std::string layout_problem(const Bmp_Head& h)
{
    if (h.compression == jpeg || h.compression == png)
        return std::string("it is a BMP holding a ") + (h.compression == jpeg ? "JPEG" : "PNG") +
               " image, which the image library's BMP reader does not read";
    const bool rle = h.compression == rle8 || h.compression == rle4;
    const bool fits = h.compression == rgb ? (h.bits == 1 || h.bits == 4 || h.bits == 8 || h.bits == 16 ||
                                              h.bits == 24 || h.bits == 32)
                      : rle                ? h.bits == (h.compression == rle8 ? 8u : 4u)
                      : h.compression == bitfields ? h.bits == 16 || h.bits == 32
                                                   : false;
    if (!fits)
        return "it is a BMP of " + std::to_string(h.bits) + "-bit pixels in compression " +
               std::to_string(h.compression) + ", which the image library's BMP reader does not read";
    if (rle && h.height < 0)
        return "the file is damaged: its run-length encoded rows are said to run top-down, which the format "
               "does not have";
    if (h.compression != bitfields) return {};
    const std::uint64_t red = h.masks[0], green = h.masks[1], blue = h.masks[2], alpha = h.masks[3];
    const std::string masks = hex(red) + ", " + hex(green) + ", " + hex(blue) + ", " + hex(alpha);
    if (h.bits == 16 && alpha != 0)
        return "its 16-bit pixels hold alpha (masks " + masks +
               "), which the image library's BMP reader drops";
    const bool known =
        h.bits == 16
            ? blue == 0x1f && ((red == 0x7c00 && green == 0x3e0) || (red == 0xf800 && green == 0x7e0))
            : red == 0xff0000 && green == 0xff00 && blue == 0xff && (alpha == 0 || alpha == 0xff000000);
    return known ? std::string()
                 : "its " + std::to_string(h.bits) + "-bit pixels' channel masks (" + masks +
                       ") are not the ones the image library's BMP reader reads";
}

// A 32-bit BMP without an alpha mask leaves its fourth bytes unused; the library's reader takes them as
// alpha. Used as straight alpha by many writers (the library's own), but all 0 they are no alpha.
std::string unused_fourth_bytes(File_Reader& f, const Bmp_Head& h)
{
    if (h.bits != 32 || h.masks[3] != 0) return {};
    const long long bytes = h.width * 4 * std::llabs(h.height);
    std::string block;
    for (long long at = 0; at < bytes; at += static_cast<long long>(block.size())) {
        if (!f.text_at(static_cast<long long>(h.offset) + at,
                       static_cast<int>(std::min(bytes - at, 1LL << 16)), block))
            return {}; // the size is checked after
        for (size_t i = 3; i < block.size(); i += 4)
            if (block[i] != 0) return {};
    }
    return "its 32-bit pixels leave their fourth byte unused (0 in every pixel, without an alpha mask), "
           "which the image library's BMP reader takes as alpha, making the image transparent";
}

// Follows run-length encoded rows (two bytes a command: a run of pixels, or 0 and an escape: end of
// row, end of image, a jump, or pixels as they are) to their end: why they are not read, else empty.
std::string rle_problem(File_Reader& f, const Bmp_Head& h)
{
    const long long size = f.size(), rows = h.height;
    long long at = static_cast<long long>(h.offset), x = 0, y = 0;
    const std::string skips =
        "its run-length data leaves pixels out (by a jump, or ending a row or the image "
        "early), which the format leaves undefined and the image library's BMP reader "
        "gives the first colour of the palette";
    for (std::uint64_t count = 0, code = 0;; at += 2) {
        if (!f.unsigned_at(at, 1, count) || !f.unsigned_at(at + 1, 1, code))
            return "the file is damaged: its run-length data ends before the end-of-image mark";
        if (count > 0) {
            x += static_cast<long long>(count);
        } else if (code == 0) { // end of row
            if (x < h.width) return skips;
            x = 0;
            ++y;
        } else if (code == 1) { // end of image
            if (y == rows && x == 0)
                return "its run-length data marks the end of its last row before the end of the image, as "
                       "the format allows, which the image library's BMP reader takes for damage";
            return y == rows - 1 && x == h.width ? std::string() : skips;
        } else if (code == 2) {
            return skips;
        } else {
            const long long stored =
                h.compression == rle8 ? static_cast<long long>(code) : (static_cast<long long>(code) + 1) / 2;
            x += static_cast<long long>(code);
            at += (stored + 1) / 2 * 2;
            if (at + 2 > size)
                return "the file is damaged: its run-length data ends before the end-of-image mark";
        }
        if (x > h.width || y >= rows + (x == 0 ? 1 : 0))
            return "the file is damaged: its run-length data runs beyond its rows";
    }
}

} // namespace

std::string bmp_problem(File_Reader& f)
{
    f.set_big_endian(false);
    Bmp_Head h;
    if (std::string why = read_head(f, h); !why.empty()) return why;
    if (std::string why = layout_problem(h); !why.empty()) return why;
    if (h.compression == rle8 || h.compression == rle4) return rle_problem(f, h);
    const unsigned long long row = (static_cast<unsigned long long>(h.width) * h.bits + 31) / 32 * 4;
    const unsigned long long reach = h.offset + row * static_cast<unsigned long long>(std::llabs(h.height));
    if (reach > static_cast<unsigned long long>(f.size())) return beyond_end(reach, f.size());
    return unused_fourth_bytes(f, h);
}

} // namespace kv::render
