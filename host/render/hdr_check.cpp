// The look at a Radiance HDR file before the image library reads it (format_checks.h). The library's
// reader gives the pixels in the order the file stores them and reports any other order only as an
// orientation, which kv-render does not apply: a file is read only where its resolution line is
// "-Y N +X M" (rows from the top, each from the left), the order Radiance's own programs write. Its rows
// are followed to the file's end: a row in the old run-length encoding, where a pixel 1,1,1 repeats the
// one before, is read by the library as a dark pixel. CIE XYZ pixels are named rather than left to the
// library's message. The values read are the stored ones: EXPOSURE says how far the picture was scaled
// from the light it shows, and a compositor works on the picture as it looks.
#include "format_checks.h"

#include <cstdlib>
#include <sstream>
#include <string>

#include "forward_reader.h"

namespace kv::render {
namespace {

// A header line, without its end; false at the file's end or past any line a header has.
bool read_line(Forward_Reader& in, std::string& line)
{
    line.clear();
    for (unsigned b = 0; line.size() < (1u << 16) && in.byte(b);) {
        if (b == '\n') return true;
        line.push_back(static_cast<char>(b));
    }
    return false;
}

// The resolution line's axes: "-Y 480 +X 640" is rows from the top, each from the left.
struct Resolution {
    std::string major, minor; // "-Y", "+X"
    long long rows = 0, row_pixels = 0;
};

bool parse_resolution(const std::string& line, Resolution& r)
{
    std::istringstream words(line);
    std::string extra;
    if (!(words >> r.major >> r.rows >> r.minor >> r.row_pixels) || (words >> extra)) return false;
    const auto axis = [](const std::string& a) {
        return a.size() == 2 && (a[0] == '-' || a[0] == '+') && (a[1] == 'X' || a[1] == 'Y');
    };
    return axis(r.major) && axis(r.minor) && r.major[1] != r.minor[1] && r.rows > 0 && r.row_pixels > 0;
}

// Why pixels stored in that order are not read, or empty.
std::string order_problem(const Resolution& r, const std::string& line)
{
    if (r.major == "-Y" && r.minor == "+X") return {};
    const std::string shown = r.major[1] == 'X'                    ? "turned on its side"
                              : r.major == "+Y" && r.minor == "-X" ? "upside down and mirrored"
                              : r.major == "+Y"                    ? "upside down"
                                                                   : "mirrored";
    return "its pixels are stored in another order than rows from the top, each from the left (its "
           "resolution line is '" +
           line + "', not '-Y N +X M'), which the image library's HDR reader gives as stored: " + shown;
}

// Follows one row of `width` pixels: run-length encoded in four channels (widths 8 .. 32767 may be, when
// the row starts 2, 2 and its width), else flat pixels.
std::string row_problem(Forward_Reader& in, long long width, long long row)
{
    const std::string damaged = "the file is damaged: ";
    const std::string ends = damaged + "it ends within row " + std::to_string(row);
    unsigned first[4];
    for (unsigned& b : first)
        if (!in.byte(b)) return ends;
    if (width >= 8 && width <= 32767 && first[0] == 2 && first[1] == 2 && (first[2] & 0x80) == 0) {
        if (static_cast<long long>(first[2] << 8 | first[3]) != width)
            return damaged + "row " + std::to_string(row) + " says it holds " +
                   std::to_string(first[2] << 8 | first[3]) + " pixels, not " + std::to_string(width);
        for (int channel = 0; channel < 4; ++channel)
            for (long long x = 0; x < width;) {
                unsigned code = 0, value = 0;
                if (!in.byte(code)) return ends;
                const long long count = code > 128 ? code - 128 : code;
                if (count == 0 || x + count > width)
                    return damaged + "a run in row " + std::to_string(row) + " overruns its width";
                for (long long i = 0; i < (code > 128 ? 1 : count); ++i)
                    if (!in.byte(value)) return ends;
                x += count;
            }
        return {};
    }
    unsigned pixel[4] = {first[0], first[1], first[2], first[3]};
    for (long long x = 0;;) {
        if (pixel[0] == 1 && pixel[1] == 1 && pixel[2] == 1)
            return "its row " + std::to_string(row) +
                   " is in the old run-length encoding (a pixel 1, 1, 1 repeats the one before), which "
                   "the image library's HDR reader reads as a dark pixel";
        if (++x == width) return {};
        for (unsigned& b : pixel)
            if (!in.byte(b)) return ends;
    }
}

} // namespace

std::string hdr_problem(File_Reader& f)
{
    Forward_Reader in(f, 0);
    std::string line;
    // The header's lines run to an empty one.
    while (read_line(in, line) && !line.empty())
        if (line.rfind("FORMAT=32-bit_rle_xyze", 0) == 0)
            return "its pixels are CIE XYZ (FORMAT=32-bit_rle_xyze), which the image library's HDR "
                   "reader does not read";
    if (!line.empty() || !read_line(in, line)) return "the file is damaged: its header does not end";
    Resolution r;
    if (!parse_resolution(line, r)) return "the file is damaged: its resolution line is '" + line + "'";
    if (const std::string order = order_problem(r, line); !order.empty()) return order;
    for (long long row = 0; row < r.rows; ++row)
        if (const std::string p = row_problem(in, r.row_pixels, row); !p.empty()) return p;
    return {};
}

} // namespace kv::render
