#include "image_io.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <OpenImageIO/strutil.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "exr_header_check.h"
#include "image_file_detail.h"

namespace kv::render {

using host::Image_Buffer;
using host::Pixel_Depth;

namespace {

// The channel the file marks as alpha, else one named so, else -1. A channel is never taken as alpha
// for its place alone: an R,G,B,Z render has no alpha.
int alpha_channel_of(const OIIO::ImageSpec& spec)
{
    if (spec.alpha_channel >= 0 && spec.alpha_channel < spec.nchannels) return spec.alpha_channel;
    for (int c = 0; c < spec.nchannels; ++c)
        if (OIIO::Strutil::iequals(spec.channel_name(c), "A") ||
            OIIO::Strutil::iequals(spec.channel_name(c), "Alpha"))
            return c;
    return -1;
}

// Chooses the file channels read as R, G, B and A: the named ones, or the first three other than alpha
// as colour (fewer: the first as grey) and the alpha channel.
bool map_channels(const OIIO::ImageSpec& spec, const std::vector<std::string>& names, Image_File_Info& info,
                  std::string& error)
{
    int* from = info.channel_of;
    info.alpha_channel = alpha_channel_of(spec);
    if (names.empty()) {
        std::vector<int> colour;
        for (int c = 0; c < spec.nchannels && colour.size() < 3; ++c)
            if (c != info.alpha_channel) colour.push_back(c);
        if (colour.empty()) colour.push_back(info.alpha_channel); // a lone alpha channel is read as grey
        info.grey = colour.size() < 3;
        for (int c = 0; c < 3; ++c)
            from[c] = colour[info.grey ? 0 : static_cast<size_t>(c)];
        from[3] = from[0] != info.alpha_channel ? info.alpha_channel : -1;
        return true;
    }
    if (names.size() > 4) {
        error = "at most four channels can be named (R,G,B,A), got " + std::to_string(names.size());
        return false;
    }
    std::vector<int> found;
    for (const std::string& name : names) {
        const auto at = std::find(spec.channelnames.begin(), spec.channelnames.end(), name);
        if (at == spec.channelnames.end()) {
            std::string all;
            for (const auto& n : spec.channelnames)
                all += (all.empty() ? "" : ", ") + n;
            error = "it has no channel '" + name + "' (its channels: " + all + ")";
            return false;
        }
        found.push_back(static_cast<int>(at - spec.channelnames.begin()));
    }
    // One channel is grey, two grey and alpha, three colour, four colour and alpha.
    info.grey = found.size() < 3;
    from[0] = found[0];
    from[1] = info.grey ? found[0] : found[1];
    from[2] = info.grey ? found[0] : found[2];
    from[3] = found.size() == 2 ? found[1] : found.size() == 4 ? found[3] : -1;
    return true;
}

// How the rows of a file are read: rows in a band (a whole number of tile rows in a tiled file, at most
// the image's height), and the memory a read takes at once besides the image it fills.
struct Read_Plan {
    int band_rows = 1;
    long long bytes = 0;
    std::string what; // what the image library decodes at once
};

Read_Plan plan_read(const OIIO::ImageSpec& spec, const std::string& format, Pixel_Depth depth, int channels)
{
    Read_Plan plan;
    const double width = spec.width, height = spec.height;
    const double row_bytes = width * channels * host::channel_bytes(depth);
    const int tile_rows = spec.tile_width > 0 ? std::max(spec.tile_height, 1) : 1;
    const int rows = static_cast<int>(std::clamp(std::floor(double(4 << 20) / row_bytes), 1.0, 256.0));
    plan.band_rows = std::min(std::max(1, rows / tile_rows) * tile_rows, spec.height);
    // The library decodes every channel of what it reads at once; it may hold that decoded, converted to
    // the type asked for, and copied out of tiles that the image's edge cuts.
    const double file_pixel = static_cast<double>(spec.pixel_bytes(true));
    double decoded = 0;
    if (spec.tile_width > 0) {
        const double across = std::ceil(width / spec.tile_width) * spec.tile_width;
        decoded = across * std::ceil(double(plan.band_rows) / tile_rows) * tile_rows * file_pixel;
        plan.what =
            "a row of its " + std::to_string(spec.tile_width) + "x" + std::to_string(tile_rows) + " tiles";
    } else if (format == "openexr") {
        const double chunk = exr_rows_per_chunk(spec.get_string_attribute("compression"));
        // A band's rows begin anywhere in a chunk, so they may touch one chunk more.
        const double touched = std::min(height, (std::ceil(plan.band_rows / chunk) + 1) * chunk);
        decoded = width * touched * file_pixel;
        plan.what = std::to_string(static_cast<long long>(touched)) + (touched == 1 ? " row" : " rows") +
                    " of all its " + std::to_string(spec.nchannels) + " channels";
    }
    plan.bytes = static_cast<long long>(std::min(plan.band_rows * row_bytes + 3 * decoded, 4e18));
    return plan;
}

// Why the windows of `spec` lie beyond the coordinates kv-render takes, or empty when they do not. The
// image library's reads and OpenEXR's headers take file coordinates up to about 2^30 (the output's
// data window may reach beyond the input's by an effect's margin); renders reach
// host::render_coordinate_limit from the display window's bottom-left corner, where images are placed.
std::string window_problem(const OIIO::ImageSpec& spec)
{
    const long long file_limit = 1LL << 29, render_limit = host::render_coordinate_limit;
    const auto text = [](long long x, long long y, long long w, long long h) {
        return std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(x) + "," +
               std::to_string(y);
    };
    const long long x = spec.x, y = spec.y, w = spec.width, h = spec.height;
    const long long fx = spec.full_x, fy = spec.full_y;
    const long long fw = spec.full_width > 0 ? spec.full_width : w,
                    fh = spec.full_height > 0 ? spec.full_height : h;
    for (const auto& [name, a, b, c, d] :
         {std::tuple<const char*, long long, long long, long long, long long>{"data window", x, y, w, h},
          {"display window", fx, fy, fw, fh}})
        if (const long long reach =
                std::max({std::llabs(a), std::llabs(b), std::llabs(a + c), std::llabs(b + d)});
            reach > file_limit)
            return std::string("its ") + name + " (" + text(a, b, c, d) + ") reaches " +
                   std::to_string(reach) + " pixels from the origin, beyond the " +
                   std::to_string(file_limit) + " (2^29) kv-render takes";
    // Bottom-up from the display window's bottom-left corner.
    const long long left = x - fx, right = left + w, top = fy + fh - y, bottom = top - h;
    if (const long long reach =
            std::max({std::llabs(left), std::llabs(right), std::llabs(top), std::llabs(bottom), fw, fh});
        reach > render_limit)
        return "its data window (" + text(x, y, w, h) + ") reaches " + std::to_string(reach) +
               " pixels from the corner of its display window (" + text(fx, fy, fw, fh) + "), beyond the " +
               std::to_string(render_limit) + " (2^20) kv-render renders";
    return {};
}

// The file channels read, each once, in file order.
std::vector<int> channels_read(const Image_File_Info& info)
{
    std::vector<int> read;
    for (int from : info.channel_of)
        if (from >= 0) read.push_back(from);
    std::sort(read.begin(), read.end());
    read.erase(std::unique(read.begin(), read.end()), read.end());
    return read;
}

} // namespace

OIIO::TypeDesc type_of(Pixel_Depth depth)
{
    switch (depth) {
        case Pixel_Depth::u8: return OIIO::TypeDesc::UINT8;
        case Pixel_Depth::u16: return OIIO::TypeDesc::UINT16;
        case Pixel_Depth::f32: return OIIO::TypeDesc::FLOAT;
    }
    return OIIO::TypeDesc::FLOAT;
}

OIIO::TypeDesc type_of(Channel_Format format)
{
    switch (format) {
        case Channel_Format::uint8: return OIIO::TypeDesc::UINT8;
        case Channel_Format::uint16: return OIIO::TypeDesc::UINT16;
        case Channel_Format::half: return OIIO::TypeDesc::HALF;
        case Channel_Format::float32: return OIIO::TypeDesc::FLOAT;
    }
    return OIIO::TypeDesc::FLOAT;
}

Channel_Format format_of(OIIO::TypeDesc type)
{
    if (type == OIIO::TypeDesc::UINT8) return Channel_Format::uint8;
    if (type == OIIO::TypeDesc::UINT16) return Channel_Format::uint16;
    if (type == OIIO::TypeDesc::HALF) return Channel_Format::half;
    return Channel_Format::float32;
}

int precision_bits(Channel_Format format)
{
    switch (format) {
        case Channel_Format::uint8: return 8;
        case Channel_Format::half: return 11;
        case Channel_Format::uint16: return 16;
        case Channel_Format::float32: return 24;
    }
    return 24;
}

bool stores_straight_alpha(const std::string& format_name)
{
    return format_name == "png" || format_name == "targa" || format_name == "webp" || format_name == "gif" ||
           format_name == "heif";
}

void premultiply(Image_Buffer& image, bool forward)
{
    for (int y = image.bounds.y1; y < image.bounds.y2; ++y)
        for (int x = image.bounds.x1; x < image.bounds.x2; ++x) {
            const float a = image.get(x, y, 3);
            for (int c = 0; c < 3; ++c) {
                const float v = image.get(x, y, c);
                // Colour without coverage (alpha 0) has no straight value: it is kept as it is.
                image.set(x, y, c, forward ? v * a : (a > 0 ? v / a : v));
            }
        }
}

std::string one_line(const std::string& text)
{
    std::string line;
    std::istringstream lines(text);
    for (std::string part; std::getline(lines, part);)
        if (!part.empty()) line += (line.empty() ? "" : "; ") + part;
    return line;
}

std::unique_ptr<OIIO::ImageInput> open_input(const Image_Source& source, long long memory_limit,
                                             Image_File_Info& info, std::string& error)
{
    const std::string& path = source.path;
    const Path_Kind kind = path_kind(path);
    if (kind == Path_Kind::missing) {
        error = "cannot read '" + path + "': no such file";
        return nullptr;
    }
    if (kind != Path_Kind::file) {
        error = "cannot read '" + path + "': it is " + kind_text(kind) + ", not an image file";
        return nullptr;
    }
    if (const std::string damage = exr_header_problem(path); !damage.empty()) {
        error = "cannot read '" + path + "': " + damage;
        return nullptr;
    }
    // The library refuses headers that claim more pixels than the run may hold.
    OIIO::attribute("limits:imagesize_MB",
                    static_cast<int>(std::clamp<long long>(memory_limit >> 20, 1, 1 << 30)));
    // The stored values as they are: straight alpha is multiplied in below, in float.
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &config);
    if (!in) {
        error = "cannot read '" + path + "': not an image file (" + one_line(OIIO::geterror()) + ")";
        return nullptr;
    }
    const OIIO::ImageSpec& spec = in->spec();
    if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0 || spec.depth > 1 || spec.deep) {
        error = "cannot read '" + path + "': unsupported image layout";
        return nullptr;
    }
    if (!map_channels(spec, source.channels, info, error)) {
        error = "cannot read '" + path + "': " + error;
        return nullptr;
    }
    info.width = spec.width;
    info.height = spec.height;
    info.channels = spec.nchannels;
    info.channel_names = spec.channelnames;
    info.format = in->format_name();
    info.stored = format_of(spec.format);
    info.data = {spec.x, spec.y, spec.width, spec.height};
    info.display = {spec.full_x, spec.full_y, spec.full_width > 0 ? spec.full_width : spec.width,
                    spec.full_height > 0 ? spec.full_height : spec.height};
    const bool straight_file = spec.get_int_attribute("oiio:UnassociatedAlpha", 0) != 0;
    info.premultiplied_on_reading = info.channel_of[3] >= 0 && (source.straight_alpha || straight_file);
    info.depth = info.premultiplied_on_reading           ? Pixel_Depth::f32
                 : spec.format == OIIO::TypeDesc::UINT8  ? Pixel_Depth::u8
                 : spec.format == OIIO::TypeDesc::UINT16 ? Pixel_Depth::u16
                                                         : Pixel_Depth::f32;
    const Read_Plan plan =
        plan_read(spec, info.format, info.depth, static_cast<int>(channels_read(info).size()));
    info.reading_bytes = plan.bytes;
    info.reading = plan.what;
    return in;
}

