#include "exr_header_check.h"

#include "exr_codec.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iomanip>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace kv::render {
namespace {

// The header's fields read in file order, little-endian, straight from the file: a header may be of
// any length (a long description, say), and values that are not looked at are skipped unread.
class Reader {
public:
    Reader(std::istream& in, long long size) : in_(in), size_(size) {}

    // A name or type: OpenEXR allows at most 255 bytes.
    bool string(std::string& s)
    {
        s.clear();
        for (char c; in_.get(c);) {
            if (c == '\0') return true;
            if (s.size() == 255) return false;
            s += c;
        }
        return false;
    }
    bool int32(std::int32_t& v)
    {
        unsigned char b[4];
        if (!in_.read(reinterpret_cast<char*>(b), 4)) return false;
        const std::uint32_t u = b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t{b[3]} << 24);
        v = static_cast<std::int32_t>(u);
        return true;
    }
    bool byte(unsigned char& v)
    {
        char c = 0;
        if (!in_.get(c)) return false;
        v = static_cast<unsigned char>(c);
        return true;
    }
    bool bytes(std::int32_t n, std::string& s)
    {
        s.assign(static_cast<size_t>(n), '\0');
        return in_.read(s.data(), n).good();
    }
    // Moves on to `to`, which lies within the file.
    bool seek(long long to)
    {
        if (to < at() || to > size_) return false;
        in_.seekg(to);
        return in_.good();
    }
    long long at() { return static_cast<long long>(in_.tellg()); }
    // Little-endian unsigned integers of `bytes` each at `at`, anywhere within the file.
    bool values_at(long long at, int bytes, size_t count, std::vector<std::uint64_t>& values)
    {
        raw_.resize(count * static_cast<size_t>(bytes));
        if (at < 0 || static_cast<double>(at) + static_cast<double>(raw_.size()) > static_cast<double>(size_))
            return false;
        in_.clear();
        in_.seekg(at);
        if (!in_.read(raw_.data(), static_cast<std::streamsize>(raw_.size()))) return false;
        values.assign(count, 0);
        for (size_t i = 0; i < count; ++i)
            for (int b = bytes - 1; b >= 0; --b)
                values[i] =
                    values[i] << 8 |
                    static_cast<unsigned char>(raw_[i * static_cast<size_t>(bytes) + static_cast<size_t>(b)]);
        return true;
    }

private:
    std::istream& in_;
    long long size_;
    std::string raw_;
};

// What the header of one part claims.
struct Part {
    std::int32_t box[4] = {0, 0, -1, -1}; // data window: x min, y min, x max, y max
    bool has_window = false;
    int compression = 0;
    std::int32_t tile_width = 0, tile_height = 0;
    int level_mode = 0; // one level, MIP levels, RIP levels
    bool round_up = false;
    std::string type; // "scanlineimage", "tiledimage", "deepscanline", "deeptile"; empty in a single part
    long long chunk_count = -1; // as the header states it, when it does
};

// The compressions in the order of their numbers in a header.
const char* const compression_names[] = {"none",  "rle", "zips", "zip",  "piz",
                                         "pxr24", "b44", "b44a", "dwaa", "dwab"};

int rows_per_chunk(int compression)
{
    return exr_rows_per_chunk(compression >= 0 && compression < 10 ? compression_names[compression] : "");
}

// Reads one header's attributes up to the empty name that ends them; false when the file ends first.
// `any` tells whether there was an attribute at all.
bool read_part(Reader& r, Part& part, bool& any)
{
    any = false;
    for (;;) {
        std::string name, type;
        std::int32_t size = 0;
        if (!r.string(name)) return false;
        if (name.empty()) return true;
        any = true;
        if (!r.string(type) || !r.int32(size) || size < 0) return false;
        const long long value = r.at();
        bool read = true;
        if (name == "dataWindow" && type == "box2i" && size == 16) {
            for (auto& v : part.box)
                read = read && r.int32(v);
            part.has_window = true;
        } else if (name == "compression" && size == 1) {
            unsigned char c = 0;
            read = r.byte(c);
            part.compression = c;
        } else if (name == "tiles" && size >= 9) {
            unsigned char mode = 0;
            read = r.int32(part.tile_width) && r.int32(part.tile_height) && r.byte(mode);
            part.level_mode = mode & 0xf;
            part.round_up = (mode >> 4) != 0;
        } else if (name == "type" && size <= 64) {
            read = r.bytes(size, part.type);
        } else if (name == "chunkCount" && size == 4) {
            std::int32_t n = 0;
            read = r.int32(n);
            part.chunk_count = n;
        }
        if (!read || !r.seek(value + size)) return false;
    }
}

// The levels of a size: its largest power of two, rounded as the file says, and one.
int level_count(double size, bool round_up)
{
    int levels = 1;
    for (double s = size; s > 1; s = round_up ? std::ceil(s / 2) : std::floor(s / 2))
        ++levels;
    return levels;
}

// Tiles of `tile` along a side of `size` at every level the part holds along it.
double tiles_along(double size, double tile, int levels, bool round_up)
{
    double tiles = 0;
    for (int l = 0; l < levels; ++l) {
        const double scale = std::ldexp(1.0, l);
        tiles +=
            std::ceil(std::max(1.0, round_up ? std::ceil(size / scale) : std::floor(size / scale)) / tile);
    }
    return tiles;
}

