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

#include "exr_codec.h"
#include "format_traits.h"
#include "freed_memory.h"
#include "image_file_detail.h"
#include "ink_channels.h"
#include "input_formats.h"
#include "memory_plan.h"
#include "pnm_file.h"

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

// "part 'beauty'", or "part 1" where the file names none ("page 1" of a TIFF).
std::string part_text(const std::vector<File_Part>& parts, int part, const std::string& format)
{
    const std::string& name = parts[static_cast<size_t>(part)].name;
    if (!name.empty()) return "part '" + name + "'";
    return (format_traits(format).parts_are_pages ? "page " : "part ") + std::to_string(part);
}

std::string names_text(const std::vector<std::string>& names)
{
    std::string all;
    for (const auto& n : names)
        all += (all.empty() ? "" : ", ") + n;
    return all;
}

// Every part's channels: "part 'beauty': R, G, B, A; part 'depth': Z".
std::string parts_text(const std::vector<File_Part>& parts, const std::string& format)
{
    std::string all;
    for (size_t p = 0; p < parts.size(); ++p)
        all += (p ? "; " : "") + part_text(parts, static_cast<int>(p), format) + ": " +
               names_text(parts[p].channel_names);
    return all;
}

// Every part of the open file with its levels, in file order; `in` is left on an unknown part and
// level where the file may hold several. Only readers of formats that may hold several images are asked
// for more, as asking a reader for an image it does not have may upset it.
std::vector<File_Part> list_parts(OIIO::ImageInput& in, const std::string& format)
{
    std::vector<File_Part> parts(1);
    parts[0].name = in.spec().get_string_attribute("oiio:subimagename");
    parts[0].channel_names = in.spec().channelnames;
    if (!format_traits(format).holds_several_images) return parts;
    for (int p = 0;; ++p) {
        while (in.seek_subimage(p, parts.back().levels))
            ++parts.back().levels;
        if (!in.seek_subimage(p + 1, 0)) break;
        File_Part part;
        part.name = in.spec().get_string_attribute("oiio:subimagename");
        part.channel_names = in.spec().channelnames;
        parts.push_back(std::move(part));
    }
    in.geterror(); // asking beyond the last part or level is how their number is found
    return parts;
}

// The part to read: the one named or numbered (`FILE@PART`), else the first that holds every channel
// named, else the first.
bool choose_part(const Image_Source& source, const std::vector<File_Part>& parts, const std::string& format,
                 int& chosen, std::string& error)
{
    const auto holds = [&](const File_Part& p, const std::string& name) {
        return std::find(p.channel_names.begin(), p.channel_names.end(), name) != p.channel_names.end();
    };
    chosen = 0;
    if (!source.part.empty()) {
        const auto named = std::find_if(parts.begin(), parts.end(),
                                        [&](const File_Part& p) { return p.name == source.part; });
        if (named != parts.end()) {
            chosen = static_cast<int>(named - parts.begin());
            return true;
        }
        const bool number =
            source.part.find_first_not_of("0123456789") == std::string::npos && source.part.size() < 10;
        if (number && std::stoi(source.part) < static_cast<int>(parts.size())) {
            chosen = std::stoi(source.part);
            return true;
        }
        error = "it has no part '" + source.part + "' (" +
                (parts.size() == 1 ? "its only one: " + names_text(parts[0].channel_names)
                                   : parts_text(parts, format)) +
                "; a part is named, or numbered from 0)";
        return false;
    }
    if (source.channels.empty() || parts.size() == 1) return true;
    for (size_t p = 0; p < parts.size(); ++p)
        if (std::all_of(source.channels.begin(), source.channels.end(),
                        [&](const std::string& name) { return holds(parts[p], name); })) {
            chosen = static_cast<int>(p);
            return true;
        }
    for (const std::string& name : source.channels)
        if (std::none_of(parts.begin(), parts.end(), [&](const File_Part& p) { return holds(p, name); })) {
            error = "it has no channel '" + name + "' (" + parts_text(parts, format) + ")";
            return false;
        }
    error =
        "no part of it holds all of " + names_text(source.channels) + " (" + parts_text(parts, format) + ")";
    return false;
}

