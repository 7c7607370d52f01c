// The look at a DPX file before the image library reads it. The format starts every row of an image
// element on a 32-bit word; its data must lie within the file (the library's reader fills what lies
// beyond the end with zeros, without a word). Variants the library's reader gets wrong are named:
// - rows of 8-bit, 12-bit (filled) or 16-bit samples that end within a 32-bit word: it reads the rows
//   back to back (as its writer writes them: such a file, too short for rows on words, is read so);
// - 10-bit samples filled three to a word: a row's last word holding one sample is left unread, and
//   the samples of an element of one component are put in the wrong places unless its rows fill their
//   words;
// - 12-bit samples in the top of 16-bit words (method A): taken as 16-bit values, not widened;
// - run-length encoded data, which it does not decode; and pixels stored in another order than left
//   to right, top to bottom, which it leaves as they are (kv-render does not turn them).
#include "format_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace kv::render {
namespace {

constexpr std::uint64_t undefined = 0xffffffffULL;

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

// An image element as its header describes it.
struct Dpx_Element {
    int index = 0;
    std::uint64_t descriptor = 0, bits = 0, packing = 0, encoding = 0, offset = 0, line_padding = 0;
    int components = 0;
};

// The bytes of a row of `samples` samples as the image library's reader takes them: samples of 8 or 16
// bits (12-bit filled too) back to back, others in whole 32-bit words.
double row_bytes(const Dpx_Element& e, double samples)
{
    if (e.bits == 8) return samples;
    if (e.bits == 16 || (e.bits == 12 && e.packing != 0)) return 2 * samples;
    if (e.bits == 10 && e.packing != 0) return std::ceil(samples / 3) * 4;
    return std::ceil(samples * double(e.bits) / 32) * 4;
}

// Why the library's reader gets the element's samples wrong, whatever the file holds.
std::string sample_problem(const Dpx_Element& e, std::uint64_t width)
{
    const std::uint64_t samples = width * static_cast<std::uint64_t>(e.components);
    const bool filled = e.packing == 1 || e.packing == 2;
    if (e.bits == 10 && filled && samples % 3 == 1)
        return "its rows of " + std::to_string(samples) +
               " 10-bit samples end in a 32-bit word holding one of them, which the image library's DPX "
               "reader leaves unread";
    if (e.bits == 10 && filled && e.components == 1 && samples % 3 != 0)
        return "its rows of " + std::to_string(samples) +
               " 10-bit samples of one component end within a 32-bit word, and the image library's DPX "
               "reader puts such samples in the wrong places";
    if (e.bits == 12 && e.packing == 1)
        return "its 12-bit samples fill the top of 16-bit words (method A), which the image library's DPX "
               "reader takes as 16-bit values (white reads as 0.99977)";
    return {};
}

// Where the element's data must end in the file: its rows on 32-bit words, unless the file is too
// short for them but holds them back to back as the library's writer writes them, its header stating
// the file's very size (a copy cut short states more). Empty where the data lies within `bound`.
std::string data_problem(File_Reader& f, const Dpx_Element& e, std::uint64_t width, std::uint64_t height,
                         std::uint64_t bound, bool whole_file)
{
    const double tight = row_bytes(e, double(width) * e.components);
    const double padded = std::ceil(tight / 4) * 4, padding = double(e.line_padding);
    const auto reach = [&](double row) {
        return double(e.offset) + double(height) * row + double(height - 1) * padding;
    };
    if (reach(padded) <= double(bound)) {
        if (padded != tight && height > 1)
            return "its rows of " + std::to_string(static_cast<unsigned long long>(tight)) + " bytes (" +
                   std::to_string(e.bits) +
                   "-bit samples) are padded to 32-bit words as the format lays them out, which the image "
                   "library's DPX reader reads as if they ran back to back";
        return {};
    }
    if (padded != tight && whole_file && reach(tight) <= double(bound)) return {};
    return beyond_end(static_cast<unsigned long long>(reach(padded)), f.size());
}

// "pixels stored right to left" for a DPX orientation code other than 0.
std::string orientation_text(std::uint64_t code)
{
    static const char* const orders[] = {"",
                                         "right to left, top to bottom",
                                         "left to right, bottom to top",
                                         "right to left, bottom to top",
                                         "top to bottom, left to right",
                                         "top to bottom, right to left",
                                         "bottom to top, left to right",
                                         "bottom to top, right to left"};
    return code < 8 ? orders[code] : "in an order the format does not name";
}

std::vector<Dpx_Element> read_elements(File_Reader& f, std::uint64_t header_offset, bool& complete)
{
    std::uint64_t count = 0;
    complete = f.unsigned_at(770, 2, count);
    std::vector<Dpx_Element> elements;
    for (int i = 0; complete && i < static_cast<int>(std::clamp<std::uint64_t>(count, 1, 8)); ++i) {
        const long long at = 780 + 72LL * i;
        Dpx_Element e;
        e.index = i;
        complete = f.unsigned_at(at + 20, 1, e.descriptor) && f.unsigned_at(at + 23, 1, e.bits) &&
                   f.unsigned_at(at + 24, 2, e.packing) && f.unsigned_at(at + 26, 2, e.encoding) &&
                   f.unsigned_at(at + 28, 4, e.offset) && f.unsigned_at(at + 32, 4, e.line_padding);
        if (e.offset == undefined || e.offset == 0) e.offset = header_offset;
        if (e.line_padding == undefined) e.line_padding = 0;
        e.components = dpx_components(e.descriptor);
        elements.push_back(e);
    }
    return elements;
}

} // namespace

