// A PSD file without layers: its header, empty colour mode, resource and layer sections, and the image
// uncompressed, channel after channel, big-endian; grey or RGB, each with an alpha channel or not, at 8,
// 16 or 32 (float) bits.
#include "byte_sink.h"
#include "hand_made_files.h"

#include <bit>
#include <cstdint>
#include <fstream>

namespace kv::test {

bool write_psd(const std::string& path, const OIIO::ImageSpec& spec, const std::vector<double>& values)
{
    const int n = spec.nchannels;
    const OIIO::TypeDesc f = spec.format;
    const bool integer = f == OIIO::TypeDesc::UINT8 || f == OIIO::TypeDesc::UINT16;
    if (n < 1 || n > 4 || (!integer && f != OIIO::TypeDesc::FLOAT) ||
        bits_of(spec) != static_cast<int>(f.size() * 8))
        return false;
    const bool grey = n <= 2;
    Byte_Sink s;
    s.text("8BPS", 4);
    s.u16(1);
    s.fill(6, 0);
    s.u16(static_cast<unsigned>(n));
    s.u32(static_cast<std::uint32_t>(spec.height));
    s.u32(static_cast<std::uint32_t>(spec.width));
    s.u16(static_cast<unsigned>(f.size() * 8));
    s.u16(grey ? 1 : 3); // greyscale or RGB
    s.u32(0);            // colour mode data
    s.u32(0);            // image resources
    s.u32(0);            // layers and masks
    s.u16(0);            // uncompressed
    const auto pixels = static_cast<size_t>(spec.width) * static_cast<size_t>(spec.height);
    for (int c = 0; c < n; ++c)
        for (size_t p = 0; p < pixels; ++p) {
            const double v = values[p * static_cast<size_t>(n) + static_cast<size_t>(c)];
            if (f == OIIO::TypeDesc::UINT8)
                s.u8(code_of(v, 8));
            else if (f == OIIO::TypeDesc::UINT16)
                s.u16(code_of(v, 16));
            else
                s.f32(static_cast<float>(v));
        }
    std::ofstream(path, std::ios::binary) << s.bytes;
    return true;
}

} // namespace kv::test
