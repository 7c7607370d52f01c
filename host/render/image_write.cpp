// Writing the rendered image band by band, with the Source's other channels, metadata and layout; see
// image_write.h.
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "exr_codec.h"
#include "image_file_detail.h"
#include "image_write.h"
#include "ink_channels.h"
#include "output_detail.h"

namespace kv::render {

using host::Image_Buffer;
using host::Pixel_Depth;

namespace {

// Reads the file at `path` back and checks that it is a whole image of width x height pixels; `spec`
// receives its header.
bool reads_back(const std::string& path, int width, int height, OIIO::ImageSpec& spec, std::string& error)
{
    Image_File_Info info;
    auto in = open_input({path, {}, false}, info, error);
    if (!in) return false;
    spec = in->spec();
    if (info.width != width || info.height != height) {
        error = "it reads back as " + std::to_string(info.width) + "x" + std::to_string(info.height) +
                " pixels instead of " + std::to_string(width) + "x" + std::to_string(height);
        return false;
    }
    return read_bands(
        *in, info.depth, {}, [](int, int, const unsigned char*) {}, error);
}

// `values` as channels of `type` store them: rounded to the type's steps, clipped to 0 .. 1 in an
// integer type, as the library converts them.
void store(std::vector<float>& values, OIIO::TypeDesc type, std::vector<unsigned char>& scratch)
{
    if (type == OIIO::TypeDesc::FLOAT) return;
    const int n = static_cast<int>(values.size());
    scratch.resize(values.size() * type.size());
    OIIO::convert_pixel_values(OIIO::TypeDesc::FLOAT, values.data(), type, scratch.data(), n);
    OIIO::convert_pixel_values(type, scratch.data(), OIIO::TypeDesc::FLOAT, values.data(), n);
}

// The Source file's kept channels, read as float a band of rows at a time (as the reading side reads,
// through read_rows) as the output asks for its rows top-down.
class Kept_Rows {
public:
    bool open(const Output_Plan& plan, std::string& error)
    {
        Image_File_Info info;
        in_ = open_input(plan.source, info, error);
        if (!in_) return false;
        for (const Output_Channel& k : plan.kept)
            channels_.push_back(k.kept);
        band_ = plan.kept_band_rows;
        reading_bytes_ = plan_read(in_->spec(), info.format, Pixel_Depth::f32,
                                   static_cast<int>(channels_.size()), exr_threads())
                             .bytes;
        try {
            rows_.resize(static_cast<size_t>(in_->spec().width) * channels_.size() *
                         static_cast<size_t>(band_));
        } catch (const std::bad_alloc&) {
            error = "not enough memory for a band of the Source's other channels";
            return false;
        }
        return true;
    }
    int x() const { return in_->spec().x; }
    int width() const { return in_->spec().width; }

    // The kept channels of file row `y`, or null where the Source has no such row.
    const float* row(int y, std::string& error)
    {
        const OIIO::ImageSpec& spec = in_->spec();
        if (y < spec.y || y >= spec.y + spec.height) return nullptr;
        if (y < first_ || y >= first_ + count_) {
            first_ = spec.y + (y - spec.y) / band_ * band_;
            count_ = std::min(band_, spec.y + spec.height - first_);
            std::string why;
            if (!read_rows(*in_, first_, first_ + count_, Pixel_Depth::f32, channels_,
                           reinterpret_cast<unsigned char*>(rows_.data()), why)) {
                error = "cannot read the Source's other channels: " + why;
                count_ = 0;
                return nullptr;
            }
        }
        return rows_.data() +
               static_cast<size_t>(y - first_) * static_cast<size_t>(spec.width) * channels_.size();
    }