std::string dpx_problem(File_Reader& f)
{
    std::string magic;
    if (!f.text_at(0, 4, magic) || (magic != "SDPX" && magic != "XPDS")) return {};
    f.set_big_endian(magic == "SDPX");
    const std::string damaged = "the file is damaged: it ends within its header";
    std::uint64_t stated = 0, header_offset = 0, orientation = 0, width = 0, height = 0;
    if (!f.unsigned_at(16, 4, stated) || !f.unsigned_at(4, 4, header_offset) ||
        !f.unsigned_at(768, 2, orientation) || !f.unsigned_at(772, 4, width) ||
        !f.unsigned_at(776, 4, height))
        return damaged;
    if (stated != undefined && stated > static_cast<std::uint64_t>(f.size()))
        return "the file is damaged: its header states " + std::to_string(stated) + " bytes, the file has " +
               std::to_string(f.size());
    bool complete = false;
    const std::vector<Dpx_Element> elements = read_elements(f, header_offset, complete);
    if (!complete) return damaged;
    if (orientation != 0)
        return "its pixels are stored " + orientation_text(orientation) + " (orientation " +
               std::to_string(orientation) + "), which kv-render does not turn";
    if (width == undefined || height == undefined || width == 0 || height == 0) return {};
    const bool whole_file = stated == static_cast<std::uint64_t>(f.size());
    for (const Dpx_Element& e : elements) {
        const auto named = [&](const std::string& problem) {
            return elements.size() == 1 ? problem
                                        : "its image element " + std::to_string(e.index) + ": " + problem;
        };
        if (e.encoding != 0)
            return named(
                "its data is run-length encoded, which the image library's DPX reader does not decode");
        if (e.components == 0) continue;
        if (const std::string p = sample_problem(e, width); !p.empty()) return named(p);
        // The data ends before the next element's, or at the file's end.
        std::uint64_t bound = static_cast<std::uint64_t>(f.size());
        for (const Dpx_Element& other : elements)
            if (other.offset > e.offset) bound = std::min(bound, other.offset);
        if (const std::string p = data_problem(f, e, width, height, bound, whole_file); !p.empty())
            return p.rfind("the file is damaged", 0) == 0 ? p : named(p);
    }
    return {};
}

} // namespace kv::render