bool read_bands(OIIO::ImageInput& in, Pixel_Depth depth, const std::vector<int>& channels,
                const std::function<void(int, int, const unsigned char*)>& use, std::string& error)
{
    const OIIO::ImageSpec& spec = in.spec();
    // Runs of neighbouring channels, each read in one call into its place in the packed pixel.
    std::vector<std::pair<int, int>> runs;
    if (channels.empty()) runs.emplace_back(0, spec.nchannels);
    for (int c : channels)
        if (!runs.empty() && runs.back().second == c)
            ++runs.back().second;
        else
            runs.emplace_back(c, c + 1);
    int packed = 0;
    for (const auto& [begin, end] : runs)
        packed += end - begin;
    const size_t channel = static_cast<size_t>(host::channel_bytes(depth));
    const size_t pixel_bytes = static_cast<size_t>(packed) * channel;
    const size_t row_bytes = static_cast<size_t>(spec.width) * pixel_bytes;
    const int band = plan_read(spec, in.format_name(), depth, packed).band_rows;
    std::vector<unsigned char> rows;
    try {
        rows.resize(static_cast<size_t>(band) * row_bytes);
    } catch (const std::bad_alloc&) {
        error = "not enough memory for a band of its rows";
        return false;
    }
    for (int first = 0; first < spec.height; first += band) {
        const int count = std::min(band, spec.height - first);
        const int y0 = spec.y + first, y1 = y0 + count;
        size_t at = 0;
        for (const auto& [begin, end] : runs) {
            unsigned char* to = rows.data() + at;
            const auto x_stride = static_cast<OIIO::stride_t>(pixel_bytes);
            const auto y_stride = static_cast<OIIO::stride_t>(row_bytes);
            const bool read = spec.tile_width > 0
                                  ? in.read_tiles(0, 0, spec.x, spec.x + spec.width, y0, y1, spec.z,
                                                  spec.z + std::max(spec.depth, 1), begin, end,
                                                  type_of(depth), to, x_stride, y_stride)
                                  : in.read_scanlines(0, 0, y0, y1, spec.z, begin, end, type_of(depth), to,
                                                      x_stride, y_stride);
            if (!read) {
                const std::string why = one_line(in.geterror());
                error = why.empty() ? "the file ends early or is damaged" : why;
                return false;
            }
            at += static_cast<size_t>(end - begin) * channel;
        }
        use(first, count, rows.data());
    }
    return true;
}

