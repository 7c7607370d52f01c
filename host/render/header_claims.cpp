#include "header_claims.h"

#include "softimage_claims.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace kv::render {
namespace {

// Unsigned integers of either byte order at any place in a file; false past its end.
class File_Reader {
public:
    explicit File_Reader(const std::string& path) : in_(path, std::ios::binary)
    {
        if (!in_) return;
        in_.seekg(0, std::ios::end);
        size_ = static_cast<long long>(in_.tellg());
    }
    long long size() const { return size_; }
    void set_big_endian(bool big) { big_ = big; }

    bool unsigned_at(long long at, int bytes, std::uint64_t& v)
    {
        unsigned char b[8];
        if (!read(at, bytes, b)) return false;
        v = decode(b, bytes);
        return true;
    }
    // `count` values of `bytes` each from `at`.
    bool table_at(long long at, int bytes, size_t count, std::vector<std::uint64_t>& values)
    {
        raw_.resize(count * static_cast<size_t>(bytes));
        values.resize(count);
        if (!read(at, static_cast<long long>(raw_.size()), raw_.data())) return false;
        for (size_t i = 0; i < count; ++i)
            values[i] = decode(raw_.data() + i * static_cast<size_t>(bytes), bytes);
        return true;
    }
    bool text_at(long long at, int bytes, std::string& s)
    {
        s.assign(static_cast<size_t>(bytes), '\0');
        return read(at, bytes, reinterpret_cast<unsigned char*>(s.data()));
    }

private:
    bool read(long long at, long long bytes, unsigned char* to)
    {
        if (at < 0 || bytes < 0 || at > size_ - bytes) return false;
        in_.seekg(at);
        return static_cast<bool>(in_.read(reinterpret_cast<char*>(to), bytes));
    }
    std::uint64_t decode(const unsigned char* b, int bytes) const
    {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | b[big_ ? i : bytes - 1 - i];
        return v;
    }

    std::ifstream in_;
    long long size_ = -1;
    bool big_ = false;
    std::vector<unsigned char> raw_;
};

std::string beyond_end(unsigned long long reach, long long size)
{
    return "the file is damaged: its header places image data up to byte " + std::to_string(reach) +
           ", beyond its " + std::to_string(size) + " bytes";
}

// One TIFF directory entry: a tag's type, count and where its values lie.
struct Tiff_Entry {
    std::uint64_t type = 0, count = 0;
    long long values = 0; // where the values lie (inside the entry when they fit there)
};

int tiff_type_bytes(std::uint64_t type)
{
    switch (type) {
        case 1:
        case 2:
        case 6:
        case 7: return 1; // bytes, text, signed bytes, undefined
        case 3:
        case 8: return 2; // shorts
        case 4:
        case 9:
        case 11:
        case 13: return 4;
        case 5:
        case 10:
        case 12:
        case 16:
        case 17:
        case 18: return 8;
        default: return 0;
    }
}

class Tiff_Check {
public:
    explicit Tiff_Check(File_Reader& file, bool big) : f_(file), big_(big) {}

    // Walks the chain of directories (the pages and levels of the image).
    std::string problem(std::uint64_t first)
    {
        std::set<std::uint64_t> seen;
        for (std::uint64_t at = first; at != 0;) {
            if (!seen.insert(at).second) return "the file is damaged: its directories run in a loop";
            std::uint64_t next = 0;
            if (const std::string p = directory(static_cast<long long>(at), next); !p.empty()) return p;
            at = next;
        }
        return {};
    }

private:
    std::string directory(long long at, std::uint64_t& next)
    {
        const int count_bytes = big_ ? 8 : 2, entry_bytes = big_ ? 20 : 12, link_bytes = big_ ? 8 : 4;
        std::uint64_t n = 0;
        if (!f_.unsigned_at(at, count_bytes, n) ||
            static_cast<double>(at) + count_bytes + double(n) * entry_bytes + link_bytes > double(f_.size()))
            return "the file is damaged: its image directory at byte " + std::to_string(at) +
                   " lies beyond its " + std::to_string(f_.size()) + " bytes";
        std::vector<std::pair<int, Tiff_Entry>> entries;
        for (std::uint64_t i = 0; i < n; ++i) {
            const long long e = at + count_bytes + static_cast<long long>(i) * entry_bytes;
            std::uint64_t tag = 0;
            Tiff_Entry entry;
            f_.unsigned_at(e, 2, tag);
            f_.unsigned_at(e + 2, 2, entry.type);
            f_.unsigned_at(e + 4, big_ ? 8 : 4, entry.count);
            const double bytes = double(entry.count) * tiff_type_bytes(entry.type);
            entry.values = e + (big_ ? 12 : 8);
            if (bytes > (big_ ? 8 : 4)) {
                std::uint64_t where = 0;
                f_.unsigned_at(entry.values, big_ ? 8 : 4, where);
                entry.values = static_cast<long long>(std::min<std::uint64_t>(where, 1ULL << 62));
            }
            entries.emplace_back(static_cast<int>(tag), entry);
        }
        f_.unsigned_at(at + count_bytes + static_cast<long long>(n) * entry_bytes, link_bytes, next);
        if (next >= static_cast<std::uint64_t>(f_.size()))
            return "the file is damaged: its next image directory lies at byte " + std::to_string(next) +
                   ", beyond its " + std::to_string(f_.size()) + " bytes";
        return image_data(entries);
    }

