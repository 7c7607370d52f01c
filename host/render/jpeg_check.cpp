// The look at a JPEG file before the image library reads it (format_checks.h).
#include "format_checks.h"

#include <cstdint>
#include <string>

namespace kv::render {
namespace {

// What a JPEG's markers before its first scan say: its components, and whether an Adobe marker (APP14)
// says how four of them are stored.
struct Jpeg_Header {
    int components = 0;
    bool adobe = false;
};

bool is_frame_marker(unsigned m)
{
    return m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc;
}

// The markers from the start of the image to the first scan; false where they cannot be followed (the
// library's reader reports that damage itself).
bool read_header(File_Reader& f, Jpeg_Header& h)
{
    long long at = 2; // after the start of image
    for (;;) {
        std::uint64_t mark = 0, length = 0;
        if (!f.unsigned_at(at, 1, mark) || mark != 0xff) return false;
        while (mark == 0xff)
            if (!f.unsigned_at(++at, 1, mark)) return false;
        if (mark == 0xda || mark == 0xd9) return true; // the first scan, or the end
        if (!f.unsigned_at(at + 1, 2, length) || length < 2) return false;
        std::string data;
        if (mark == 0xee && f.text_at(at + 3, 5, data) && data == "Adobe") h.adobe = true;
        std::uint64_t components = 0;
        if (is_frame_marker(static_cast<unsigned>(mark)) && f.unsigned_at(at + 8, 1, components))
            h.components = static_cast<int>(components);
        at += 1 + static_cast<long long>(length);
    }
}

} // namespace

// A JPEG of four components is CMYK (or YCCK, converted to CMYK by the decoder); without an Adobe marker
// nothing says how its inks are stored, and the library's reader takes them as Adobe's, inverted (1 is
// no ink), which gives plainly stored inks as their negative.
std::string jpeg_problem(File_Reader& f)
{
    f.set_big_endian(true);
    Jpeg_Header h;
    if (!read_header(f, h) || h.components != 4 || h.adobe) return {};
    return "its four components (CMYK) come without an Adobe marker (APP14) to say how its inks are "
           "stored, and the image library's JPEG reader would take them as inverted, as Adobe's files "
           "store them (the colour of plainly stored inks would come out as its negative)";
}

} // namespace kv::render