    // Closes the Source, giving back what its decoding freed.
    void close()
    {
        std::vector<float>().swap(rows_);
        if (in_) close_input(in_, reading_bytes_);
    }

private:
    std::unique_ptr<OIIO::ImageInput> in_;
    std::vector<int> channels_;
    int band_ = 1;
    int first_ = 0;
    int count_ = 0;
    long long reading_bytes_ = 0;
    std::vector<float> rows_;
};

// The library's writer writes through this straight into the temporary file, so that no encoded copy
// of the image is held and every failed write is seen with its cause.
class File_Proxy final : public OIIO::Filesystem::IOProxy {
public:
    explicit File_Proxy(Replacing_File& file) : IOProxy(file.temporary_path(), Write), file_(file) {}
    const char* proxytype() const override { return "kv-render"; }
    size_t write(const void* data, size_t size) override
    {
        const size_t n = pwrite(data, size, m_pos);
        m_pos += static_cast<int64_t>(n);
        return n;
    }
    size_t pwrite(const void* data, size_t size, int64_t offset) override
    {
        std::string why;
        if (!file_.write_at(data, size, offset, why)) {
            if (failure_.empty()) failure_ = why;
            return 0;
        }
        size_ = std::max(size_, static_cast<size_t>(offset) + size);
        return size;
    }
    size_t read(void* data, size_t size) override
    {
        const size_t n = pread(data, size, m_pos);
        m_pos += static_cast<int64_t>(n);
        return n;
    }
    size_t pread(void* data, size_t size, int64_t offset) override
    {
        size_t done = 0;
        std::string why;
        if (!file_.read_at(data, size, offset, done, why) && failure_.empty()) failure_ = why;
        return done;
    }
    size_t size() const override { return size_; }
    // The first failed write's cause, or empty.
    const std::string& failure() const { return failure_; }

private:
    Replacing_File& file_;
    size_t size_ = 0;
    std::string failure_;
};

// Whether the writer of a format encodes through a File_Proxy. The TIFF writer cannot: through a proxy
// it cannot read back its first directory after writing an Exif one (any sRGB or camera file has one),
// and ends the file with the Exif directory in its place. By name, libtiff reports every failed write.
bool writes_through_proxy(const OIIO::ImageOutput& writer)
{
    return writer.supports("ioproxy") && std::string(writer.format_name()) != "tiff";
}

// Whether an attribute of the Source describes how its data is laid out or what it holds, and so would
// be wrong on the output.
bool describes_the_data(const std::string& name)
{
    static const char* const names[] = {"oiio:UnassociatedAlpha",
                                        "oiio:BitsPerSample",
                                        "oiio:subimages",
                                        "oiio:subimagename",
                                        "oiio:ConstantColor",
                                        "oiio:AverageColor",
                                        "oiio:SHA-1",
                                        "oiio:Movie",
                                        "oiio:ioproxy",
                                        "planarconfig",
                                        "Exif:PixelXDimension",
                                        "Exif:PixelYDimension",
                                        "openexr:chunkCount",
                                        "openexr:levelmode",
                                        "openexr:roundingmode",
                                        "textureformat",
                                        "name",
                                        "type",
                                        "version"};
    for (const char* n : names)
        if (name == n) return true;
    // A TIFF's own tags (photometric interpretation, rows per strip, sample layout ...).
    return name.rfind("tiff:", 0) == 0;
}

// The Source's metadata onto `spec`; compression only between files of one format.
void carry_metadata(const OIIO::ImageSpec& from, bool same_format, OIIO::ImageSpec& spec)
{
    for (const OIIO::ParamValue& p : from.extra_attribs) {
        const std::string name = p.name().string();
        if (describes_the_data(name)) continue;
        if (!same_format && (name == "compression" || name == "CompressionQuality" ||
                             name.find("dwaCompressionLevel") != std::string::npos))
            continue;
        spec.attribute(name, p.type(), p.data());
    }
}

std::string number(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

// Counts the values a channel type cannot hold, past half a step: beyond 0 .. 1 in an unsigned integer
// type, beyond its lowest and highest values in a signed one (-128/127 .. 1 in int8), beyond the largest
// finite half.
struct Range_Count {
    long long above = 0, below = 0;
    float highest = 0, lowest = 0;
    double least = 0; // the lowest value an integer type holds
    // Counts `v` by what the type holds, and notes `shown` as the value written.
    void add(float v, float shown, OIIO::TypeDesc type)
    {
        double top = 65519, bottom = -65519;
        if (is_integer(type)) {
            const bool sign = is_signed_integer(type);
            const double most = std::ldexp(1.0, stored_bits(type) - (sign ? 1 : 0)) - 1;
            least = sign ? -(most + 1) / most : 0;
            top = 1 + 0.5 / most;
            bottom = least - 0.5 / most;
        } else if (type != OIIO::TypeDesc::HALF) {
            return;
        }
        if (v >= top) {
            highest = ++above == 1 ? shown : std::max(highest, shown);
        } else if (v <= bottom) {
            lowest = ++below == 1 ? shown : std::min(lowest, shown);
        }
    }
    // The warnings for the values counted in `path`'s integer channels, unsigned or signed.
    void say_clipped(std::vector<std::string>& warnings, const std::string& path, bool sign) const
    {
        const std::string held =
            sign ? "': its signed integer channels hold -1 .. 1" : "': its integer channels hold 0 .. 1";
        if (above > 0)
            warnings.push_back(std::to_string(above) + " values above 1 (up to " + number(highest) +
                               ") are written as 1 in '" + path + held);
        if (below > 0)
            warnings.push_back(std::to_string(below) + " values below " + number(least) + " (down to " +
                               number(lowest) + ") are written as " + number(least) + " in '" + path + held);
    }
};

// An OpenEXR output's chunk of all its channels as planned, `width` pixels wide: its chunk of rows or
// the Source's tile, whichever is larger; 0 for other formats.
long long planned_chunk_bytes(const Output_Plan& plan, int width)
{
    if (plan.exr_chunk_rows <= 0) return 0;
    long long pixel = 3 * OIIO::TypeDesc(plan.colour_channels[0].type.c_str()).size() +
                      OIIO::TypeDesc(plan.alpha_channel.type.c_str()).size();
    for (const Output_Channel& k : plan.kept)
        pixel += static_cast<long long>(OIIO::TypeDesc(k.type.c_str()).size());
    return std::max(static_cast<long long>(width) * plan.exr_chunk_rows,
                    static_cast<long long>(plan.tile_width) * plan.tile_height) *
           pixel;
}

// The local time as image files give it ("2024:03:01 17:45:10").
std::string date_time_now()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[32] = {};
    if (!localtime_r(&now, &local) || std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local) == 0)
        return {};
    return text;
}

} // namespace

