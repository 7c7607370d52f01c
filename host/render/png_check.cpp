// The look at a PNG file before the image library reads it (format_checks.h).
#include "format_checks.h"

#include <cstdint>
#include <string>

namespace kv::render {

// A PNG file is a chain of chunks (a length, a type, the data and a checksum) from its header chunk to
// its end chunk, which must lie within the file: the library's reader reads an image whose rows are not
// interlaced without looking for the end, so a copy cut short after its image data would be read as
// whole.
std::string png_problem(File_Reader& f)
{
    f.set_big_endian(true);
    const long long size = f.size();
    for (long long at = 8;;) {
        std::uint64_t length = 0;
        std::string type;
        if (!f.unsigned_at(at, 4, length) || !f.text_at(at + 4, 4, type))
            return "the file is damaged: it ends at byte " + std::to_string(size) +
                   " before its end chunk (IEND)";
        if (at == 8 && type != "IHDR")
            return "the file is damaged: it does not begin with a header chunk (IHDR)";
        const unsigned long long reach = static_cast<unsigned long long>(at) + 12 + length;
        if (reach > static_cast<unsigned long long>(size))
            return "the file is damaged: its chunk " + type + " at byte " + std::to_string(at) +
                   " reaches byte " + std::to_string(reach) + ", beyond its " + std::to_string(size) +
                   " bytes";
        if (type == "IEND") return {};
        at = static_cast<long long>(reach);
    }
}

} // namespace kv::render
