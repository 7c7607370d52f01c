// The look at a Cineon file before the image library reads it (format_checks.h). Its image data follows
// its header at the offset it gives: lines of its first channel's size, of 10-bit samples three to a
// 32-bit word in the common packing (5 or 6; each line starting a word), else at least as tightly packed
// as their bits allow; it must lie within the file. Variants the library's reader gets wrong are named:
// a line's last word holding one 10-bit sample, which it leaves unread; 10-bit samples packed as a
// bitfield, or 12-bit ones, which it misreads or cannot read; channels stored line by line, which it
// reads as if interleaved pixel by pixel; and pixels stored in another order than left to right, top
// to bottom, which it leaves as they are (kv-render does not turn them).
#include "format_checks.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace kv::render {
namespace {

struct Cineon_Header {
    std::uint64_t offset = 0, orientation = 0, channels = 0, bits = 0, width = 0, height = 0, interleave = 0,
                  packing = 0;

    bool words_of_three() const { return bits == 10 && interleave == 0 && (packing == 5 || packing == 6); }
};

std::string variant_problem(const Cineon_Header& h)
{
    const std::string reader = "the image library's Cineon reader";
    if (h.orientation != 0)
        return "its pixels are stored in another order than left to right, top to bottom (orientation " +
               std::to_string(h.orientation) + "), which kv-render does not turn";
    if (h.channels > 1 && h.interleave != 0)
        return "its channels are stored " +
               std::string(h.interleave == 1 ? "line by line" : "one after another") + " (interleave " +
               std::to_string(h.interleave) + "), which " + reader +
               " reads as if interleaved pixel by pixel";
    if (h.bits == 12) return "its 12-bit samples, which " + reader + " misreads or cannot read";
    if (h.bits == 10 && h.packing == 0)
        return "its 10-bit samples packed as a bitfield (packing 0), which " + reader + " misreads";
    const double samples = double(h.width) * double(h.channels);
    if (h.words_of_three() && std::fmod(samples, 3) == 1)
        return "its lines of " + std::to_string(static_cast<unsigned long long>(samples)) +
               " 10-bit samples end in a 32-bit word they part fill, which " + reader + " leaves unread";
    return {};
}

} // namespace

std::string cineon_problem(File_Reader& f)
{
    std::uint64_t magic = 0;
    f.set_big_endian(true);
    if (!f.unsigned_at(0, 4, magic) || (magic != 0x802a5fd7ULL && magic != 0xd75f2a80ULL)) return {};
    f.set_big_endian(magic == 0x802a5fd7ULL);
    Cineon_Header h;
    if (!f.unsigned_at(4, 4, h.offset) || !f.unsigned_at(192, 1, h.orientation) ||
        !f.unsigned_at(193, 1, h.channels) || !f.unsigned_at(198, 1, h.bits) ||
        !f.unsigned_at(200, 4, h.width) || !f.unsigned_at(204, 4, h.height) ||
        !f.unsigned_at(680, 1, h.interleave) || !f.unsigned_at(681, 1, h.packing))
        return "the file is damaged: it ends within its header";
    const double samples = double(h.width) * double(h.channels);
    const double reach =
        double(h.offset) + (h.words_of_three() ? double(h.height) * std::ceil(samples / 3) * 4
                                               : std::ceil(double(h.height) * samples * double(h.bits) / 8));
    if (reach > double(f.size())) return beyond_end(static_cast<unsigned long long>(reach), f.size());
    return variant_problem(h);
}

} // namespace kv::render