std::string output_problem(const std::string& path)
{
    std::string resolved;
    const Path_Kind kind = path_kind(path, &resolved);
    if (kind == Path_Kind::folder)
        return "it is a folder; -o expects an image file name such as '" +
               (std::filesystem::path(path) / "out.png").string() + "'";
    if (kind != Path_Kind::file && kind != Path_Kind::missing)
        return "it is " + (resolved != path ? "a link to '" + resolved + "', " : std::string()) +
               kind_text(kind) + ", not an image file";
    if (!OIIO::ImageOutput::create(path)) {
        const std::string extension = std::filesystem::path(path).extension().string();
        return (extension.empty() ? std::string("no file extension to choose the image format by")
                                  : "unknown image format '" + extension + "'") +
               " (use .png, .tif, .exr or another the image library writes)";
    }
    std::error_code ec;
    const std::filesystem::path folder =
        std::filesystem::absolute(std::filesystem::path(resolved), ec).parent_path();
    if (path_kind(folder.string()) != Path_Kind::folder)
        return "there is no folder '" + folder.string() + "'";
    return {};
}

bool write_image(Replacing_File& file, const Output_Plan& plan, const Image_Buffer& image,
                 const File_Window& display, long long memory, Write_Report& report, std::string& error)
{
    const std::string& path = plan.path;
    const auto fail = [&](const std::string& why) {
        error = "cannot write '" + path + "': " + why;
        return false;
    };
    if (image.width() <= 0 || image.height() <= 0) return fail("the output image is empty");
    // The writer encodes straight into the temporary file through the proxy, which therefore outlives
    // it: a writer may still write while it closes or is destroyed.
    std::optional<File_Proxy> proxy;
    auto out = OIIO::ImageOutput::create(path);
    if (!out) return fail("unknown image format");
    if (writes_through_proxy(*out)) proxy.emplace(file);
    const OfxRectI& b = image.bounds;
    // The rendered pixels in the file's coordinates (the Source's, for its kept channels), and the
    // file's pixels: those, or the display window's (see written_window).
    const File_Window rendered =
        display.width > 0 && display.height > 0
            ? File_Window{b.x1 + display.x, display.y + display.height - b.y2, image.width(), image.height()}
            : File_Window{0, 0, image.width(), image.height()};
    const File_Window written = written_window(plan, rendered, display);
    const int w = written.width, h = written.height;
    // The image's pixel at file column fx and row fy, which may lie outside its bounds.
    const auto image_x = [&](int fx) { return b.x1 + (fx - rendered.x); };
    const auto image_y = [&](int fy) { return b.y2 - 1 - (fy - rendered.y); };
    // The part of the render the file holds, in the image's coordinates.
    const OfxRectI shown{std::max(b.x1, image_x(written.x)), std::max(b.y1, image_y(written.y + h - 1)),
                         std::min(b.x2, image_x(written.x + w)), std::min(b.y2, image_y(written.y) + 1)};
    if (written.x != rendered.x || written.y != rendered.y || w != rendered.width || h != rendered.height) {
        const long long rendered_pixels = static_cast<long long>(rendered.width) * rendered.height;
        const long long kept_pixels =
            shown.x2 > shown.x1 && shown.y2 > shown.y1
                ? static_cast<long long>(shown.x2 - shown.x1) * (shown.y2 - shown.y1)
                : 0;
        const std::string what = "'" + path + "' holds the display window's " + std::to_string(w) + "x" +
                                 std::to_string(h) + " pixels (" + plan.format_name +
                                 " files hold no display window of their own)";
        if (kept_pixels < rendered_pixels)
            report.warnings.push_back(what + ": " + std::to_string(rendered_pixels - kept_pixels) +
                                      " rendered pixels beyond it are left out");
        else
            report.notes.push_back(what + ", black and transparent where nothing was rendered");
    }

    // What the render asks beyond the plan: alpha where the Source has none, colour where it is grey.
    const OIIO::TypeDesc alpha_type(plan.alpha_channel.type.c_str()),
        grey_type(plan.grey_channel.type.c_str());
    bool alpha_not_one = false, colour_differs = false;
    const auto looking = [&] {
        return (!plan.source_alpha && !alpha_not_one) || (plan.source_grey && !colour_differs);
    };
    std::vector<float> row_values[3];
    std::vector<unsigned char> scratch;
    const int shown_width = std::max(shown.x2 - shown.x1, 0);
    for (int y = shown.y1; y < shown.y2 && looking(); ++y) {
        if (!plan.source_alpha) {
            std::vector<float>& a = row_values[0];
            a.resize(static_cast<size_t>(shown_width));
            for (int x = 0; x < shown_width; ++x)
                a[static_cast<size_t>(x)] = image.get(shown.x1 + x, y, 3);
            store(a, alpha_type, scratch);
            // Float alpha within a float's rounding of 1 is taken as 1.
            for (float v : a)
                alpha_not_one = alpha_not_one || !(std::fabs(v - 1) <= 1e-6f);
        }
        if (plan.source_grey) {
            for (int c = 0; c < 3; ++c) {
                std::vector<float>& v = row_values[c];
                v.resize(static_cast<size_t>(shown_width));
                for (int x = 0; x < shown_width; ++x)
                    v[static_cast<size_t>(x)] = image.get(shown.x1 + x, y, c);
                store(v, grey_type, scratch);
            }
            colour_differs =
                colour_differs || row_values[0] != row_values[1] || row_values[0] != row_values[2];
        }
    }
    bool grey = plan.grey, alpha = plan.alpha;
    if (alpha_not_one || colour_differs) {
        grey = plan.source_grey && !colour_differs;
        alpha = plan.source_alpha || alpha_not_one;
        hold_layout(plan, grey, alpha, report.notes, report.warnings);
        if (colour_differs && !grey)
            report.notes.push_back("the render's R, G and B differ where the Source is grey: '" + path +
                                   "' is written as colour");
        if (alpha_not_one && alpha && !plan.alpha)
            report.notes.push_back(
                "the render made alpha that is not 1 everywhere, where the Source has none: '" + path +
                "' is written with it");
    }
    std::vector<Output_Channel>& channels = report.channels;
    channels.clear();
    if (grey)
        channels.push_back(plan.grey_channel);
    else
        channels.insert(channels.end(), plan.colour_channels, plan.colour_channels + 3);
    if (alpha) channels.push_back(plan.alpha_channel);
    const int colour_count = static_cast<int>(channels.size());
    channels.insert(channels.end(), plan.kept.begin(), plan.kept.end());
    if (!plan.kept.empty())
        report.notes.push_back(std::string(plan.kept.size() == 1 ? "kept channel " : "kept channels ") +
                               channel_names_text(plan.kept) + " from the Source");
    const int nc = static_cast<int>(channels.size());

    std::vector<OIIO::TypeDesc> types;
    for (const Output_Channel& c : channels)
        types.emplace_back(c.type.c_str());
    OIIO::ImageSpec spec(w, h, nc, types[0]);
    spec.channelnames.clear();
    for (const Output_Channel& c : channels)
        spec.channelnames.push_back(c.name);
    if (plan.per_channel_formats &&
        std::any_of(types.begin(), types.end(), [&](auto t) { return t != types[0]; }))
        spec.channelformats = types;
    spec.alpha_channel = alpha ? (grey ? 1 : 3) : -1;
    // The windows, where the writer takes them: it may take no origin, or no negative one.
    if (display.width > 0 && display.height > 0) {
        if (out->supports("origin") &&
            (out->supports("negativeorigin") || (written.x >= 0 && written.y >= 0))) {
            spec.x = written.x;
            spec.y = written.y;
            spec.full_x = display.x;
            spec.full_y = display.y;
            spec.full_width = display.width;
            spec.full_height = display.height;
        }
    }

    // The Source's metadata, and its tiles where a row of them fits the memory.
    const long long row_bytes = static_cast<long long>(w) * nc * 4 * 4;
    const long long kept_bytes = plan.kept_band_bytes;
    const long long for_rows =
        std::max(row_bytes, memory - kept_bytes - exr_codec_bytes(planned_chunk_bytes(plan, w), 0));
    std::vector<std::string> source_inks;
    if (plan.has_source) {
        Image_File_Info info;
        // Its header alone, on none of OpenEXR's threads: each would take a buffer of the file's chunks
        // as it opens, while the images are held.
        std::unique_ptr<OIIO::ImageInput> in;
        {
            const Exr_Threads header_only(0);
            in = open_input(plan.source, info, error);
        }
        if (!in) return fail(error);
        const OIIO::ImageSpec& from = in->spec();
        carry_metadata(from, info.format == plan.format_name, spec);
        source_inks = ink_channels(from, info.format);
        mark_inks(source_inks, plan.format_name, spec);
        // The pixel aspect rendered at, where the Source's was none to render at (0, say).
        if (from.get_float_attribute("PixelAspectRatio", 1) != float(image.pixel_aspect))
            spec.attribute("PixelAspectRatio", float(image.pixel_aspect));
        // The Source's depth channel stays marked as depth, as the image tools carry it (a DPX file of
        // it then describes it as depth, not luminance).
        for (int c = 0; c < nc && from.z_channel >= 0; ++c) {
            const Output_Channel& o = channels[static_cast<size_t>(c)];
            if ((o.rendered >= 0 ? info.channel_of[o.rendered] : o.kept) == from.z_channel) {
                spec.z_channel = c;
                break;
            }
        }
        if (from.tile_width > 0 && plan.holds_tiles &&
            !holds_tiles_of(plan, from.tile_width, from.tile_height)) {
            report.notes.push_back("'" + path + "' is written in scanlines: " + plan.format_name +
                                   " files hold no tiles of the Source's " + std::to_string(from.tile_width) +
                                   "x" + std::to_string(from.tile_height) + " pixels");
        } else if (from.tile_width > 0 && plan.holds_tiles) {
            // The library converts and compresses whole tiles, however few of their rows the image has.
            const long long tile_row = (static_cast<long long>(w) + from.tile_width) * nc * 4 *
                                       static_cast<long long>(from.tile_height) * 2;
            if (tile_row <= for_rows) {
                spec.tile_width = from.tile_width;
                spec.tile_height = from.tile_height;
                spec.tile_depth = 1;
            } else {
                report.notes.push_back("'" + path + "' is written in scanlines: a row of the Source's " +
                                       std::to_string(from.tile_width) + "x" +
                                       std::to_string(from.tile_height) +
                                       " tiles needs more than the image memory left");
            }
        }
    }
    // The values handed over are already straight where the file stores straight alpha.
    if (plan.straight && alpha) spec.attribute("oiio:UnassociatedAlpha", 1);
    if (plan.bits_per_sample > 0) spec.attribute("oiio:BitsPerSample", plan.bits_per_sample);
    // This program wrote the file, now.
    spec.attribute("Software", "kv-render");
    spec.erase_attribute("DateTime");
    if (const std::string now = date_time_now(); !now.empty()) spec.attribute("DateTime", now);

    const int tile_rows = spec.tile_width > 0 ? std::min(spec.tile_height, h) : 1;
    const long long fit = std::clamp<long long>(std::min<long long>(for_rows, 4LL << 20) / row_bytes, 1, 256);
    int band = static_cast<int>(std::max<long long>(1, fit / tile_rows) * tile_rows);
    std::vector<float> rows;
    Kept_Rows kept;
    try {
        rows.resize(static_cast<size_t>(band) * static_cast<size_t>(w) * static_cast<size_t>(nc));
    } catch (const std::bad_alloc&) {
        return fail("not enough memory for a band of its rows");
    }
    // OpenEXR's codec holds chunks for each thread of its own, in the output and in the Source's reading
    // for its kept channels: it runs on as many threads as the memory left holds (on none, one chunk each).
    const long long written_chunk =
        plan.format_name != "openexr"
            ? 0
            : (spec.tile_width > 0
                   ? static_cast<long long>(spec.tile_width) * spec.tile_height
                   : static_cast<long long>(w) *
                         std::min(h, exr_rows_per_chunk(spec.get_string_attribute("compression", "zip")))) *
                  static_cast<long long>(spec.pixel_bytes(true));
    const long long read_chunk = plan.kept.empty() ? 0 : plan.kept_chunk_bytes;
    const long long held =
        band * row_bytes + kept_bytes - (read_chunk > 0 ? exr_codec_bytes(read_chunk, 0) : 0);
    const auto codec = [&](int threads) {
        return (written_chunk > 0 ? exr_codec_bytes(written_chunk, threads) : 0) +
               (read_chunk > 0 ? exr_codec_bytes(read_chunk, threads) : 0);
    };
    const int most_threads = exr_threads();
    int threads = most_threads;
    while (threads > 0 && held + codec(threads) > memory)
        --threads;
    if (threads < most_threads && (written_chunk > 0 || read_chunk > 0))
        report.notes.push_back("'" + path + "' is written on " +
                               (threads == 0 ? std::string("none") : std::to_string(threads)) +
                               " of OpenEXR's " + std::to_string(most_threads) +
                               " threads: each holds chunks of the file, and more would not fit the image "
                               "memory left");
    std::optional<Exr_Threads> exr_threads_set;
    if (written_chunk > 0 || read_chunk > 0) exr_threads_set.emplace(threads);
    if (!plan.kept.empty() && !kept.open(plan, error)) return fail(error);

    Range_Count clipped, clipped_signed, beyond_half;
    // The HEIF writer copies each row by the stride of its own image plane, which runs past the row: from
    // a row it converted, past the library's buffer. It is handed rows already in its format, in a
    // buffer with room beyond the last.
    const bool copies_by_stride = plan.format_name == "heif" && spec.channelformats.empty();
    std::vector<unsigned char> native;
    const auto encode = [&](const std::string& name) {
        if (!open_writer(*out, name, spec)) return false;
        // A writer may tile its file of its own accord (the IFF writer): it takes whole rows of its tiles.
        const int own_tiles = spec.tile_width > 0 ? 0 : std::min(out->spec().tile_height, h);
        if (out->spec().tile_width > 0 && own_tiles > 0 && band % own_tiles != 0) {
            band = (band / own_tiles + 1) * own_tiles;
            try {
                rows.resize(static_cast<size_t>(band) * static_cast<size_t>(w) * static_cast<size_t>(nc));
            } catch (const std::bad_alloc&) {
                error = "not enough memory for a row of the writer's tiles";
                return false;
            }
        }
        for (int first = 0; first < h; first += band) {
            const int count = std::min(band, h - first);
            for (int r = 0; r < count; ++r) {
                const int fy = written.y + first + r; // files run top-down
                const int y = image_y(fy);
                const bool row_shown = y >= shown.y1 && y < shown.y2;
                // The image's value, 0 outside what the file shows of it.
                const auto value = [&](int x, int c) {
                    const int ix = image_x(written.x + x);
                    return row_shown && ix >= shown.x1 && ix < shown.x2 ? image.get(ix, y, c) : 0.0f;
                };
                const float* kept_row = nullptr;
                if (!plan.kept.empty()) {
                    error.clear();
                    kept_row = kept.row(fy, error);
                    if (!error.empty()) return false;
                }
                float* px =
                    rows.data() + static_cast<size_t>(r) * static_cast<size_t>(w) * static_cast<size_t>(nc);
                // Colour is divided by the alpha the file holds: where that is 0 it has no straight value.
                std::vector<float>& held_alpha = row_values[0];
                if (alpha && plan.straight) {
                    held_alpha.resize(static_cast<size_t>(w));
                    for (int x = 0; x < w; ++x)
                        held_alpha[static_cast<size_t>(x)] = value(x, 3);
                    store(held_alpha, alpha_type, scratch);
                }
                for (int x = 0; x < w; ++x, px += nc) {
                    float v[4];
                    for (int c = 0; c < 4; ++c) {
                        v[c] = value(x, c);
                        if (std::isnan(v[c])) v[c] = 0;
                    }
                    // Straight colour clipped at 1 comes back premultiplied by the held alpha: it is
                    // judged by what that loses, so that colour a blur left a rounding above its alpha
                    // (gamma-encoded edges, say) is no clipping the file's own steps would not hide.
                    float range[4] = {v[0], v[1], v[2], v[3]};
                    float shown[4] = {v[0], v[1], v[2], v[3]};
                    if (alpha && plan.straight) {
                        const float a = held_alpha[static_cast<size_t>(x)];
                        for (int c = 0; c < 3; ++c) {
                            shown[c] = a > 0 ? v[c] / a : 0.0f;
                            range[c] = shown[c] > 1 ? 1 + (v[c] - a) : shown[c];
                            v[c] = shown[c];
                        }
                    }
                    int o = 0;
                    for (int c = 0; c < (grey ? 1 : 3); ++c)
                        px[o++] = v[c];
                    if (alpha) px[o++] = v[3];
                    const int fx = written.x + x - (kept_row ? kept.x() : 0);
                    for (int k = 0; o < nc; ++k, ++o)
                        px[o] = kept_row && fx >= 0 && fx < kept.width()
                                    ? kept_row[static_cast<size_t>(fx) * plan.kept.size() +
                                               static_cast<size_t>(k)]
                                    : 0.0f;
                    for (int c = 0; c < nc; ++c) {
                        const int at = grey ? (c == 0 ? 0 : 3) : c;
                        const bool own = c < colour_count;
                        const OIIO::TypeDesc type = types[static_cast<size_t>(c)];
                        (type == OIIO::TypeDesc::HALF ? beyond_half
                         : is_signed_integer(type)    ? clipped_signed
                                                      : clipped)
                            .add(own ? range[at] : px[c], own ? shown[at] : px[c], type);
                    }
                }
            }
            if (copies_by_stride) {
                // Converted as the writer would convert them, into the buffer with room beyond them.
                const auto values =
                    static_cast<size_t>(count) * static_cast<size_t>(w) * static_cast<size_t>(nc);
                try {
                    native.resize(values * spec.format.size() + 4096);
                } catch (const std::bad_alloc&) {
                    error = "not enough memory for a band of its rows";
                    return false;
                }
                if (!OIIO::convert_pixel_values(OIIO::TypeDesc::FLOAT, rows.data(), spec.format,
                                                native.data(), static_cast<int>(values)) ||
                    !out->write_scanlines(spec.y + first, spec.y + first + count, 0, spec.format,
                                          native.data()))
                    return false;
                continue;
            }
            const bool written =
                out->spec().tile_width > 0
                    ? out->write_tiles(spec.x, spec.x + w, spec.y + first, spec.y + first + count, 0, 1,
                                       OIIO::TypeDesc::FLOAT, rows.data())
                    : out->write_scanlines(spec.y + first, spec.y + first + count, 0, OIIO::TypeDesc::FLOAT,
                                           rows.data());
            if (!written) return false;
        }
        return out->close();
    };
    const auto library_failed = [&](const std::string& library_error) {
        return fail(error.empty() ? "the image library failed: " + library_error : error);
    };
    // The file may replace the target only once the writer has closed and is gone without an error.
    std::string why;
    error.clear();
    if (proxy) {
        const bool encoded = out->set_ioproxy(&*proxy) && encode(file.temporary_path());
        const std::string library_error = one_line(out->geterror());
        out.reset();
        if (!proxy->failure().empty()) return fail(proxy->failure());
        if (!encoded) return library_failed(library_error);
        if (!file.finish(why)) return fail(why);
    } else {
        if (!file.finish(why)) return fail(why);
        const bool encoded = encode(file.temporary_path());
        std::string library_error = one_line(out->geterror());
        out.reset();
        // A writer that wrote by name does not pass on the system's cause of a failed write.
        if (const std::string cause = encoded ? "" : file.why_writes_fail(); !cause.empty())
            library_error += " (" + cause + ")";
        if (!encoded) return library_failed(library_error);
        if (!file.finish(why)) return fail(why);
    }
    clipped.say_clipped(report.warnings, path, false);
    clipped_signed.say_clipped(report.warnings, path, true);
    if (beyond_half.above + beyond_half.below > 0)
        report.warnings.push_back(std::to_string(beyond_half.above + beyond_half.below) +
                                  " values beyond the largest half, 65504 (up to " +
                                  number(beyond_half.above > 0 ? beyond_half.highest : beyond_half.lowest) +
                                  "), are written as infinite in '" + path + "'");

    // The band and the Source go before the file is read back.
    std::vector<float>().swap(rows);
    kept.close();

    // A writer that does not report failed writes leaves a short file, or one with gaps, on a full disk.
    const long long left = free_bytes(file.temporary_path());
    const bool disk_full = left >= 0 && left < (1LL << 20);
    OIIO::ImageSpec back;
    if (!reads_back(file.temporary_path(), w, h, back, why))
        return fail("the written file is damaged: " + why +
                    (disk_full ? "; only " + std::to_string(left) + " bytes are free on that disk" : ""));
    if (disk_full && file.has_gaps()) return fail("the disk is full: parts of the file were never written");
    // A writer that could not be asked beforehand may have chosen another format: one line for each
    // change, naming its channels.
    std::map<std::pair<OIIO::TypeDesc::BASETYPE, OIIO::TypeDesc::BASETYPE>, std::vector<Output_Channel>>
        changed;
    for (int c = 0; c < std::min(nc, back.nchannels); ++c)
        if (back.channelformat(c) != types[static_cast<size_t>(c)]) {
            changed[{OIIO::TypeDesc::BASETYPE(types[static_cast<size_t>(c)].basetype),
                     OIIO::TypeDesc::BASETYPE(back.channelformat(c).basetype)}]
                .push_back(channels[static_cast<size_t>(c)]);
            channels[static_cast<size_t>(c)].type = back.channelformat(c).c_str();
        }
    for (const auto& [change, which] : changed) {
        const OIIO::TypeDesc planned(change.first), written(change.second);
        (type_holds(written, planned) ? report.notes : report.warnings)
            .push_back(plan.format_name + " files cannot hold " + planned.c_str() + " channels (" +
                       channel_names_text(which) + "): '" + path + "' was written as " + written.c_str());
    }
    say_renamed_inks(source_inks, back, plan.format_name, path, channels, report.notes);
    const int planned_bits = plan.bits_per_sample > 0 ? plan.bits_per_sample : stored_bits(types[0]),
              written_bits = back.get_int_attribute("oiio:BitsPerSample", stored_bits(back.format));
    if (is_integer(back.format) && back.format == types[0] && written_bits != planned_bits)
        (written_bits > planned_bits ? report.notes : report.warnings)
            .push_back(plan.format_name + " files hold no " + std::to_string(planned_bits) +
                       "-bit samples: '" + path + "' was written with " + std::to_string(written_bits) +
                       " bits per sample");
    if (!file.commit(why)) return fail(why);
    return true;
}

