// The look at a DPX file before the image library reads it: the file size its header states, and the
// first image element's rows at their tightest packing after its data offset, must lie within the file
// (the library's reader fills what lies beyond the end with zeros, without a word).
#include "format_checks.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace kv::render {
namespace {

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
} // namespace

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

} // namespace kv::render
