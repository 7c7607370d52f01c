#include "library_writing.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <cstring>

namespace kv::test {

bool write_part(OIIO::ImageOutput& out, const OIIO::ImageSpec& given, const std::vector<double>& values)
{
    if (!given.channelformats.empty()) return out.write_image(OIIO::TypeDesc::DOUBLE, values.data());
    OIIO::ImageSpec spec = given;
    spec.format = out.spec().format; // the writer's own, which it may have chosen on opening
    OIIO::ImageBuf native(spec);
    native.set_pixels(native.roi(), OIIO::TypeDesc::DOUBLE, values.data());
    const auto bytes = static_cast<size_t>(spec.image_bytes());
    std::vector<unsigned char> padded(bytes + 2 * static_cast<size_t>(spec.scanline_bytes()));
    std::memcpy(padded.data(), native.localpixels(), bytes);
    return out.write_image(spec.format, padded.data());
}

bool write_mipmapped(const std::string& path, const OIIO::ImageSpec& spec, const std::vector<double>& values,
                     int tile)
{
    OIIO::ImageBuf top(spec);
    top.set_pixels(top.roi(), OIIO::TypeDesc::DOUBLE, values.data());
    OIIO::ImageSpec config;
    config.tile_width = config.tile_height = tile;
    config.format = spec.format;
    return OIIO::ImageBufAlgo::make_texture(OIIO::ImageBufAlgo::MakeTxTexture, top, path, config);
}

} // namespace kv::test