File_Window written_window(const Output_Plan& plan, const File_Window& rendered, const File_Window& display)
{
    return display.width > 0 && display.height > 0 && !plan.holds_display_window ? display : rendered;
}

long long write_band_bytes(const Output_Plan& plan, int width)
{
    // A row in float, and the library's copies of it in the file's formats (at most float): converted,
    // laid out for the file, compressed; and an OpenEXR writer's chunk at its fewest threads.
    return static_cast<long long>(width) * (4 + static_cast<long long>(plan.kept.size())) * 4 * 4 +
           exr_codec_bytes(planned_chunk_bytes(plan, width), 0);
}

std::string names_text(const std::vector<std::string>& names)
{
    std::string text;
    const size_t shown = names.size() > 8 ? 6 : names.size();
    for (size_t i = 0; i < shown; ++i)
        text += (i ? ", " : "") + names[i];
    if (shown < names.size()) text += " and " + std::to_string(names.size() - shown) + " more";
    return text;
}

std::string channel_names_text(const std::vector<Output_Channel>& channels)
{
    std::vector<std::string> names;
    for (const Output_Channel& c : channels)
        names.push_back(c.name);
    return names_text(names);
}

bool write_image(const std::string& path, const Image_Buffer& image, bool straight_alpha, std::string& error)
{
    if (const std::string why = output_problem(path); !why.empty()) {
        error = "cannot write '" + path + "': " + why;
        return false;
    }
    Output_Request request;
    request.without_source = format_of(image.depth);
    request.straight_alpha = straight_alpha;
    Output_Plan plan;
    bool source_failed = false;
    if (!plan_output(path, request, plan, source_failed, error)) {
        error = "cannot write '" + path + "': " + error;
        return false;
    }
    Replacing_File file;
    std::string why;
    if (!file.create(path, why)) {
        error = "cannot write '" + path + "': " + why;
        return false;
    }
    Write_Report report;
    return write_image(file, plan, image, {}, 1LL << 62, report, error);
}

} // namespace kv::render
