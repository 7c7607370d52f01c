// A DDS file of one uncompressed image: the magic, a header of 124 bytes with the pixel format as masks
// of a little-endian pixel (luminance, luminance and alpha, RGB or RGBA, 8 bits each), then the pixels
// top-down.
#include "byte_sink.h"
#include "hand_made_files.h"

#include <cstdint>
#include <fstream>

namespace kv::test {
namespace {

// The pixel format: its flags, bits and channel masks (red, green, blue, alpha).
void pixel_format(Byte_Sink& s, int channels)
{
    constexpr std::uint32_t alpha_pixels = 0x1, rgb = 0x40, luminance = 0x20000;
    const bool alpha = channels == 2 || channels == 4;
    s.u32(32);
    s.u32((channels <= 2 ? luminance : rgb) | (alpha ? alpha_pixels : 0));
    s.u32(0); // no FourCC
    s.u32(static_cast<std::uint32_t>(8 * channels));
    if (channels <= 2) {
        s.u32(0xff);
        s.u32(0);
        s.u32(0);
        s.u32(alpha ? 0xff00 : 0);
    } else {
        s.u32(0xff0000);
        s.u32(0xff00);
        s.u32(0xff);
        s.u32(alpha ? 0xff000000 : 0);
    }
}

} // namespace

bool write_dds(const std::string& path, const OIIO::ImageSpec& spec, const std::vector<double>& values)
{
    const int n = spec.nchannels;
    if (n < 1 || n > 4 || spec.format != OIIO::TypeDesc::UINT8 || bits_of(spec) != 8) return false;
    Byte_Sink s;
    s.big_endian = false;
    s.text("DDS ", 4);
    s.u32(124);
    s.u32(0x1 | 0x2 | 0x4 | 0x8 | 0x1000); // caps, height, width, pitch, pixel format
    s.u32(static_cast<std::uint32_t>(spec.height));
    s.u32(static_cast<std::uint32_t>(spec.width));
    s.u32(static_cast<std::uint32_t>(spec.width * n)); // bytes in a row
    s.u32(0);                                          // depth
    s.u32(0);                                          // MIP levels
    s.fill(44, 0);
    pixel_format(s, n);
    s.u32(0x1000); // a texture
    s.fill(16, 0);
    // Each pixel's bytes from the lowest: blue, green, red and alpha as the masks place them.
    const auto pixels = static_cast<size_t>(spec.width) * static_cast<size_t>(spec.height);
    for (size_t p = 0; p < pixels; ++p) {
        const double* v = &values[p * static_cast<size_t>(n)];
        if (n <= 2) {
            for (int c = 0; c < n; ++c)
                s.u8(code_of(v[c], 8));
        } else {
            s.u8(code_of(v[2], 8));
            s.u8(code_of(v[1], 8));
            s.u8(code_of(v[0], 8));
            if (n == 4) s.u8(code_of(v[3], 8));
        }
    }
    std::ofstream(path, std::ios::binary) << s.bytes;
    return true;
}

} // namespace kv::test