    const Tiff_Entry* find(const std::vector<std::pair<int, Tiff_Entry>>& entries, int tag) const
    {
        for (const auto& [t, e] : entries)
            if (t == tag) return &e;
        return nullptr;
    }
    // The first value of a tag, or `otherwise`.
    std::uint64_t first(const std::vector<std::pair<int, Tiff_Entry>>& entries, int tag,
                        std::uint64_t otherwise)
    {
        const Tiff_Entry* e = find(entries, tag);
        std::uint64_t v = 0;
        const int bytes = e ? tiff_type_bytes(e->type) : 0;
        return e && e->count > 0 && bytes > 0 && bytes <= 8 && f_.unsigned_at(e->values, bytes, v)
                   ? v
                   : otherwise;
    }

    // Every strip or tile the directory places must lie within the file; without their byte counts,
    // uncompressed ones take their whole size.
    std::string image_data(const std::vector<std::pair<int, Tiff_Entry>>& entries)
    {
        const bool tiled = find(entries, 324) != nullptr;
        const Tiff_Entry* offsets = find(entries, tiled ? 324 : 273);
        if (!offsets) return {};
        const Tiff_Entry* counts = find(entries, tiled ? 325 : 279);
        const int offset_bytes = tiff_type_bytes(offsets->type);
        const int count_bytes = counts ? tiff_type_bytes(counts->type) : 0;
        if (offset_bytes == 0 || (counts && count_bytes == 0)) return {};
        for (const Tiff_Entry* table : {offsets, counts})
            if (table && double(table->values) + double(table->count) * tiff_type_bytes(table->type) >
                             double(f_.size()))
                return beyond_end(
                    static_cast<unsigned long long>(double(table->values) +
                                                    double(table->count) * tiff_type_bytes(table->type)),
                    f_.size());
        // What an uncompressed strip or tile takes (YCbCr subsampling aside): with or without byte
        // counts, it must hold its pixels.
        const bool raw = first(entries, 259, 1) == 1 && first(entries, 262, 2) != 6;
        const double width = double(first(entries, 256, 0)), height = double(first(entries, 257, 0));
        const double samples = double(first(entries, 277, 1)), bits = double(first(entries, 258, 1));
        const double per_pixel = first(entries, 284, 1) == 2 ? bits : bits * samples;
        const double row = std::ceil((tiled ? double(first(entries, 322, 0)) : width) * per_pixel / 8);
        const double rows = tiled ? double(first(entries, 323, 0))
                                  : std::min(height, double(first(entries, 278, 0xffffffffULL)));
        const double per_plane = rows > 0 ? std::ceil(height / rows) : 1;
        const auto raw_bytes = [&](std::uint64_t i) {
            if (!raw) return 0.0;
            if (tiled) return row * rows;
            return row * std::min(rows, height - std::fmod(double(i), per_plane) * rows);
        };
        // The tables lie within the file, so their counts are bounded by its size; read a block at a time.
        const std::uint64_t block = 4096;
        std::vector<std::uint64_t> at, bytes;
        for (std::uint64_t i = 0; i < offsets->count; i += block) {
            const std::uint64_t n = std::min(block, offsets->count - i);
            const std::uint64_t m = counts ? std::min(n, counts->count > i ? counts->count - i : 0) : 0;
            f_.table_at(offsets->values + static_cast<long long>(i) * offset_bytes, offset_bytes, n, at);
            bytes.assign(n, 0);
            if (m > 0)
                f_.table_at(counts->values + static_cast<long long>(i) * count_bytes, count_bytes, m, bytes);
            bytes.resize(n);
            for (std::uint64_t k = 0; k < n; ++k) {
                if (at[k] == 0 && bytes[k] == 0) continue; // a tile never written, read as empty
                const double need = raw_bytes(i + k);
                if (counts && double(bytes[k]) < need)
                    return "the file is damaged: its header gives " +
                           std::string(tiled ? "a tile " : "a strip ") + std::to_string(bytes[k]) +
                           (bytes[k] == 1 ? " byte" : " bytes") + " where its pixels take " +
                           std::to_string(static_cast<unsigned long long>(need));
                const double reach = double(at[k]) + std::max(double(bytes[k]), need);
                if (reach > double(f_.size()))
                    return beyond_end(static_cast<unsigned long long>(reach), f_.size());
            }
        }
        return {};
    }