// The chunks of a tiled part: its tiles at every level (MIP levels are square in number, RIP levels
// every pairing of a width and a height).
double tiles_of(const Part& p, double width, double height)
{
    const double w = p.tile_width, h = p.tile_height;
    if (p.level_mode == 1) {
        const int levels = level_count(std::max(width, height), p.round_up);
        double tiles = 0;
        for (int l = 0; l < levels; ++l) {
            const double scale = std::ldexp(1.0, l);
            tiles +=
                tiles_along(width / scale, w, 1, p.round_up) * tiles_along(height / scale, h, 1, p.round_up);
        }
        return tiles;
    }
    if (p.level_mode == 2)
        return tiles_along(width, w, level_count(width, p.round_up), p.round_up) *
               tiles_along(height, h, level_count(height, p.round_up), p.round_up);
    return std::ceil(width / w) * std::ceil(height / h);
}

std::string count_text(double n)
{
    std::ostringstream s;
    s << std::fixed << std::setprecision(0) << n;
    return s.str();
}

} // namespace

std::string exr_header_problem(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    in.seekg(0, std::ios::end);
    const long long file_size = static_cast<long long>(in.tellg());
    in.seekg(0);
    Reader r(in, file_size);
    std::int32_t magic = 0, version = 0;
    if (!r.int32(magic) || magic != 20000630 || !r.int32(version)) return {};
    const bool single_tiled = version & 0x200, single_deep = version & 0x800, multipart = version & 0x1000;

    // A single part's header, or every part's header up to the empty one that ends them.
    std::vector<Part> parts;
    for (;;) {
        Part part;
        bool any = false;
        if (!read_part(r, part, any)) return "its header is cut short";
        if (!any && multipart) break;
        if (!any) return "its header is empty";
        parts.push_back(part);
        if (!multipart) break;
    }
    if (parts.empty()) return "its header is empty";
    const auto deep = [&](const Part& p) { return multipart ? p.type.rfind("deep", 0) == 0 : single_deep; };
    const auto tiled = [&](const Part& p) {
        return multipart ? p.type == "tiledimage" || p.type == "deeptile" : single_tiled;
    };
    if (deep(parts[0]))
        return "it holds deep data (several samples per pixel), and kv-render reads only flat images";

    // Every chunk has an 8-byte entry in an offset table and at least 8 bytes of its own. Counted in
    // double: a 32-bit window in 1x1 tiles has more chunks than a 64-bit integer holds.
    std::vector<double> counts;
    double chunks = 0;
    for (const Part& p : parts) {
        if (!p.has_window) return {};
        const double width = double(p.box[2]) - p.box[0] + 1, height = double(p.box[3]) - p.box[1] + 1;
        if (width <= 0 || height <= 0) return "its header names an empty data window";
        if (tiled(p) && (p.tile_width <= 0 || p.tile_height <= 0))
            return "its header names tiles without a size";
        if (p.chunk_count < -1) return "its header names a negative number of parts";
        const double own = tiled(p) ? tiles_of(p, width, height)
                                    : std::ceil(height / (deep(p) ? 1 : rows_per_chunk(p.compression)));
        counts.push_back(p.chunk_count >= 0 ? double(p.chunk_count) : own);
        chunks += std::max(own, counts.back());
    }
    const long long tables = r.at();
    if (chunks > double(file_size - tables) / 16) {
        const Part& p = parts[0];
        const std::string claim =
            parts.size() == 1 ? "its header claims " + count_text(double(p.box[2]) - p.box[0] + 1) + "x" +
                                    count_text(double(p.box[3]) - p.box[1] + 1) + " pixels in"
                              : "the headers of its " + std::to_string(parts.size()) + " images claim";
        return "the file is damaged: " + claim + " " + count_text(chunks) + " parts, more than its " +
               std::to_string(file_size) + " bytes can hold";
    }

    // Every chunk the offset tables place, in every part (not only the one read), must begin after the
    // tables and end within the file: a cut file has chunks beyond its end, or none where the writer
    // never came (offset 0), which the library would rebuild from what is left.
    long long table = tables;
    const long long data =
        tables + 8 * static_cast<long long>(std::accumulate(counts.begin(), counts.end(), 0.0));
    std::vector<std::uint64_t> offsets, head;
    for (size_t p = 0; p < parts.size(); ++p) {
        // A chunk begins with its part's number (in a file of several), its place (a row, or a tile's
        // four numbers), and the size of its data.
        const int place = (multipart ? 1 : 0) + (tiled(parts[p]) ? 4 : 1);
        const auto n = static_cast<size_t>(counts[p]);
        for (size_t first = 0; first < n; first += 4096) {
            const size_t block = std::min<size_t>(4096, n - first);
            if (!r.values_at(table + 8 * static_cast<long long>(first), 8, block, offsets))
                return "the file is damaged: its table of image data is cut short";
            for (const std::uint64_t at : offsets) {
                if (at < static_cast<std::uint64_t>(data) || at >= static_cast<std::uint64_t>(file_size))
                    return "the file is damaged: its table places image data at byte " + std::to_string(at) +
                           ", " +
                           (at == 0 ? "where none was written"
                                    : "outside its " + std::to_string(file_size) + " bytes");
                if (deep(parts[p])) continue;
                if (!r.values_at(static_cast<long long>(at), 4, static_cast<size_t>(place + 1), head))
                    return "the file is damaged: its image data is cut short at byte " +
                           std::to_string(file_size);
                const double end = double(at) + 4.0 * (place + 1) + double(head.back());
                if (end > double(file_size))
                    return "the file is damaged: its image data runs to byte " + count_text(end) +
                           ", beyond its " + std::to_string(file_size) + " bytes";
            }
        }
        table += 8 * static_cast<long long>(n);
    }
    return {};
}

} // namespace kv::render
