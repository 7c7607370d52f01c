// A PSD file without layers for the conversion table (psd_bytes.h): grey or RGB, each with a further
// channel or not, at 8, 16 or 32 (float) bits, uncompressed.
#include <fstream>

#include "hand_made_files.h"
#include "psd_bytes.h"

namespace kv::test {

bool write_psd(const std::string& path, const OIIO::ImageSpec& spec, const std::vector<double>& values)
{
    const int n = spec.nchannels;
    const OIIO::TypeDesc f = spec.format;
    const bool integer = f == OIIO::TypeDesc::UINT8 || f == OIIO::TypeDesc::UINT16;
    if (n < 1 || n > 4 || (!integer && f != OIIO::TypeDesc::FLOAT) ||
        bits_of(spec) != static_cast<int>(f.size() * 8))
        return false;
    Known_Image image(spec.width, spec.height, std::vector<std::string>{"C0", "C1", "C2", "C3"});
    image.channels.resize(static_cast<size_t>(n));
    image.values = values;
    Psd_Layout layout;
    layout.mode = n <= 2 ? 1 : 3; // greyscale or RGB
    layout.bits = static_cast<int>(f.size() * 8);
    std::ofstream(path, std::ios::binary) << psd_bytes(layout, image);
    return true;
}

} // namespace kv::test