    File_Reader& f_;
    bool big_;
};

std::string tiff_problem(File_Reader& f)
{
    std::string order;
    if (!f.text_at(0, 2, order) || (order != "II" && order != "MM")) return {};
    f.set_big_endian(order == "MM");
    std::uint64_t version = 0, first = 0;
    if (!f.unsigned_at(2, 2, version) || (version != 42 && version != 43)) return {};
    const bool big = version == 43;
    if (!f.unsigned_at(big ? 8 : 4, big ? 8 : 4, first))
        return "the file is damaged: it ends within its header";
    return Tiff_Check(f, big).problem(first);
}

// Components per pixel of a DPX image element's descriptor, or 0 where unknown.
int dpx_components(std::uint64_t descriptor)
{
    if (descriptor >= 1 && descriptor <= 8) return 1;
    switch (descriptor) {
        case 50: return 3;
        case 51:
        case 52: return 4;
        case 100: return 2; // CbYCrY, 4:2:2
        case 101: return 3;
        case 102: return 3;
        case 103: return 4;
        default: return descriptor >= 150 && descriptor <= 156 ? static_cast<int>(descriptor) - 148 : 0;
    }
}

// The file size a DPX header states, and the first image element's rows at their tightest packing after
// its data offset, must lie within the file.
std::string dpx_problem(File_Reader& f)
{
    std::string magic;
    if (!f.text_at(0, 4, magic) || (magic != "SDPX" && magic != "XPDS")) return {};
    f.set_big_endian(magic == "SDPX");
    std::uint64_t stated = 0, header_offset = 0;
    if (!f.unsigned_at(16, 4, stated) || !f.unsigned_at(4, 4, header_offset))
        return "the file is damaged: it ends within its header";
    const std::uint64_t undefined = 0xffffffffULL;
    if (stated != undefined && stated > static_cast<std::uint64_t>(f.size()))
        return "the file is damaged: its header states " + std::to_string(stated) + " bytes, the file has " +
               std::to_string(f.size());
    std::uint64_t width = 0, height = 0, descriptor = 0, bits = 0, encoding = 0, offset = 0;
    if (!f.unsigned_at(772, 4, width) || !f.unsigned_at(776, 4, height) ||
        !f.unsigned_at(800, 1, descriptor) || !f.unsigned_at(803, 1, bits) ||
        !f.unsigned_at(806, 2, encoding) || !f.unsigned_at(808, 4, offset))
        return "the file is damaged: it ends within its header";
    if (offset == undefined || offset == 0) offset = header_offset;
    const int components = dpx_components(descriptor);
    if (encoding != 0 || components == 0 || width == undefined || height == undefined) return {};
    const double reach = double(offset) + double(height) * std::ceil(double(width) * components * bits / 8);
    if (reach > double(f.size())) return beyond_end(static_cast<unsigned long long>(reach), f.size());
    return {};
}

// A Z file's depth values follow its header uncompressed (a compressed one is a gzip stream, not looked
// at here), one float per pixel.
std::string zfile_problem(File_Reader& f)
{
    std::uint64_t magic = 0, width = 0, height = 0;
    f.set_big_endian(false);
    if (!f.unsigned_at(0, 4, magic) || (magic != 0x2f0867abULL && magic != 0xab67082fULL)) return {};
    f.set_big_endian(magic == 0xab67082fULL);
    if (!f.unsigned_at(4, 2, width) || !f.unsigned_at(6, 2, height))
        return "the file is damaged: it ends within its header";
    const double reach = 136 + double(width) * double(height) * 4;
    if (reach > double(f.size())) return beyond_end(static_cast<unsigned long long>(reach), f.size());
    return {};
}

// A Cineon file's image data follows its header at the offset it gives: lines of its first channel's
// size, each of 32-bit words of three 10-bit samples in the common packing (pixels interleaved, packed
// into 32-bit words), else at least as tightly packed as its bits allow. The library's reader leaves the
// samples in a line's last word unread where they do not fill it (a grey line of 2048 pixels).
std::string cineon_problem(File_Reader& f)
{
    std::uint64_t magic = 0;
    f.set_big_endian(true);
    if (!f.unsigned_at(0, 4, magic) || (magic != 0x802a5fd7ULL && magic != 0xd75f2a80ULL)) return {};
    f.set_big_endian(magic == 0x802a5fd7ULL);
    std::uint64_t offset = 0, channels = 0, bits = 0, width = 0, height = 0, interleave = 0, packing = 0;
    if (!f.unsigned_at(4, 4, offset) || !f.unsigned_at(193, 1, channels) || !f.unsigned_at(198, 1, bits) ||
        !f.unsigned_at(200, 4, width) || !f.unsigned_at(204, 4, height) ||
        !f.unsigned_at(680, 1, interleave) || !f.unsigned_at(681, 1, packing))
        return "the file is damaged: it ends within its header";
    const double samples = double(width) * double(channels);
    const bool words_of_three = bits == 10 && interleave == 0 && (packing == 5 || packing == 6);
    const double reach =
        double(offset) + (words_of_three ? double(height) * std::ceil(samples / 3) * 4
                                         : std::ceil(double(height) * samples * double(bits) / 8));
    if (reach > double(f.size())) return beyond_end(static_cast<unsigned long long>(reach), f.size());
    if (words_of_three && std::fmod(samples, 3) != 0)
        return "its lines of " + std::to_string(static_cast<unsigned long long>(samples)) +
               " 10-bit samples end in a 32-bit word they part fill, which the image library's Cineon "
               "reader leaves unread";
    return {};
}

// Each image an icon file's directory lists must begin within the file, and one stored as PNG must hold
// its chunks up to its first image data (the library's icon reader divides by what a cut PNG header
// leaves as zero). Looked at only in files named .ico, as other formats can begin with the same bytes.
std::string ico_problem(File_Reader& f, const std::string& path)
{
    const auto dot = path.rfind('.');
    std::string extension = dot == std::string::npos ? "" : path.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::uint64_t reserved = 1, type = 0, count = 0;
    if (extension != ".ico" || !f.unsigned_at(0, 2, reserved) || !f.unsigned_at(2, 2, type) ||
        !f.unsigned_at(4, 2, count) || reserved != 0 || (type != 1 && type != 2))
        return {};
    for (std::uint64_t i = 0; i < count; ++i) {
        const long long entry = 6 + 16 * static_cast<long long>(i);
        std::uint64_t bytes = 0, at = 0;
        if (!f.unsigned_at(entry + 8, 4, bytes) || !f.unsigned_at(entry + 12, 4, at))
            return "the file is damaged: its directory of images is cut short";
        if (at >= static_cast<std::uint64_t>(f.size()) || double(at) + double(bytes) > double(f.size()))
            return beyond_end(static_cast<unsigned long long>(std::max(at + 1, at + bytes)), f.size());
        std::string signature;
        if (!f.text_at(static_cast<long long>(at), 8, signature) || signature != "\x89PNG\r\n\x1a\n")
            continue;
        f.set_big_endian(true); // PNG's numbers
        std::string chunk;
        for (long long c = static_cast<long long>(at) + 8; chunk != "IDAT";) {
            std::uint64_t length = 0;
            if (!f.unsigned_at(c, 4, length) || !f.text_at(c + 4, 4, chunk) ||
                double(c) + 12 + double(length) > double(f.size()))
                return "the file is damaged: its image " + std::to_string(i) + " is cut short";
            c += 12 + static_cast<long long>(length);
        }
        f.set_big_endian(false);
    }
    return {};
}

} // namespace

std::string header_claims_problem(const std::string& path)
{
    File_Reader f(path);
    if (f.size() < 0) return {};
    if (std::string p = tiff_problem(f); !p.empty()) return p;
    if (std::string p = dpx_problem(f); !p.empty()) return p;
    if (std::string p = zfile_problem(f); !p.empty()) return p;
    if (std::string p = cineon_problem(f); !p.empty()) return p;
    if (std::string p = softimage_problem(path); !p.empty()) return p;
    return ico_problem(f, path);
}

} // namespace kv::render
