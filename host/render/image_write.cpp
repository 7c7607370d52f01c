#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "image_file_detail.h"
#include "image_io.h"

namespace kv::render {

using host::Image_Buffer;
using host::Pixel_Depth;

namespace {

// Reads the file at `path` back and checks that it is a whole image of width x height pixels.
bool reads_back(const std::string& path, int width, int height, std::string& error)
{
    Image_File_Info info;
    auto in = open_input({path, {}, false}, 1LL << 62, info, error);
    if (!in) return false;
    if (info.width != width || info.height != height) {
        error = "it reads back as " + std::to_string(info.width) + "x" + std::to_string(info.height) +
                " pixels instead of " + std::to_string(width) + "x" + std::to_string(height);
        return false;
    }
    return read_bands(
        *in, info.depth, {}, [](int, int, const unsigned char*) {}, error);
}

// The channel format the writer for `path` takes when asked for `format`, or nothing when unknown. A
// one-pixel image written into memory asks it.
std::optional<Channel_Format> written_format(const std::string& path, Channel_Format format)
{
    auto probe = OIIO::ImageOutput::create(path);
    OIIO::Filesystem::IOVecOutput discarded;
    OIIO::ImageSpec one(1, 1, 4, type_of(format));
    one.alpha_channel = 3;
    const float pixel[4] = {0, 0, 0, 1};
    if (!probe || !probe->supports("ioproxy") || !probe->set_ioproxy(&discarded) || !probe->open(path, one))
        return std::nullopt;
    const Channel_Format written = format_of(probe->spec().format);
    probe->write_image(OIIO::TypeDesc::FLOAT, pixel);
    probe->close();
    return written;
}

// The asked format where the writer takes it, else the most precise one it takes.
Channel_Format nearest_format(const std::string& path, Channel_Format asked)
{
    Channel_Format best = asked;
    int best_bits = -1;
    for (Channel_Format f : {asked, Channel_Format::float32, Channel_Format::uint16, Channel_Format::half,
                             Channel_Format::uint8}) {
        const std::optional<Channel_Format> written = written_format(path, f);
        if (!written) return asked; // a writer we cannot ask is left to its own choice
        // Taken as it comes when it holds every value of the asked format (8-bit values in half, say).
        if (f == asked && precision_bits(*written) >= precision_bits(asked)) return *written;
        if (precision_bits(*written) > best_bits) {
            best = *written;
            best_bits = precision_bits(*written);
        }
    }
    return best;
}

// `value` as a channel of `format` stores it: rounded to the format's steps, clipped to 0 .. 1 in an
// integer format.
float stored_value(float value, Channel_Format format)
{
    unsigned char bytes[4];
    float stored = value;
    OIIO::convert_pixel_values(OIIO::TypeDesc::FLOAT, &value, type_of(format), bytes, 1);
    OIIO::convert_pixel_values(type_of(format), bytes, OIIO::TypeDesc::FLOAT, &stored, 1);
    return stored;
}

// Divides premultiplied colour by the alpha the file will hold: colour divided by a smaller alpha
// than that comes back too bright on reading, and colour where the stored alpha is 0 has no straight
// value (a blur's rounding noise of 1e-7 under an alpha of 1e-7 would become full colour).
void divide_by_stored_alpha(Image_Buffer& image, Channel_Format format)
{
    for (int y = image.bounds.y1; y < image.bounds.y2; ++y)
        for (int x = image.bounds.x1; x < image.bounds.x2; ++x) {
            const float a = stored_value(image.get(x, y, 3), format);
            for (int c = 0; c < 3; ++c)
                image.set(x, y, c, a > 0 ? image.get(x, y, c) / a : 0.0f);
        }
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

bool write_image(Replacing_File& file, const std::string& path, const Image_Buffer& source,
                 const Write_Options& options, Channel_Format& written, std::string& warning,
                 std::string& error)
{
    const auto fail = [&](const std::string& why) {
        error = "cannot write '" + path + "': " + why;
        return false;
    };
    const int w = source.width(), h = source.height();
    if (w <= 0 || h <= 0) return fail("the output image is empty");
    auto out = OIIO::ImageOutput::create(path);
    if (!out) return fail("unknown image format");
    // TIFF stores either kind: it keeps the kind the Source file had.
    const std::string kind = out->format_name();
    const bool straight = options.straight_alpha || stores_straight_alpha(kind) ||
                          (options.source_straight_alpha && kind == "tiff");
    const Channel_Format asked = options.format;
    const Channel_Format chosen = nearest_format(path, asked);
    const Image_Buffer* image = &source;
    std::shared_ptr<Image_Buffer> copy;
    if (straight) {
        // Divided in float, so that a value premultiplied on reading comes back as it was.
        copy = host::convert(source, Pixel_Depth::f32);
        divide_by_stored_alpha(*copy, chosen);
        image = copy.get();
    }
    OIIO::ImageSpec spec(w, h, 4, type_of(options.format));
    spec.alpha_channel = 3;
    if (options.display.width > 0 && options.display.height > 0) {
        const File_Window& d = options.display;
        spec.x = image->bounds.x1 + d.x;
        spec.y = d.y + d.height - image->bounds.y2;
        spec.full_x = d.x;
        spec.full_y = d.y;
        spec.full_width = d.width;
        spec.full_height = d.height;
    }
    // The values handed over are already straight where the format stores straight alpha.
    if (straight) spec.attribute("oiio:UnassociatedAlpha", 1);
    if (precision_bits(chosen) < precision_bits(asked))
        warning = std::string(out->format_name()) + " files cannot hold " + format_name(asked) +
                  " channels: '" + path + "' is written as " + format_name(chosen) + ", with less precision";
    spec.set_format(type_of(chosen));
    written = chosen;

    // Host images are bottom-up: start at the top row and step down.
    const void* top = image->pixel(image->bounds.x1, image->bounds.y2 - 1);
    const OIIO::stride_t down = -static_cast<OIIO::stride_t>(image->row_bytes);
    const auto encode = [&](const std::string& name) {
        return out->open(name, spec) &&
               out->write_image(type_of(image->depth), top, OIIO::AutoStride, down) && out->close();
    };
    std::string why;
    if (out->supports("ioproxy")) {
        // Encoded in memory and written here, so that every failed write is seen with its cause.
        OIIO::Filesystem::IOVecOutput encoded;
        if (!out->set_ioproxy(&encoded) || !encode(file.temporary_path()))
            return fail("the image library failed: " + one_line(out->geterror()));
        if (!file.write(encoded.buffer(), why) || !file.finish(why)) return fail(why);
    } else {
        if (!file.finish(why)) return fail(why);
        if (!encode(file.temporary_path()))
            return fail("the image library failed: " + one_line(out->geterror()));
        if (!file.finish(why)) return fail(why);
    }
    // A writer that does not report failed writes leaves a short file, or one with gaps, on a full disk.
    const long long left = free_bytes(file.temporary_path());
    const bool disk_full = left >= 0 && left < (1LL << 20);
    if (!reads_back(file.temporary_path(), w, h, why))
        return fail("the written file is damaged: " + why +
                    (disk_full ? "; only " + std::to_string(left) + " bytes are free on that disk" : ""));
    if (disk_full && file.has_gaps()) return fail("the disk is full: parts of the file were never written");
    if (!file.commit(why)) return fail(why);
    return true;
}

bool write_image(const std::string& path, const Image_Buffer& image, bool straight_alpha, std::string& error)
{
    if (const std::string why = output_problem(path); !why.empty()) {
        error = "cannot write '" + path + "': " + why;
        return false;
    }
    Replacing_File file;
    std::string why;
    if (!file.create(path, why)) {
        error = "cannot write '" + path + "': " + why;
        return false;
    }
    Write_Options options;
    options.format = format_of(image.depth);
    options.straight_alpha = straight_alpha;
    Channel_Format written = options.format;
    std::string warning;
    return write_image(file, path, image, options, written, warning, error);
}

} // namespace kv::render