const char* format_name(Channel_Format format)
{
    switch (format) {
        case Channel_Format::uint8: return "uint8";
        case Channel_Format::uint16: return "uint16";
        case Channel_Format::half: return "half";
        case Channel_Format::float32: return "float";
    }
    return "float";
}

bool format_from_name(const std::string& name, Channel_Format& format)
{
    for (Channel_Format f :
         {Channel_Format::uint8, Channel_Format::uint16, Channel_Format::half, Channel_Format::float32})
        if (name == format_name(f)) {
            format = f;
            return true;
        }
    return false;
}

Channel_Format format_of(Pixel_Depth depth)
{
    return depth == Pixel_Depth::u8    ? Channel_Format::uint8
           : depth == Pixel_Depth::u16 ? Channel_Format::uint16
                                       : Channel_Format::float32;
}

Image_Source parse_image_source(const std::string& text)
{
    Image_Source source{text, {}, false};
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return source;
    const std::string tail = text.substr(colon + 1);
    if (tail.find('/') != std::string::npos || path_kind(text) != Path_Kind::missing) return source;
    source.path = text.substr(0, colon);
    std::istringstream names(tail);
    for (std::string name; std::getline(names, name, ',');)
        source.channels.push_back(name);
    return source;
}

long long image_bytes(long long width, long long height, Pixel_Depth depth)
{
    return width * height * 4 * host::channel_bytes(depth);
}

