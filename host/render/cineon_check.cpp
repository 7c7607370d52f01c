// The look at a Cineon file before the image library reads it (format_checks.h).
#include "format_checks.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace kv::render {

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

} // namespace kv::render
