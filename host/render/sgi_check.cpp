// The look at an SGI file before the image library reads it (format_checks.h): its rows must lie within
// the file, and each run-length encoded row must fill its width and no more (the library's reader aborts
// the process on a row that runs beyond it), within the bytes its table gives it.
#include "format_checks.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kv::render {
namespace {

constexpr std::uint64_t header_bytes = 512;

struct Sgi_Head {
    std::uint64_t rle = 0, bytes = 0, dimension = 0, width = 0, height = 0, channels = 0, colour_map = 0;
};

std::string damaged(const std::string& why)
{
    return "the file is damaged: " + why;
}

// Why the run-length encoded row of `length` bytes at `start` does not decode into `width` samples of
// `bytes` bytes each (packets of a count in the low 7 bits: samples as they are where the high bit is
// set, else one sample repeated; a count of 0 ends the row), or empty.
std::string row_problem(File_Reader& f, std::uint64_t start, std::uint64_t length, const Sgi_Head& h,
                        std::string& row)
{
    if (start + length > static_cast<std::uint64_t>(f.size())) return beyond_end(start + length, f.size());
    if (!f.text_at(static_cast<long long>(start), static_cast<int>(length), row))
        return damaged("a row cannot be read");
    const auto sample = [&](std::uint64_t at) {
        return h.bytes == 1
                   ? static_cast<unsigned char>(row[at])
                   : static_cast<unsigned char>(row[at]) << 8 | static_cast<unsigned char>(row[at + 1]);
    };
    std::uint64_t filled = 0;
    for (std::uint64_t at = 0; filled < h.width;) {
        if (at + h.bytes > length) return damaged("a run-length encoded row ends before its width");
        const unsigned packet = sample(at);
        const std::uint64_t count = packet & 0x7f;
        if (count == 0) return damaged("a run-length encoded row ends before its width");
        at += h.bytes * (packet & 0x80 ? count + 1 : 2);
        if ((filled += count) > h.width || at > length)
            return damaged("a run-length encoded row runs beyond its width or its bytes");
    }
    return {};
}

// Every run-length encoded row, by the tables of their starts and lengths after the header.
std::string rows_problem(File_Reader& f, const Sgi_Head& h, std::uint64_t rows)
{
    std::vector<std::uint64_t> starts, lengths;
    if (!f.table_at(header_bytes, 4, rows, starts) || !f.table_at(header_bytes + 4 * rows, 4, rows, lengths))
        return beyond_end(header_bytes + 8 * rows, f.size());
    std::string row;
    // A row takes at least a packet for every 127 samples, and each sample twice at most.
    const std::uint64_t most = (h.width + h.width / 127 + 2) * h.bytes * 2;
    for (std::uint64_t r = 0; r < rows; ++r) {
        if (lengths[r] > most) return damaged("a run-length encoded row is longer than its width allows");
        if (std::string why = row_problem(f, starts[r], lengths[r], h, row); !why.empty()) return why;
    }
    return {};
}

} // namespace

std::string sgi_problem(File_Reader& f)
{
    f.set_big_endian(true);
    Sgi_Head h;
    if (!f.unsigned_at(2, 1, h.rle) || !f.unsigned_at(3, 1, h.bytes) || !f.unsigned_at(4, 2, h.dimension) ||
        !f.unsigned_at(6, 2, h.width) || !f.unsigned_at(8, 2, h.height) ||
        !f.unsigned_at(10, 2, h.channels) || !f.unsigned_at(104, 4, h.colour_map) ||
        f.size() < static_cast<long long>(header_bytes))
        return damaged("it ends within its header");
    if (h.colour_map != 0)
        return "it is an SGI file of colour map type " + std::to_string(h.colour_map) +
               " (dithered, screen or a colour map), which the image library's SGI reader reads as grey";
    if (h.dimension < 1 || h.dimension > 3 || h.width < 1 || h.height < 1 || h.channels < 1)
        return damaged("its header gives " + std::to_string(h.width) + "x" + std::to_string(h.height) + "x" +
                       std::to_string(h.channels) + " samples in dimension " + std::to_string(h.dimension));
    // One row of one channel, rows of one channel, or rows of every channel, as the reader takes them.
    const std::uint64_t rows = (h.dimension == 1 ? 1 : h.height) * (h.dimension == 3 ? h.channels : 1);
    if (h.rle) return rows_problem(f, h, rows);
    const std::uint64_t reach = header_bytes + rows * h.width * h.bytes;
    return reach > static_cast<std::uint64_t>(f.size()) ? beyond_end(reach, f.size()) : std::string();
}

} // namespace kv::render
