// A Softimage PIC file: a big-endian header of 104 bytes, a packet of R, G and B and one of alpha where
// the image has it, each 8 bits, then each row top-down, packet after packet, in runs of up to 128
// pixels as they are (the mixed run-length coding, without repeats: the library reads no rows of the
// uncompressed coding).
#include "byte_sink.h"
#include "hand_made_files.h"

#include <algorithm>
#include <cstdint>
#include <fstream>

namespace kv::test {

bool write_softimage(const std::string& path, const OIIO::ImageSpec& spec, const std::vector<double>& values)
{
    const int n = spec.nchannels;
    if ((n != 3 && n != 4) || spec.format != OIIO::TypeDesc::UINT8 || bits_of(spec) != 8) return false;
    Byte_Sink s;
    s.u32(0x5380f634);
    s.f32(3.71f);
    s.text("", 80);
    s.text("PICT", 4);
    s.u16(static_cast<unsigned>(spec.width));
    s.u16(static_cast<unsigned>(spec.height));
    s.f32(1); // pixel aspect
    s.u16(3); // a whole frame
    s.u16(0);
    // Packets: chained, bits, uncompressed, channels (red 0x80, green 0x40, blue 0x20, alpha 0x10).
    const bool alpha = n == 4;
    for (const unsigned packet : {0xe0u, 0x10u}) {
        if (packet == 0x10 && !alpha) break;
        s.u8(packet == 0xe0 && alpha ? 1 : 0);
        s.u8(8);
        s.u8(2); // mixed run-length
        s.u8(packet);
    }
    const auto row = static_cast<size_t>(spec.width) * static_cast<size_t>(n);
    // A packet's channels of a row: runs of a count less one, then the pixels.
    const auto runs = [&](const double* v, int first, int count) {
        for (int x = 0; x < spec.width; x += 128) {
            const int run = std::min(128, spec.width - x);
            s.u8(static_cast<unsigned>(run - 1));
            for (int i = x; i < x + run; ++i)
                for (int c = first; c < first + count; ++c)
                    s.u8(code_of(v[i * n + c], 8));
        }
    };
    for (int y = 0; y < spec.height; ++y) {
        const double* v = &values[static_cast<size_t>(y) * row];
        runs(v, 0, 3);
        if (alpha) runs(v, 3, 1);
    }
    std::ofstream(path, std::ios::binary) << s.bytes;
    return true;
}

} // namespace kv::test
