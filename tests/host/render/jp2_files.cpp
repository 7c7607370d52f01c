/*
 * Decodes a JPEG 2000 file in two independent passes. read_boxes walks the raw bytes' box tree for
 * the channel definitions and colour space. read_jp2 then runs opj_decompress to write one PGX
 * file per component, reads each back with read_pgx and interleaves the planes into a Known_Image.
 * The box fields are filled before the command runs, so they survive a failed decode that leaves
 * the image empty. Each plane file is removed right after its read is attempted.
 */
#include "jp2_files.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "byte_source.h"
#include "test_file_bytes.h"

namespace kv::test {
namespace {

unsigned big(const std::string& b, size_t at, int bytes)
{
    return Byte_Source{b}.number(at, bytes);
}

// The boxes from `begin` to `end`: the channel definitions and colour space inside the header box.
void read_boxes(const std::string& b, size_t begin, size_t end, Jp2_Decoded& d)
{
    for (size_t at = begin; at + 8 <= end;) {
        size_t length = big(b, at, 4);
        const std::string type = b.substr(at + 4, 4);
        // A length of 0 means the box runs to the end of its enclosing range, as the format allows
        // for a last box.
        if (length == 0) length = end - at;
        // A length under the 8-byte header, or one running past `end`, stops the walk. This
        // includes 1, the extended-length form.
        if (length < 8 || at + length > end) return;
        // The header superbox holds the cdef and colr boxes, so its contents are walked with the
        // same rules, bounded by the header's own end.
        if (type == "jp2h") read_boxes(b, at + 8, at + length, d);
        if (type == "cdef" && length >= 10) {
            const unsigned count = big(b, at + 8, 2);
            // Each entry is 6 bytes after the 2-byte count, and the bound stops at the box's end
            // even when the count claims more: a 20-byte box with count 5 yields only one entry.
            for (unsigned i = 0; i < count && at + 10 + 6 * (i + 1) <= at + length; ++i) {
                const size_t e = at + 10 + 6 * i;
                d.definitions.push_back({static_cast<int>(big(b, e, 2)), static_cast<int>(big(b, e + 2, 2)),
                                         static_cast<int>(big(b, e + 4, 2))});
            }
        }
        // Method 1 is the enumerated colour space, whose 4-byte value follows the method,
        // precedence and approximation bytes. Other methods leave colour_space at -1.
        if (type == "colr" && length >= 15 && b[at + 8] == 1)
            d.colour_space = static_cast<int>(big(b, at + 11, 4));
        at += length;
    }
}

// One PGX file: "PG ML + 8 W H\n" and its samples, high byte first.
bool read_pgx(const std::string& path, std::vector<double>& values, int& width, int& height, int& bits,
              bool& is_signed)
{
    const std::string b = bytes_of_file(path);
    const size_t line = b.find('\n');
    if (line == std::string::npos) return false;
    std::istringstream header(b.substr(0, line));
    std::string pg, order, sign;
    header >> pg >> order >> sign >> bits >> width >> height;
    // A header word that does not parse, or bits outside 1 to 16, rejects the plane.
    if (!header || pg != "PG" || order != "ML" || bits < 1 || bits > 16) return false;
    is_signed = sign == "-";
    // Samples of up to 8 bits take one byte and wider ones two, so a 12-bit 3 x 2 plane needs 12
    // bytes after the newline.
    const size_t size = bits > 8 ? 2 : 1, count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (b.size() < line + 1 + count * size) return false;
    values.clear();
    const double most = largest_code(bits);
    for (size_t i = 0; i < count; ++i)
        values.push_back(big(b, line + 1 + i * size, static_cast<int>(size)) / most);
    return true;
}

} // namespace

Jp2_Decoded read_jp2(const std::string& path, const std::string& folder)
{
    Jp2_Decoded d;
    const std::string b = bytes_of_file(path);
    read_boxes(b, 0, b.size(), d);
    // The loop below looks for opj_decompress's per-component output as stem_0.pgx, stem_1.pgx and
    // so on.
    const std::string stem = (std::filesystem::path(folder) / "opj_decoded").string();
    const std::string command = "opj_decompress -i '" + path + "' -o '" + stem + ".pgx' > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return d;
    std::vector<std::vector<double>> planes;
    int width = 0, height = 0;
    // Components are taken in order until the next numbered file is missing. A plane that fails to
    // read returns with no image.
    for (int c = 0;; ++c) {
        const std::string plane = stem + "_" + std::to_string(c) + ".pgx";
        std::vector<double> values;
        int bits = 0;
        bool is_signed = false;
        if (!std::filesystem::exists(plane)) break;
        const bool read = read_pgx(plane, values, width, height, bits, is_signed);
        std::filesystem::remove(plane);
        if (!read) return d;
        planes.push_back(std::move(values));
        d.precision.push_back(bits);
        d.is_signed = d.is_signed || is_signed;
    }
    // Only 1 to 4 components have channel names, so a file with none or more than four stays
    // empty.
    if (planes.empty() || planes.size() > 4) return d;
    d.image = Known_Image(width, height, channels_for_count(static_cast<int>(planes.size())));
    // Pixel i's component c lands at i * count + c.
    for (size_t i = 0; i < static_cast<size_t>(width) * static_cast<size_t>(height); ++i)
        for (size_t c = 0; c < planes.size(); ++c)
            d.image.values[i * planes.size() + c] = planes[c][i];
    return d;
}

} // namespace kv::test
