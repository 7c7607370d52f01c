// The look at a Targa file before the image library reads it. Whether its pixels hold alpha is said by
// its extension area's attribute type where it has one (3 straight, 4 premultiplied; 0 none, 1 and 2
// data that is no alpha), else by its header's alpha bits. Variants the library's reader gets wrong
// are named: alpha in 16-bit pixels (A1R5G5B5), in grey ones, or in a colour map's entries, which it
// drops or reads as colour; a fourth byte of 32-bit pixels that holds no alpha, which it takes as
// alpha; 16-bit colour-map indices, which it reads as colours; a colour map that does not start at
// entry 0. A colour-mapped pixel's index beyond the map, and pixels beyond the file's end, are damage.
#include "format_checks.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace kv::render {
namespace {

struct Targa_Header {
    std::uint64_t id = 0, type = 0, map_first = 0, map_length = 0, map_bits = 0, width = 0, height = 0,
                  depth = 0, descriptor = 0;
    int attributes = -1; // the extension area's attribute type (-1: none)

    bool mapped() const { return type == 1 || type == 9; }
    bool encoded() const { return type >= 9; }
    bool alpha() const
    {
        return attributes >= 0 ? attributes == 3 || attributes == 4 : (descriptor & 15) > 0;
    }
    long long pixels_at() const
    {
        return 18 + static_cast<long long>(id + map_length * ((map_bits + 7) / 8));
    }
    std::uint64_t pixel_bytes() const { return (depth + 7) / 8; }
};

// The header, and the extension area's attribute type where the footer places one within the file.
std::string read_header(File_Reader& f, Targa_Header& h)
{
    f.set_big_endian(false);
    if (!f.unsigned_at(0, 1, h.id) || !f.unsigned_at(2, 1, h.type) || !f.unsigned_at(3, 2, h.map_first) ||
        !f.unsigned_at(5, 2, h.map_length) || !f.unsigned_at(7, 1, h.map_bits) ||
        !f.unsigned_at(12, 2, h.width) || !f.unsigned_at(14, 2, h.height) || !f.unsigned_at(16, 1, h.depth) ||
        !f.unsigned_at(17, 1, h.descriptor))
        return "the file is damaged: it ends within its header";
    std::string signature;
    std::uint64_t extension = 0, attributes = 0;
    if (f.size() >= 18 + 26 && f.text_at(f.size() - 18, 18, signature) &&
        signature == std::string("TRUEVISION-XFILE.\0", 18) && f.unsigned_at(f.size() - 26, 4, extension) &&
        extension != 0) {
        if (!f.unsigned_at(static_cast<long long>(extension) + 494, 1, attributes))
            return "the file is damaged: its footer places its extension area beyond its end";
        h.attributes = static_cast<int>(attributes);
    }
    return {};
}

// Why the library's reader gets the pixels wrong, where it does.
std::string variant_problem(const Targa_Header& h)
{
    const std::string reader = "the image library's Targa reader";
    if (h.mapped() && h.map_first != 0)
        return "its colour map starts at entry " + std::to_string(h.map_first) + ", which " + reader +
               " does not take into account";
    if (h.mapped() && h.depth == 16)
        return "its pixels are 16-bit colour-map indices, which " + reader + " reads as colours";
    if (h.mapped() && (h.map_bits == 16 || h.map_bits == 32) && h.alpha())
        return "its colour map's entries hold alpha, which " + reader + " drops";
    if ((h.type == 2 || h.type == 10) && h.depth == 16 && h.alpha())
        return "its 16-bit pixels hold a 1-bit alpha (A1R5G5B5), which " + reader + " drops";
    if ((h.type == 3 || h.type == 11) && h.depth == 16 && h.alpha())
        return "its grey pixels hold alpha, which " + reader + " gives as two colour channels";
    if ((h.type == 2 || h.type == 10) && h.depth == 32 && !h.alpha())
        return (h.attributes >= 0 ? "its extension area says its pixels hold no alpha (attribute type " +
                                        std::to_string(h.attributes) + ")"
                                  : std::string("its header gives its 32-bit pixels no alpha bits")) +
               ", but " + reader + " takes their fourth byte as alpha";
    return {};
}

// Walks the pixels, raw or in packets, from `at`: each must lie within the file, and a colour-mapped
// one's index within the map. Read a block at a time.
class Pixel_Walk {
public:
    Pixel_Walk(File_Reader& f, const Targa_Header& h) : f_(f), h_(h) {}

    std::string problem()
    {
        long long at = h_.pixels_at();
        const std::uint64_t count = h_.width * h_.height, size = h_.pixel_bytes();
        for (std::uint64_t done = 0; done < count;) {
            std::uint64_t n = count - done, header = 0;
            bool run = false;
            if (h_.encoded()) {
                if (!byte_at(at++, header)) return beyond_end(static_cast<unsigned long long>(at), f_.size());
                n = (header & 127) + 1;
                run = (header & 128) != 0;
            } else if (!h_.mapped()) {
                // Raw pixels of no map: only their end matters.
                at += static_cast<long long>(n * size);
                if (at > f_.size()) return beyond_end(static_cast<unsigned long long>(at), f_.size());
                break;
            }
            const std::uint64_t stored = run ? 1 : n;
            for (std::uint64_t k = 0; k < stored; ++k, at += static_cast<long long>(size)) {
                std::uint64_t low = 0, high = 0;
                if (!byte_at(at + static_cast<long long>(size) - 1, high) || !byte_at(at, low))
                    return beyond_end(static_cast<unsigned long long>(at + static_cast<long long>(size)),
                                      f_.size());
                const std::uint64_t index = size == 2 ? low | high << 8 : low;
                if (h_.mapped() && index >= h_.map_first + h_.map_length)
                    return "the file is damaged: a pixel's colour-map index " + std::to_string(index) +
                           " lies beyond its map of " + std::to_string(h_.map_length) + " entries";
            }
            done += n;
        }
        return {};
    }

private:
    bool byte_at(long long at, std::uint64_t& v)
    {
        if (at < block_at_ || at >= block_at_ + static_cast<long long>(block_.size())) {
            const long long n = std::min<long long>(1 << 16, f_.size() - at);
            if (n <= 0 || !f_.text_at(at, static_cast<int>(n), block_)) return false;
            block_at_ = at;
        }
        v = static_cast<unsigned char>(block_[static_cast<size_t>(at - block_at_)]);
        return true;
    }

    File_Reader& f_;
    const Targa_Header& h_;
    std::string block_;
    long long block_at_ = 0;
};

} // namespace

std::string targa_problem(File_Reader& f)
{
    Targa_Header h;
    if (std::string p = read_header(f, h); !p.empty()) return p;
    if (std::string p = variant_problem(h); !p.empty()) return p;
    return Pixel_Walk(f, h).problem();
}

} // namespace kv::render
