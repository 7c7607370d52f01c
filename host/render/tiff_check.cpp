// The look at a TIFF file before the image library reads it: the chain of its directories (pages and
// reduced images) must lie within the file, and every strip or tile they place too, since the library's
// reader fills what lies beyond the end with zeros (after allocating the rows a header claims, however
// large). Variants of the format that the library's reader gets wrong are refused by name, on any page.
// A camera's raw file is a TIFF in form, but its image is the sensor's mosaic, which kv-render does not
// develop: it is known by its tags.
#include "format_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kv::render {
namespace {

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
            const int page = static_cast<int>(seen.size()) - 1;
            if (const std::string p = directory(static_cast<long long>(at), page, next); !p.empty()) return p;
            at = next;
        }
        return {};
    }

    // The entries of the directory at `at`, and where the next one lies; false where it lies beyond the
    // file's end.
    bool read_directory(long long at, std::vector<std::pair<int, Tiff_Entry>>& entries, std::uint64_t& next)
    {
        const int count_bytes = big_ ? 8 : 2, entry_bytes = big_ ? 20 : 12, link_bytes = big_ ? 8 : 4;
        std::uint64_t n = 0;
        if (!f_.unsigned_at(at, count_bytes, n) ||
            static_cast<double>(at) + count_bytes + double(n) * entry_bytes + link_bytes > double(f_.size()))
            return false;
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
        return true;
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
    // Every value of a tag of integers (no more than the file holds).
    std::vector<std::uint64_t> values(const std::vector<std::pair<int, Tiff_Entry>>& entries, int tag)
    {
        const Tiff_Entry* e = find(entries, tag);
        std::vector<std::uint64_t> all;
        const int bytes = e ? tiff_type_bytes(e->type) : 0;
        if (e && bytes > 0 && e->count <= 4096) f_.table_at(e->values, bytes, e->count, all);
        return all;
    }

private:
    std::string directory(long long at, int page, std::uint64_t& next)
    {
        std::vector<std::pair<int, Tiff_Entry>> entries;
        if (!read_directory(at, entries, next))
            return "the file is damaged: its image directory at byte " + std::to_string(at) +
                   " lies beyond its " + std::to_string(f_.size()) + " bytes";
        if (next >= static_cast<std::uint64_t>(f_.size()))
            return "the file is damaged: its next image directory lies at byte " + std::to_string(next) +
                   ", beyond its " + std::to_string(f_.size()) + " bytes";
        if (const std::string p = image_data(entries); !p.empty()) return p;
        const std::string wrong = misread(entries);
        return wrong.empty() || page == 0 ? wrong : "its page " + std::to_string(page) + ": " + wrong;
    }

    // Why the image library's TIFF reader would not give the pixels the directory describes, or empty.
    std::string misread(const std::vector<std::pair<int, Tiff_Entry>>& entries)
    {
        const std::uint64_t bits = first(entries, 258, 1), format = first(entries, 339, 1);
        const std::uint64_t photometric = first(entries, 262, 2), orientation = first(entries, 274, 1);
        const std::string reader = ", which the image library's TIFF reader ";
        // It widens integer samples of other sizes into its types wrongly (24-bit ones with their bytes
        // out of order), or refuses them.
        const bool is_signed = format == 2;
        if ((format == 1 || is_signed) && !reads_integer_bits(bits, is_signed))
            return "its samples are " + std::to_string(bits) + "-bit " + (is_signed ? "signed" : "unsigned") +
                   " integers" + reader + "does not read as stored";
        // It turns only unsigned grey of up to 8 bits the right way up.
        if (photometric == 0 && (format != 1 || bits > 8))
            return "its grey is stored white at 0 (MinIsWhite) in " + std::to_string(bits) + "-bit " +
                   (format == 3 ? "floating point " : "") + "samples" + reader + "reads as black at 0";
        // It reads 64-bit floating point in tiles of interleaved samples as zeros, without a word.
        if (format == 3 && bits == 64 && find(entries, 322) && first(entries, 284, 1) != 2)
            return "its samples are 64-bit floating point in tiles of interleaved channels" + reader +
                   "reads as zeros";
        if (orientation >= 2 && orientation <= 8)
            return "its Orientation tag (" + std::to_string(orientation) +
                   ") says its rows are to be shown " + turned_text(orientation) + reader +
                   "does not do (oiiotool --reorient turns them first)";
        return {};
    }

    // The integer samples the library's reader reads as stored: it widens 1, 2 and 4 bits into 8 by
    // repeating them, 10, 12 and 14 into 16.
    static bool reads_integer_bits(std::uint64_t bits, bool is_signed)
    {
        if (bits == 8 || bits == 16 || bits == 32) return true;
        return !is_signed && (bits == 1 || bits == 2 || bits == 4 || bits == 10 || bits == 12 || bits == 14);
    }

    // How an Orientation of 2 to 8 has the stored rows shown.
    static std::string turned_text(std::uint64_t orientation)
    {
        static const char* const ways[] = {"mirrored left to right",
                                           "turned by 180 degrees",
                                           "mirrored top to bottom",
                                           "mirrored along their diagonal (rows as columns)",
                                           "turned by 90 degrees clockwise",
                                           "mirrored along their other diagonal",
                                           "turned by 90 degrees anticlockwise"};
        return ways[orientation - 2];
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

// The byte order and kind of a TIFF file (BigTIFF when `big`); false for no TIFF.
bool tiff_header(File_Reader& f, bool& big)
{
    std::string order;
    if (!f.text_at(0, 2, order) || (order != "II" && order != "MM")) return false;
    f.set_big_endian(order == "MM");
    std::uint64_t version = 0;
    if (!f.unsigned_at(2, 2, version) || (version != 42 && version != 43)) return false;
    big = version == 43;
    return true;
}

// The photometric interpretations of a sensor's mosaic: a colour filter array, or linear raw values.
bool is_sensor_data(std::uint64_t photometric)
{
    return photometric == 32803 || photometric == 34892;
}

} // namespace

std::string tiff_problem(File_Reader& f)
{
    bool big = false;
    std::uint64_t first = 0;
    if (!tiff_header(f, big)) return {};
    if (!f.unsigned_at(big ? 8 : 4, big ? 8 : 4, first))
        return "the file is damaged: it ends within its header";
    return Tiff_Check(f, big).problem(first);
}

bool tiff_is_camera_raw(File_Reader& f)
{
    bool big = false;
    std::uint64_t first = 0, next = 0;
    if (!tiff_header(f, big) || !f.unsigned_at(big ? 8 : 4, big ? 8 : 4, first)) return false;
    // Canon's raw files say so after the header.
    if (std::string mark; f.text_at(8, 2, mark) && mark == "CR") return true;
    Tiff_Check tiff(f, big);
    std::vector<std::pair<int, Tiff_Entry>> entries;
    if (!tiff.read_directory(static_cast<long long>(first), entries, next)) return false;
    const int dng_version = 50706, photometric = 262, sub_directories = 330;
    if (tiff.find(entries, dng_version) || is_sensor_data(tiff.first(entries, photometric, 0))) return true;
    // The mosaic often lies in a directory of the first one's, beside a preview.
    for (const std::uint64_t at : tiff.values(entries, sub_directories)) {
        std::vector<std::pair<int, Tiff_Entry>> sub;
        if (tiff.read_directory(static_cast<long long>(at), sub, next) &&
            is_sensor_data(tiff.first(sub, photometric, 0)))
            return true;
    }
    return false;
}

bool tiff_holds_ycbcr(File_Reader& f)
{
    bool big = false;
    std::uint64_t at = 0;
    if (!tiff_header(f, big) || !f.unsigned_at(big ? 8 : 4, big ? 8 : 4, at)) return false;
    Tiff_Check tiff(f, big);
    const int photometric = 262, ycbcr = 6;
    std::set<std::uint64_t> seen;
    while (at != 0 && seen.insert(at).second) {
        std::vector<std::pair<int, Tiff_Entry>> entries;
        if (!tiff.read_directory(static_cast<long long>(at), entries, at)) return false;
        if (tiff.first(entries, photometric, 0) == ycbcr) return true;
    }
    return false;
}

} // namespace kv::render
