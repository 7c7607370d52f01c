#include "exr_header_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace kv::render {
namespace {

// The header's fields read in file order, little-endian.
class Reader {
public:
    explicit Reader(const std::vector<char>& bytes) : bytes_(bytes) {}

    bool string(std::string& s)
    {
        const auto end = std::find(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), bytes_.end(), '\0');
        if (end == bytes_.end()) return false;
        s.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), end);
        at_ = static_cast<size_t>(end - bytes_.begin()) + 1;
        return true;
    }
    bool int32(std::int32_t& v)
    {
        if (at_ + 4 > bytes_.size()) return false;
        std::uint32_t u = 0;
        for (int i = 3; i >= 0; --i)
            u = (u << 8) | static_cast<unsigned char>(bytes_[at_ + static_cast<size_t>(i)]);
        std::memcpy(&v, &u, 4);
        at_ += 4;
        return true;
    }
    bool skip(std::int64_t n)
    {
        if (n < 0 || static_cast<std::uint64_t>(n) > bytes_.size() - at_) return false;
        at_ += static_cast<size_t>(n);
        return true;
    }
    size_t at() const { return at_; }

private:
    const std::vector<char>& bytes_;
    size_t at_ = 0;
};

// The compressions in the order of their numbers in a header, and the rows a chunk holds under each.
const char* const compression_names[] = {"none",  "rle", "zips", "zip",  "piz",
                                         "pxr24", "b44", "b44a", "dwaa", "dwab"};
const int chunk_rows[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};

int rows_per_chunk(int compression)
{
    return compression >= 0 && compression < 10 ? chunk_rows[compression] : 256;
}

} // namespace

std::string exr_header_problem(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    in.seekg(0, std::ios::end);
    const long long file_size = static_cast<long long>(in.tellg());
    in.seekg(0);
    std::vector<char> bytes(static_cast<size_t>(std::clamp<long long>(file_size, 0, 1 << 20)));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    Reader r(bytes);
    std::int32_t magic = 0, version = 0;
    if (!r.int32(magic) || magic != 20000630 || !r.int32(version)) return {};
    const bool tiled = version & 0x200, deep = version & 0x800, multipart = version & 0x1000;
    if (deep || multipart) return {};

    std::int32_t box[4] = {0, 1, -1, 0};
    bool has_window = false;
    int compression = 0;
    std::int32_t tile_w = 0, tile_h = 0;
    for (;;) {
        std::string name, type;
        std::int32_t size = 0;
        if (!r.string(name)) return "its header is cut short";
        if (name.empty()) break;
        if (!r.string(type) || !r.int32(size) || size < 0) return "its header is cut short";
        const size_t value = r.at();
        if (name == "dataWindow" && type == "box2i" && size == 16) {
            for (auto& v : box)
                r.int32(v);
            has_window = true;
        } else if (name == "compression" && size == 1 && value < bytes.size()) {
            compression = static_cast<unsigned char>(bytes[value]);
        } else if (name == "tiles" && size >= 8) {
            r.int32(tile_w);
            r.int32(tile_h);
        }
        if (r.at() > value + static_cast<size_t>(size) ||
            !r.skip(static_cast<std::int64_t>(value) + size - static_cast<std::int64_t>(r.at())))
            return "its header is cut short";
    }
    if (!has_window) return {};
    const long long width = static_cast<long long>(box[2]) - box[0] + 1;
    const long long height = static_cast<long long>(box[3]) - box[1] + 1;
    if (width <= 0 || height <= 0) return "its header names an empty data window";
    if (tiled && (tile_w <= 0 || tile_h <= 0)) return "its header names tiles without a size";
    // Every chunk has an 8-byte entry in the offset table and at least 8 bytes of its own.
    const long long chunks = tiled ? ((width + tile_w - 1) / tile_w) * ((height + tile_h - 1) / tile_h)
                                   : (height + rows_per_chunk(compression) - 1) / rows_per_chunk(compression);
    if (chunks > (file_size - static_cast<long long>(r.at())) / 16)
        return "the file is damaged: its header claims " + std::to_string(width) + "x" +
               std::to_string(height) + " pixels in " + std::to_string(chunks) + " parts, more than its " +
               std::to_string(file_size) + " bytes can hold";
    return {};
}

int exr_rows_per_chunk(const std::string& compression)
{
    const std::string name = compression.substr(0, compression.find(':')); // "dwaa:45" names a level
    for (int c = 0; c < 10; ++c)
        if (name == compression_names[c]) return rows_per_chunk(c);
    return rows_per_chunk(-1);
}

} // namespace kv::render
