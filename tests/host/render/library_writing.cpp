/*
 * Writes test images through OpenImageIO's writers in three ways: one part of an output the caller
 * has already opened, a MIP-mapped texture built by make_texture, or a whole file that falls back
 * to fewer channels and to float pixels. write_with_library goes through channel counts in the
 * order the image's own, then 3, then 1. For each count it tries UINT8 and then FLOAT before
 * moving on to the next count.
 */
#include "library_writing.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <iterator>

namespace kv::test {

bool write_part(OIIO::ImageOutput& out, const OIIO::ImageSpec& given, const std::vector<double>& values)
{
    // With per-channel formats set, the doubles go straight to the writer, which converts each
    // channel to its own type.
    if (!given.channelformats.empty()) return out.write_image(OIIO::TypeDesc::DOUBLE, values.data());
    OIIO::ImageSpec spec = given;
    spec.format = out.spec().format; // the writer's own, which it may have chosen on opening
    // set_pixels converts the doubles into spec.format, so localpixels() already holds the type
    // passed to write_image below.
    OIIO::ImageBuf native(spec);
    native.set_pixels(native.roi(), OIIO::TypeDesc::DOUBLE, values.data());
    return out.write_image(spec.format, native.localpixels());
}

bool write_mipmapped(const std::string& path, const OIIO::ImageSpec& spec, const std::vector<double>& values,
                     int tile)
{
    OIIO::ImageBuf top(spec);
    top.set_pixels(top.roi(), OIIO::TypeDesc::DOUBLE, values.data());
    OIIO::ImageSpec config;
    config.tile_width = config.tile_height = tile;
    config.format = spec.format;
    // config carries only the tile size and pixel type; make_texture derives every smaller level
    // from `top`.
    return OIIO::ImageBufAlgo::make_texture(OIIO::ImageBufAlgo::MakeTxTexture, top, path, config);
}

bool write_with_library(const std::string& path, const std::string& format, const Known_Image& image,
                        const std::string& compression)
{
    // The image's own channels, else colour, else grey: each count tried once.
    const int counts[] = {image.count(), 3, 1};
    for (size_t i = 0; i < std::size(counts); ++i) {
        const int channels = counts[i];
        // A count above the image's own is skipped, and so is a later repeat of it. With 3
        // channels, {3,3,1} tries 3 and then 1. With 1 channel, {1,3,1} tries only 1.
        if (channels > image.count() || (i > 0 && channels == image.count())) continue;
        auto out = OIIO::ImageOutput::create(format);
        if (!out) return false;
        OIIO::ImageSpec spec(image.width, image.height, channels, OIIO::TypeDesc::UINT8);
        if (!compression.empty()) spec.attribute("compression", compression);
        if (!out->open(path, spec)) {
            spec.set_format(OIIO::TypeDesc::FLOAT);
            // A fresh writer is created for each count, so a count whose open fails with both
            // types simply passes to the next one.
            if (!out->open(path, spec)) continue;
        }
        std::vector<float> values;
        // Keeps the first `channels` samples of each interleaved pixel. A 4-channel image written
        // as 3 drops every fourth value.
        for (size_t i = 0; i < image.values.size(); ++i)
            if (static_cast<int>(i % static_cast<size_t>(image.count())) < channels)
                values.push_back(static_cast<float>(image.values[i]));
        if (out->write_image(OIIO::TypeDesc::FLOAT, values.data()) && out->close()) return true;
    }
    (void)OIIO::geterror();
    return false;
}

} // namespace kv::test
