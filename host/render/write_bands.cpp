// What writing the output holds at once, from the plan alone; see image_write.h.
#include <OpenImageIO/imageio.h>

#include <algorithm>

#include "exr_codec.h"
#include "format_traits.h"
#include "image_write.h"

namespace kv::render {

namespace {

// The bytes of a pixel of `channels` as the file stores them.
long long stored_pixel_bytes(const std::vector<Output_Channel>& channels)
{
    long long bytes = 0;
    for (const Output_Channel& c : channels)
        bytes += static_cast<long long>(OIIO::TypeDesc(c.type.c_str()).size());
    return bytes;
}

// An OpenEXR output's chunk of all its channels as planned, `width` pixels wide: its chunk of rows or
// the Source's tile, whichever is larger; 0 for other formats.
long long planned_chunk_bytes(const Output_Plan& plan, int width)
{
    if (plan.exr_chunk_rows <= 0) return 0;
    const long long pixel = 3 * OIIO::TypeDesc(plan.colour_channels[0].type.c_str()).size() +
                            OIIO::TypeDesc(plan.alpha_channel.type.c_str()).size() +
                            stored_pixel_bytes(plan.kept);
    return std::max(static_cast<long long>(width) * plan.exr_chunk_rows,
                    static_cast<long long>(plan.tile_width) * plan.tile_height) *
           pixel;
}

// An OpenEXR output's chunk of all its channels as written: a tile, or a chunk of rows (no more than
// the image has); 0 for other formats.
long long written_chunk_bytes(const Output_Plan& plan, const Write_Bands& bands, int width, int height,
                              const std::vector<Output_Channel>& channels)
{
    if (!format_traits(plan.format_name).exr_codec) return 0;
    const long long pixels =
        bands.tile_width > 0 ? static_cast<long long>(bands.tile_width) * bands.tile_height
                             : static_cast<long long>(width) * std::min(height, plan.exr_compression_rows);
    return pixels * stored_pixel_bytes(channels);
}

// The Source's tiles, where the format takes them and a row of them fits `for_rows` (the library
// converts and compresses whole tiles, however few of their rows the image has).
void take_tiles(const Output_Plan& plan, int width, int channels, long long for_rows, Write_Bands& bands)
{
    if (plan.tile_width <= 0) return;
    const long long tile_row = (static_cast<long long>(width) + plan.tile_width) * channels * 4 *
                               static_cast<long long>(plan.tile_height) * 2;
    if (tile_row > for_rows) {
        bands.tiles_too_large = true;
        return;
    }
    bands.tile_width = plan.tile_width;
    bands.tile_height = plan.tile_height;
}

} // namespace

long long write_band_bytes(const Output_Plan& plan, int width)
{
    // A row in float, and the library's copies of it in the file's formats (at most float): converted,
    // laid out for the file, compressed; and an OpenEXR writer's chunk at its fewest threads.
    return static_cast<long long>(width) * (4 + static_cast<long long>(plan.kept.size())) * 4 * 4 +
           exr_codec_bytes(planned_chunk_bytes(plan, width), 0);
}

Write_Bands plan_write_bands(const Output_Plan& plan, int width, int height,
                             const std::vector<Output_Channel>& channels, long long memory)
{
    Write_Bands bands;
    const int nc = static_cast<int>(channels.size());
    // A row in float, and the library's copies of it (see write_band_bytes).
    const long long row_bytes = static_cast<long long>(width) * nc * 4 * 4;
    const long long kept_bytes = plan.kept_band_bytes;
    const long long for_rows =
        std::max(row_bytes, memory - kept_bytes - exr_codec_bytes(planned_chunk_bytes(plan, width), 0));
    take_tiles(plan, width, nc, for_rows, bands);
    const int tile_rows = bands.tile_width > 0 ? std::min(bands.tile_height, height) : 1;
    const long long fit = std::clamp<long long>(std::min<long long>(for_rows, 4LL << 20) / row_bytes, 1, 256);
    bands.rows = static_cast<int>(std::max<long long>(1, fit / tile_rows) * tile_rows);

    // OpenEXR's codec holds chunks for each thread of its own, in the output and in the Source's reading
    // for its kept channels: it runs on as many threads as the memory left holds (on none, one chunk each).
    const long long written_chunk = written_chunk_bytes(plan, bands, width, height, channels);
    const long long read_chunk = plan.kept.empty() ? 0 : plan.kept_chunk_bytes;
    const long long held =
        bands.rows * row_bytes + kept_bytes - (read_chunk > 0 ? exr_codec_bytes(read_chunk, 0) : 0);
    const auto codec = [&](int threads) {
        return (written_chunk > 0 ? exr_codec_bytes(written_chunk, threads) : 0) +
               (read_chunk > 0 ? exr_codec_bytes(read_chunk, threads) : 0);
    };
    bands.exr_codec = written_chunk > 0 || read_chunk > 0;
    bands.most_threads = exr_threads();
    bands.codec_threads = bands.most_threads;
    while (bands.codec_threads > 0 && held + codec(bands.codec_threads) > memory)
        --bands.codec_threads;
    bands.bytes = held + codec(bands.codec_threads);
    return bands;
}

std::vector<Output_Channel> output_channels(const Output_Plan& plan, bool grey, bool alpha)
{
    std::vector<Output_Channel> channels;
    if (grey)
        channels.push_back(plan.grey_channel);
    else
        channels.insert(channels.end(), plan.colour_channels, plan.colour_channels + 3);
    if (alpha) channels.push_back(plan.alpha_channel);
    channels.insert(channels.end(), plan.kept.begin(), plan.kept.end());
    return channels;
}

} // namespace kv::render