namespace {

// Opens an input of a render: its windows must lie where a render reaches. (A file kv-render wrote may
// reach a margin further, and is read back all the same.)
std::unique_ptr<OIIO::ImageInput> open_render_input(const Image_Source& source, long long memory_limit,
                                                    Image_File_Info& info, std::string& error)
{
    auto in = open_input(source, memory_limit, info, error);
    if (!in) return nullptr;
    if (const std::string far = window_problem(in->spec()); !far.empty()) {
        error = "cannot read '" + source.path + "': " + far;
        return nullptr;
    }
    return in;
}

} // namespace

bool read_image_info(const Image_Source& source, long long memory_limit, Image_File_Info& info,
                     std::string& error)
{
    return open_render_input(source, memory_limit, info, error) != nullptr;
}

std::shared_ptr<Image_Buffer> read_image(const Image_Source& source, long long memory_limit,
                                         Image_File_Info& info, std::string& error)
{
    const std::string& path = source.path;
    auto in = open_render_input(source, memory_limit, info, error);
    if (!in) return nullptr;
    const Pixel_Depth depth = info.depth;
    const int width = info.width, height = info.height;
    // Bounds bottom-up from the display window's bottom-left corner.
    const int x1 = info.data.x - info.display.x;
    const int y2 = info.display.y + info.display.height - info.data.y;
    std::shared_ptr<Image_Buffer> image;
    try {
        image = Image_Buffer::make(depth, {x1, y2 - height, x1 + width, y2});
    } catch (const std::bad_alloc&) {
        error = "cannot read '" + path + "': not enough memory for its " + std::to_string(width) + "x" +
                std::to_string(height) + " pixels";
        return nullptr;
    } catch (const std::invalid_argument&) {
        error = "cannot read '" + path + "': its rows are too long";
        return nullptr;
    }
    const size_t channel = static_cast<size_t>(host::channel_bytes(depth));
    const std::vector<int> read = channels_read(info);
    const size_t pixel_bytes = read.size() * channel;
    // Where R, G, B and A lie in a pixel as read (-1: alpha 1).
    int from[4];
    for (int c = 0; c < 4; ++c)
        from[c] =
            info.channel_of[c] < 0
                ? -1
                : static_cast<int>(std::find(read.begin(), read.end(), info.channel_of[c]) - read.begin());
    const auto store = [&](int first, int count, const unsigned char* rows) {
        for (int r = 0; r < count; ++r) {
            const int y = y2 - 1 - (first + r); // files run top-down
            const unsigned char* src =
                rows + static_cast<size_t>(r) * static_cast<size_t>(width) * pixel_bytes;
            for (int x = 0; x < width; ++x) {
                unsigned char* dst = image->pixel(x1 + x, y);
                const unsigned char* s = src + static_cast<size_t>(x) * pixel_bytes;
                for (int c = 0; c < 4; ++c)
                    if (from[c] >= 0)
                        std::memcpy(dst + c * channel, s + static_cast<size_t>(from[c]) * channel, channel);
                if (from[3] < 0) image->set(x1 + x, y, 3, 1.0f);
            }
        }
    };
    std::string why;
    if (!read_bands(*in, depth, read, store, why)) {
        error = "cannot read '" + path + "': " + why;
        return nullptr;
    }
    in->close();
    if (info.premultiplied_on_reading) premultiply(*image, true);
    return image;
}

} // namespace kv::render