// Why the part `spec` heads is not read as it is: it holds several views (a stereo OpenEXR's
// multiView), of which kv-render would render the first and copy the others through unrendered, unless
// channels are named; the message says how to name each view's colour.
std::string views_problem(const Image_Source& source, const OIIO::ImageSpec& spec)
{
    const OIIO::ParamValue* declared = spec.find_attribute("multiView");
    if (!source.channels.empty() || !declared || declared->type().basetype != OIIO::TypeDesc::STRING)
        return {};
    std::vector<std::string> views;
    const int count = static_cast<int>(declared->type().basevalues()) * declared->nvalues();
    for (int v = 0; v < count; ++v)
        views.push_back(declared->get_string_indexed(v));
    if (views.size() < 2) return {};
    const auto holds = [&](const std::string& name) {
        return std::find(spec.channelnames.begin(), spec.channelnames.end(), name) != spec.channelnames.end();
    };
    std::string ways;
    for (size_t v = 0; v < views.size(); ++v) {
        // A view's channels are named after it; the first view's may be named alone.
        std::string names;
        for (const std::string n : {"R", "G", "B", "A"})
            if (const std::string name = views[v] + "." + n; holds(name) || (v == 0 && holds(n)))
                names += (names.empty() ? "" : ",") + (holds(name) ? name : n);
        if (std::count(names.begin(), names.end(), ',') >= 2)
            ways += std::string(ways.empty() ? ", as " : " or ") + "'" + source.path +
                    (source.part.empty() ? "" : "@" + source.part) + ":" + names + "' (" + views[v] + ")";
    }
    return "it holds " + std::to_string(views.size()) + " views (" + names_text(views) +
           ") in one part, and kv-render renders one: name one view's channels" + ways;
}

