#include "image_io.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

namespace kv::render {
namespace {

using host::Image_Buffer;
using host::Pixel_Depth;

OIIO::TypeDesc type_of(Pixel_Depth depth)
{
    switch (depth) {
        case Pixel_Depth::u8: return OIIO::TypeDesc::UINT8;
        case Pixel_Depth::u16: return OIIO::TypeDesc::UINT16;
        case Pixel_Depth::f32: return OIIO::TypeDesc::FLOAT;
    }
    return OIIO::TypeDesc::FLOAT;
}

void premultiply(Image_Buffer& image, bool forward)
{
    for (int y = image.bounds.y1; y < image.bounds.y2; ++y)
        for (int x = image.bounds.x1; x < image.bounds.x2; ++x) {
            const float a = image.get(x, y, 3);
            for (int c = 0; c < 3; ++c) {
                const float v = image.get(x, y, c);
                image.set(x, y, c, forward ? v * a : (a > 0 ? v / a : 0.0f));
            }
        }
}

} // namespace

std::shared_ptr<Image_Buffer> read_image(const std::string& path, bool straight_alpha, Image_File_Info& info,
                                         std::string& error)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = "cannot read '" + path + "': no such file";
        return nullptr;
    }
    // Keep the stored values: no conversion between straight and premultiplied alpha on reading.
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &config);
    if (!in) {
        error = "cannot read '" + path + "': not an image file (" + OIIO::geterror() + ")";
        return nullptr;
    }
    const OIIO::ImageSpec& spec = in->spec();
    info = {spec.width, spec.height, spec.nchannels, in->format_name()};
    if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0 || spec.depth > 1) {
        error = "cannot read '" + path + "': unsupported image layout";
        return nullptr;
    }
    if (static_cast<long long>(spec.width) * spec.height > (1LL << 28)) {
        error = "cannot read '" + path + "': image too large";
        return nullptr;
    }
    const Pixel_Depth depth = spec.format == OIIO::TypeDesc::UINT8    ? Pixel_Depth::u8
                              : spec.format == OIIO::TypeDesc::UINT16 ? Pixel_Depth::u16
                                                                      : Pixel_Depth::f32;
    const int nc = spec.nchannels;
    const size_t channel = static_cast<size_t>(host::channel_bytes(depth));
    std::vector<unsigned char> pixels(static_cast<size_t>(spec.width) * static_cast<size_t>(spec.height) *
                                      static_cast<size_t>(nc) * channel);
    if (!in->read_image(0, 0, 0, nc, type_of(depth), pixels.data())) {
        error = "cannot read '" + path + "': " + in->geterror();
        return nullptr;
    }
    in->close();
    auto image = Image_Buffer::make(depth, {0, 0, spec.width, spec.height});
    const int alpha = spec.alpha_channel >= 0 ? spec.alpha_channel : (nc == 2 || nc >= 4 ? nc - 1 : -1);
    // Which file channel feeds R, G, B; grey feeds all three.
    const int colour[3] = {0, nc >= 3 ? 1 : 0, nc >= 3 ? 2 : 0};
    const size_t pixel_bytes = static_cast<size_t>(nc) * channel;
    for (int row = 0; row < spec.height; ++row) {
        const int y = spec.height - 1 - row; // files run top-down
        const unsigned char* src =
            pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(spec.width) * pixel_bytes;
        for (int x = 0; x < spec.width; ++x) {
            unsigned char* dst = image->pixel(x, y);
            const unsigned char* s = src + static_cast<size_t>(x) * pixel_bytes;
            for (int c = 0; c < 3; ++c)
                std::memcpy(dst + c * channel, s + static_cast<size_t>(colour[c]) * channel, channel);
            if (alpha >= 0 && alpha != colour[0])
                std::memcpy(dst + 3 * channel, s + static_cast<size_t>(alpha) * channel, channel);
            else
                image->set(x, y, 3, 1.0f);
        }
    }
    if (straight_alpha) premultiply(*image, true);
    return image;
}

bool write_image(const std::string& path, const Image_Buffer& source, bool straight_alpha, std::string& error)
{
    const Image_Buffer* image = &source;
    std::shared_ptr<Image_Buffer> copy;
    if (straight_alpha) {
        copy = host::convert(source, source.depth);
        premultiply(*copy, false);
        image = copy.get();
    }
    auto out = OIIO::ImageOutput::create(path);
    if (!out) {
        error = "cannot write '" + path + "': unknown image format (" + OIIO::geterror() + ")";
        return false;
    }
    const int w = image->width(), h = image->height();
    if (w <= 0 || h <= 0) {
        error = "cannot write '" + path + "': the output image is empty";
        return false;
    }
    OIIO::ImageSpec spec(w, h, 4, type_of(image->depth));
    spec.alpha_channel = 3;
    // Write the values as they are: no conversion between premultiplied and straight alpha.
    spec.attribute("oiio:UnassociatedAlpha", 1);
    if (!out->open(path, spec)) {
        error = "cannot write '" + path + "': " + out->geterror();
        return false;
    }
    std::vector<unsigned char> rows(static_cast<size_t>(w) * static_cast<size_t>(h) *
                                    static_cast<size_t>(image->pixel_bytes()));
    const size_t row_size = static_cast<size_t>(w) * static_cast<size_t>(image->pixel_bytes());
    for (int row = 0; row < h; ++row) {
        const int y = image->bounds.y2 - 1 - row;
        std::memcpy(rows.data() + static_cast<size_t>(row) * row_size, image->pixel(image->bounds.x1, y),
                    row_size);
    }
    if (!out->write_image(type_of(image->depth), rows.data()) || !out->close()) {
        error = "cannot write '" + path + "': " + out->geterror();
        return false;
    }
    return true;
}

} // namespace kv::render

namespace kv::render {

bool can_write_format(const std::string& path)
{
    return OIIO::ImageOutput::create(path) != nullptr;
}

} // namespace kv::render