// Chooses the file channels read as R, G, B and A: the named ones, or the first three other than alpha
// as colour (fewer: the first as grey) and the alpha channel.
bool map_channels(const OIIO::ImageSpec& spec, const std::vector<std::string>& names, Image_File_Info& info,
                  std::string& error)
{
    int* from = info.channel_of;
    info.alpha_channel = alpha_channel_of(spec);
    if (names.empty()) {
        // A first channel named Y is grey, whatever follows it (luminance beside other channels).
        const size_t wanted = !spec.channelnames.empty() && spec.channelnames[0] == "Y" ? 1 : 3;
        std::vector<int> colour;
        for (int c = 0; c < spec.nchannels && colour.size() < wanted; ++c)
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
            error = "it has no channel '" + name + "' (its channels: " + names_text(spec.channelnames) + ")";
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

// Messages some libraries report for things that harm no pixel: a JPEG's unknown JFIF version, stray
// bytes between its markers (after which the decoder finds its place again), a colour transform or ICC
// profile it does not know (the colour is decoded all the same).
bool harmless(const std::string& line)
{
    for (const char* text : {"unknown JFIF revision number", "extraneous bytes before marker",
                             "Invalid SOS parameters for sequential JPEG",
                             "Unknown Adobe color transform code", "bad ICC marker"})
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// The library's message without its harmless lines, on one line: its first three lines joined by "; ",
// then how many more there are (a damaged TIFF gives one for every row).
std::string library_message(const std::string& text)
{
    std::istringstream lines(text);
    std::string message;
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && !harmless(line) && ++count <= 3) message += (message.empty() ? "" : "; ") + line;
    if (count > 3) message += " (and " + std::to_string(count - 3) + " more messages)";
    return message;
}

// What the library reported on `in` since it was last asked, but for harmless messages. Some readers
// report a truncated or damaged file only this way, after a read that succeeded with made-up pixels.
std::string reported_damage(OIIO::ImageInput& in)
{
    return in.has_error() ? library_message(in.geterror()) : std::string();
}

// The rows the library decodes together: a tile's, an OpenEXR chunk's, a TIFF strip's, else one.
int chunk_rows(const OIIO::ImageSpec& spec, const std::string& format)
{
    if (spec.tile_width > 0) return std::max(spec.tile_height, 1);
    if (format_traits(format).exr_codec) return exr_rows_per_chunk(spec.get_string_attribute("compression"));
    if (format_traits(format).strips)
        return std::clamp(spec.get_int_attribute("tiff:RowsPerStrip", 1), 1, spec.height);
    return 1;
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

// The channel formats as the image library names them, with the bits per sample where the file uses
// fewer ("uint10"), as oiiotool --info says them: each once ("half/uint" for half colour and a uint id).
std::string stored_text(const OIIO::ImageSpec& spec, const std::string& format)
{
    const int bits = file_sample_bits(spec, format);
    std::vector<std::string> names;
    for (int c = 0; c < spec.nchannels; ++c) {
        const OIIO::TypeDesc type = spec.channelformat(c);
        const std::string name = !is_integer(type) || bits <= 0 || bits >= stored_bits(type)
                                     ? std::string(type.c_str())
                                     : (is_signed_integer(type) ? "int" : "uint") + std::to_string(bits);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : "/") + name;
    return text;
}

// Where a matted image's premultiplied colour exceeds its alpha in integers (`image` as read, before
// any premultiplying), the file's colour lay below the white and its reader's integers wrapped round:
// why the image is not read, else empty.
std::string matte_problem(const Image_Buffer& image, const Image_File_Info& info)
{
    const bool integers = info.stored.rfind("uint", 0) == 0; // float colour above 1 may exceed alpha
    if (!info.matted || info.channel_of[3] < 0 || !integers) return {};
    for (int y = image.bounds.y2 - 1; y >= image.bounds.y1; --y)
        for (int x = image.bounds.x1; x < image.bounds.x2; ++x)
            for (int c = 0; c < 3; ++c)
                if (image.get(x, y, c) > image.get(x, y, 3))
                    return "its merged image's colour at pixel " + std::to_string(x - image.bounds.x1) + "," +
                           std::to_string(image.bounds.y2 - 1 - y) +
                           " (from the top) lies below the white that the colour of a document with "
                           "transparency is matted on, and the image library's reader turns such colour "
                           "into other colour";
    return {};
}

} // namespace

std::vector<int> channels_read(const Image_File_Info& info)
{
    std::vector<int> read;
    for (int from : info.channel_of)
        if (from >= 0) read.push_back(from);
    std::sort(read.begin(), read.end());
    read.erase(std::unique(read.begin(), read.end()), read.end());
    return read;
}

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

bool decodes_whole_chunks(const Image_File_Info& info)
{
    return info.tile_width > 0 || format_traits(info.format).exr_codec;
}

Reading_Cost reading_cost(const Image_File_Info& info, Pixel_Depth depth, int channels, int band_rows,
                          int exr_threads)
{
    Reading_Cost cost;
    const double width = info.width, height = info.height;
    const double row_bytes = width * channels * host::channel_bytes(depth);
    const bool tiled = info.tile_width > 0;
    const int chunk = std::max(info.chunk_rows, 1);
    const Format_Traits& traits = format_traits(info.format);
    const bool whole_chunks = decodes_whole_chunks(info);
    // Every channel of a chunk as stored; rows of tiles run across whole tiles.
    const double file_pixel = static_cast<double>(info.stored_pixel_bytes);
    const double across = tiled ? std::ceil(width / info.tile_width) * info.tile_width : width;
    const double chunk_bytes = (tiled ? info.tile_width : width) * chunk * file_pixel;
    const double band_span = whole_chunks ? std::ceil(double(band_rows) / chunk) * chunk : band_rows;
    // The band, and the library's copy of it as stored, which it converts into the band.
    double bytes = band_rows * row_bytes + band_span * across * channels * info.widest_channel_bytes;
    const std::string every = " of all its " + std::to_string(info.channels) + " channels";
    const std::string tiles =
        std::to_string(info.tile_width) + "x" + std::to_string(info.tile_height) + " tiles";
    const std::string rows = std::to_string(chunk) + (chunk == 1 ? " row" : " rows");
    if (traits.exr_codec) {
        // OpenEXR's buffers (see exr_codec.h), which it keeps until the file is closed, but no more than
        // the chunks a read reaches: its tiles take buffers afresh for each read, its chunks of rows by
        // their place in the image.
        const double tiles_across = std::ceil(width / std::max(info.tile_width, 1));
        const double in_reach = tiled ? tiles_across * band_span / chunk : std::ceil(height / chunk);
        const double buffers = std::min<double>(exr_chunks_in_flight(exr_threads), in_reach);
        bytes += exr_buffer_bytes(chunk_bytes, buffers);
        const std::string count = std::to_string(static_cast<long long>(buffers));
        cost.what = (tiled ? (buffers == tiles_across ? "a row" : count) + " of its " + tiles
                           : (buffers == 1 ? "" : count + " chunks of ") + rows) +
                    every + (buffers > 1 ? " on " + std::to_string(exr_threads) + " threads" : "");
    } else if (const double copies = traits.whole_image_copies; copies > 0) {
        bytes += copies * file_pixel * width * height;
        cost.what = "the whole image as stored, which the image library decodes at once";
    } else if (tiled || chunk > 1) {
        // The chunk last decoded, and its data as the file holds it.
        bytes += 2 * (tiled ? across * chunk * file_pixel : chunk_bytes);
        cost.what = (tiled ? "a row of its " + tiles : "a strip of " + rows) + every;
    }
    cost.bytes = static_cast<long long>(std::min(bytes, 4e18));
    return cost;
}

std::unique_ptr<OIIO::ImageInput> open_input(const Image_Source& source, Image_File_Info& info,
                                             std::string& error)
{
    const std::string& path = source.path;
    const auto fail = [&](const std::string& why) {
        error = "cannot read '" + path + "': " + why;
        return nullptr;
    };
    Image_Source checked = source;
    if (checked.format.empty() && !check_input(checked, error)) return nullptr;
    // The reader of the format the content shows, and no other, opens the file (kv-render's own for PNM
    // and PFM files, which the image library's reader gets wrong: pnm_file.h); `as_stored`: with the
    // stored values as they are, straight alpha multiplied in below, in float.
    const auto open = [&](bool as_stored) -> std::unique_ptr<OIIO::ImageInput> {
        OIIO::ImageSpec config;
        if (as_stored) config.attribute("oiio:UnassociatedAlpha", 1);
        if (checked.raw_colour) config.attribute("oiio:RawColor", 1);
        auto in = checked.format == "pnm" ? make_pnm_input() : OIIO::ImageInput::create(checked.format);
        OIIO::ImageSpec spec;
        if (!in || !in->open(path, spec, config)) {
            const std::string why = library_message(in ? in->geterror() : OIIO::geterror());
            // The library's own bound on a header's claims, which it takes from a setting of its own;
            // the run's image memory is counted from the header before anything is read.
            if (why.find("limits:imagesize_MB") != std::string::npos)
                return fail("its header claims " + why.substr(0, why.find(" exceeds")) +
                            ", more than the image library reads");
            return fail(why.empty() ? std::string("the image library cannot open it") : why);
        }
        if (const std::string damage = reported_damage(*in); !damage.empty()) return fail(damage);
        return in;
    };
    auto in = open(true);
    if (!in) return nullptr;
    // Alpha of the first part that its reader, asked to keep it straight, does not say is straight.
    const bool first_alpha_unmarked =
        in->spec().alpha_channel >= 0 && in->spec().get_int_attribute("oiio:UnassociatedAlpha", 0) == 0;
    info.format = in->format_name();
    info.parts = list_parts(*in, info.format);
    if (!choose_part(source, info.parts, info.format, info.part, error)) return fail(error);
    const Format_Traits& traits = format_traits(info.format);
    // A matted image is read premultiplied, as its reader takes the matte off exactly.
    info.matted = traits.first_image_matted && info.part == 0 && first_alpha_unmarked;
    if (((traits.holds_several_images && !traits.seeks_safely) || info.matted) && !(in = open(!info.matted)))
        return nullptr;
    if ((in->current_subimage() != info.part || in->current_miplevel() != 0) &&
        !in->seek_subimage(info.part, 0))
        return fail("cannot read its " + part_text(info.parts, info.part, info.format));
    OIIO::ImageSpec spec = in->spec();
    if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0 || spec.depth > 1 || spec.deep)
        return fail("unsupported image layout");
    // A reader may name fewer channels than it gives: the others are named by their place, as the
    // image tools name them, so that none is taken for alpha by its place alone.
    for (int c = static_cast<int>(spec.channelnames.size()); c < spec.nchannels; ++c)
        spec.channelnames.push_back("channel" + std::to_string(c));
    spec.channelnames.resize(static_cast<size_t>(spec.nchannels));
    if (const std::string views = views_problem(source, spec); !views.empty()) return fail(views);
    // Grey and alpha by the format's convention (SGI's), which its reader names as two colour channels:
    // named so, as an output keeps the names.
    if (traits.last_of_2_or_4_is_alpha && spec.nchannels == 2 && alpha_channel_of(spec) < 0) {
        spec.channelnames = {"Y", "A"};
        spec.alpha_channel = 1;
    }
    if (!map_channels(spec, source.channels, info, error)) return fail(error);
    info.width = spec.width;
    info.height = spec.height;
    info.channels = spec.nchannels;
    info.channel_names = spec.channelnames;
    info.stored = stored_text(spec, info.format);
    info.data = {spec.x, spec.y, spec.width, spec.height};
    info.display = {spec.full_x, spec.full_y, spec.full_width > 0 ? spec.full_width : spec.width,
                    spec.full_height > 0 ? spec.full_height : spec.height};
    const double aspect = spec.get_float_attribute("PixelAspectRatio", 1.0f);
    info.pixel_aspect = std::isfinite(aspect) && aspect > 0 ? aspect : 1.0;
    // A reader that keeps straight alpha when asked may not mark it so (JPEG 2000's, reading back a file
    // kv-render wrote).
    const bool straight_file = spec.get_int_attribute("oiio:UnassociatedAlpha", 0) != 0 ||
                               format_traits(info.format).keeps_straight_unmarked;
    info.premultiplied_on_reading = info.channel_of[3] >= 0 && (source.straight_alpha || straight_file);
    info.depth = info.premultiplied_on_reading           ? Pixel_Depth::f32
                 : spec.format == OIIO::TypeDesc::UINT8  ? Pixel_Depth::u8
                 : spec.format == OIIO::TypeDesc::UINT16 ? Pixel_Depth::u16
                                                         : Pixel_Depth::f32;
    info.tile_width = spec.tile_width > 0 ? spec.tile_width : 0;
    info.tile_height = spec.tile_width > 0 ? std::max(spec.tile_height, 1) : 0;
    // A tile is decoded whole however few of its rows the image has; a chunk of rows only as far as the
    // image goes.
    info.chunk_rows = info.tile_width > 0 ? chunk_rows(spec, info.format)
                                          : std::min(chunk_rows(spec, info.format), spec.height);
    info.stored_pixel_bytes = static_cast<long long>(spec.pixel_bytes(true));
    info.widest_channel_bytes = 1;
    for (int c = 0; c < spec.nchannels; ++c)
        info.widest_channel_bytes =
            std::max(info.widest_channel_bytes, static_cast<int>(spec.channelformat(c).size()));
    return in;
}

bool read_rows(OIIO::ImageInput& in, int y0, int y1, const std::vector<int>& channels,
               const std::vector<OIIO::TypeDesc>& types, unsigned char* to, std::string& error)
{
    const OIIO::ImageSpec& spec = in.spec();
    // Runs of neighbouring channels of one type, each read in one call into its place in the packed pixel.
    struct Run {
        int begin, end;
        OIIO::TypeDesc type;
        size_t offset;
    };
    std::vector<Run> runs;
    size_t packed = 0;
    for (size_t i = 0; i < types.size(); ++i) {
        const int c = channels.empty() ? static_cast<int>(i) : channels[i];
        if (!runs.empty() && runs.back().end == c && runs.back().type == types[i])
            ++runs.back().end;
        else
            runs.push_back({c, c + 1, types[i], packed});
        packed += types[i].size();
    }
    const auto x_stride = static_cast<OIIO::stride_t>(packed);
    const auto y_stride = x_stride * spec.width;
    const int part = in.current_subimage(), level = in.current_miplevel();
    for (const Run& run : runs) {
        unsigned char* at = to + run.offset;
        const bool read = spec.tile_width > 0
                              ? in.read_tiles(part, level, spec.x, spec.x + spec.width, y0, y1, spec.z,
                                              spec.z + std::max(spec.depth, 1), run.begin, run.end, run.type,
                                              at, x_stride, y_stride)
                              : in.read_scanlines(part, level, y0, y1, spec.z, run.begin, run.end, run.type,
                                                  at, x_stride, y_stride);
        // Some readers fill what they could not read and only report it.
        const std::string damage = reported_damage(in);
        if (!read || !damage.empty()) {
            error = damage.empty() ? "the file ends early or is damaged" : damage;
            return false;
        }
    }
    return true;
}

bool read_bands(OIIO::ImageInput& in, const std::vector<int>& channels,
                const std::vector<OIIO::TypeDesc>& types, int band_rows,
                const std::function<bool(int, int, const unsigned char*)>& use, std::string& error)
{
    const OIIO::ImageSpec& spec = in.spec();
    size_t pixel_bytes = 0;
    for (const OIIO::TypeDesc& t : types)
        pixel_bytes += t.size();
    const size_t row_bytes = static_cast<size_t>(spec.width) * pixel_bytes;
    const int band = std::max(band_rows, 1);
    std::vector<unsigned char> rows;
    try {
        rows.resize(static_cast<size_t>(band) * row_bytes);
    } catch (const std::bad_alloc&) {
        error = "not enough memory for a band of its rows";
        return false;
    }
    for (int first = 0; first < spec.height; first += band) {
        const int count = std::min(band, spec.height - first);
        if (!read_rows(in, spec.y + first, spec.y + first + count, channels, types, rows.data(), error))
            return false;
        if (!use(first, count, rows.data())) return false;
    }
    return true;
}

void close_input(std::unique_ptr<OIIO::ImageInput>& in, long long reading_bytes)
{
    in.reset();
    if (reading_bytes >= (16LL << 20)) give_back_freed_memory();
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
    Image_Source source{text, {}, false, {}};
    // Splits `rest` at the last `mark` when what follows is a name (no folder in it) and `rest` itself
    // names no file: a file's name may hold ':' or '@'. A part is split off only a file that exists, so
    // that a missing "shot@2x.png" is named as given.
    const auto split = [](std::string& rest, char mark, std::string& tail, bool file_before) {
        const auto at = rest.rfind(mark);
        if (at == std::string::npos || at == 0 || at + 1 == rest.size()) return;
        if (rest.find('/', at) != std::string::npos || path_kind(rest) != Path_Kind::missing) return;
        if (file_before && path_kind(rest.substr(0, at)) == Path_Kind::missing) return;
        tail = rest.substr(at + 1);
        rest.resize(at);
    };
    std::string channels;
    split(source.path, ':', channels, false);
    split(source.path, '@', source.part, true);
    std::istringstream names(channels);
    for (std::string name; std::getline(names, name, ',');)
        source.channels.push_back(name);
    return source;
}

std::string part_text(const Image_File_Info& info, int part)
{
    return part >= 0 && part < static_cast<int>(info.parts.size()) ? part_text(info.parts, part, info.format)
                                                                   : std::string();
}

long long image_bytes(long long width, long long height, Pixel_Depth depth)
{
    return width * height * 4 * host::channel_bytes(depth);
}

namespace {

// Opens an input of a render: its windows must lie where a render reaches. (A file kv-render wrote may
// reach a margin further, and is read back all the same.)
std::unique_ptr<OIIO::ImageInput> open_render_input(const Image_Source& source, Image_File_Info& info,
                                                    std::string& error)
{
    auto in = open_input(source, info, error);
    if (!in) return nullptr;
    if (const std::string far = window_problem(in->spec()); !far.empty()) {
        error = "cannot read '" + source.path + "': " + far;
        return nullptr;
    }
    if (const std::string inks =
            source.channels.empty() ? inks_problem(in->spec(), info.format, source.path) : "";
        !inks.empty()) {
        error = "cannot read '" + source.path + "': " + inks;
        return nullptr;
    }
    return in;
}

// An image's bounds: its data window, bottom-up from the display window's bottom-left corner.
OfxRectI image_bounds(const Image_File_Info& info)
{
    const int x1 = info.data.x - info.display.x;
    const int y2 = info.display.y + info.display.height - info.data.y;
    return {x1, y2 - info.height, x1 + info.width, y2};
}

} // namespace

bool check_input(Image_Source& source, std::string& error)
{
    const auto fail = [&](const std::string& why) {
        error = "cannot read '" + source.path + "': " + why;
        return false;
    };
    const Path_Kind kind = path_kind(source.path);
    if (kind == Path_Kind::missing) return fail("no such file");
    if (kind != Path_Kind::file) return fail("it is " + kind_text(kind) + ", not an image file");
    Input_Format format;
    if (const std::string why = check_input_file(source.path, format); !why.empty()) return fail(why);
    source.format = format.name;
    source.raw_colour = format.raw_colour;
    return true;
}

bool read_image_info(const Image_Source& source, Image_File_Info& info, std::string& error)
{
    return open_render_input(source, info, error) != nullptr;
}

std::shared_ptr<Image_Buffer> image_without_pixels(const Image_File_Info& info)
{
    auto image = Image_Buffer::without_pixels(info.depth, image_bounds(info));
    image->pixel_aspect = info.pixel_aspect;
    return image;
}

std::shared_ptr<Image_Buffer> read_image(const Image_Source& source, Image_File_Info& info,
                                         std::string& error)
{
    if (!read_image_info(source, info, error)) return nullptr;
    return read_image(source, info, unlimited_reading(info), error);
}

std::shared_ptr<Image_Buffer> read_image(const Image_Source& source, Image_File_Info& info,
                                         const Band_Reading& how, std::string& error)
{
    const std::string& path = source.path;
    // The codec takes its thread count as the file opens.
    std::optional<Exr_Threads> codec_threads;
    if (format_traits(info.format).exr_codec && how.codec_threads < exr_threads())
        codec_threads.emplace(how.codec_threads);
    auto in = open_render_input(source, info, error);
    if (!in) return nullptr;
    const Pixel_Depth depth = info.depth;
    const int width = info.width;
    const OfxRectI bounds = image_bounds(info);
    const int x1 = bounds.x1, y2 = bounds.y2;
    std::shared_ptr<Image_Buffer> image;
    try {
        image = Image_Buffer::make(depth, bounds);
    } catch (const std::bad_alloc&) {
        error = "cannot read '" + path + "': not enough memory for its " + std::to_string(width) + "x" +
                std::to_string(info.height) + " pixels";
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
        return true;
    };
    std::string why;
    if (!read_bands(*in, read, std::vector<OIIO::TypeDesc>(read.size(), type_of(depth)), how.band_rows, store,
                    why)) {
        error = "cannot read '" + path + "': " + why;
        return nullptr;
    }
    // The decoders' buffers, freed in the library's threads, go before the next image is made.
    close_input(in, how.bytes);
    if (const std::string matte = matte_problem(*image, info); !matte.empty()) {
        error = "cannot read '" + path + "': " + matte;
        return nullptr;
    }
    if (info.premultiplied_on_reading) premultiply(*image, true);
    image->pixel_aspect = info.pixel_aspect;
    return image;
}

} // namespace kv::render
