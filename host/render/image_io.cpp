#include "image_io.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "replacing_file.h"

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

// Opens an image file for reading: plain words for paths that are no file, the library's for files
// that are no image.
std::unique_ptr<OIIO::ImageInput> open_input(const std::string& path, Image_File_Info& info,
                                             std::string& error)
{
    const Path_Kind kind = path_kind(path);
    if (kind == Path_Kind::missing) {
        error = "cannot read '" + path + "': no such file";
        return nullptr;
    }
    if (kind != Path_Kind::file) {
        error = "cannot read '" + path + "': it is " + kind_text(kind) + ", not an image file";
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
    info.width = spec.width;
    info.height = spec.height;
    info.channels = spec.nchannels;
    info.format = in->format_name();
    info.depth = spec.format == OIIO::TypeDesc::UINT8    ? Pixel_Depth::u8
                 : spec.format == OIIO::TypeDesc::UINT16 ? Pixel_Depth::u16
                                                         : Pixel_Depth::f32;
    if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0 || spec.depth > 1) {
        error = "cannot read '" + path + "': unsupported image layout";
        return nullptr;
    }
    return in;
}

// Reads every row of an open file top-down, a band of rows at a time, in `depth`; `use` gets the
// first row's index, the number of rows and the rows' bytes (file channels, no padding).
bool read_bands(OIIO::ImageInput& in, Pixel_Depth depth,
                const std::function<void(int, int, const unsigned char*)>& use, std::string& error)
{
    const OIIO::ImageSpec& spec = in.spec();
    const size_t row_bytes = static_cast<size_t>(spec.width) * static_cast<size_t>(spec.nchannels) *
                             static_cast<size_t>(host::channel_bytes(depth));
    const int band = static_cast<int>(std::clamp<size_t>((size_t{4} << 20) / row_bytes, 1, 256));
    std::vector<unsigned char> rows(static_cast<size_t>(band) * row_bytes);
    for (int first = 0; first < spec.height; first += band) {
        const int count = std::min(band, spec.height - first);
        if (!in.read_scanlines(0, 0, spec.y + first, spec.y + first + count, spec.z, 0, spec.nchannels,
                               type_of(depth), rows.data())) {
            // The library's message may run over several lines: one line, parts joined by "; ".
            std::string why;
            std::istringstream lines(in.geterror());
            for (std::string line; std::getline(lines, line);)
                if (!line.empty()) why += (why.empty() ? "" : "; ") + line;
            error = why.empty() ? "the file ends early or is damaged" : why;
            return false;
        }
        use(first, count, rows.data());
    }
    return true;
}

// Reads the file at `path` back and checks that it is a whole image of width x height pixels.
bool reads_back(const std::string& path, int width, int height, std::string& error)
{
    Image_File_Info info;
    auto in = open_input(path, info, error);
    if (!in) return false;
    if (info.width != width || info.height != height) {
        error = "it reads back as " + std::to_string(info.width) + "x" + std::to_string(info.height) +
                " pixels instead of " + std::to_string(width) + "x" + std::to_string(height);
        return false;
    }
    return read_bands(
        *in, info.depth, [](int, int, const unsigned char*) {}, error);
}

} // namespace

long long image_bytes(long long width, long long height, Pixel_Depth depth)
{
    return width * height * 4 * host::channel_bytes(depth);
}

bool read_image_info(const std::string& path, Image_File_Info& info, std::string& error)
{
    return open_input(path, info, error) != nullptr;
}

std::shared_ptr<Image_Buffer> read_image(const std::string& path, bool straight_alpha, Image_File_Info& info,
                                         std::string& error)
{
    auto in = open_input(path, info, error);
    if (!in) return nullptr;
    const Pixel_Depth depth = info.depth;
    const int nc = info.channels, width = info.width, height = info.height;
    std::shared_ptr<Image_Buffer> image;
    try {
        image = Image_Buffer::make(depth, {0, 0, width, height});
    } catch (const std::bad_alloc&) {
        error = "cannot read '" + path + "': not enough memory for its " + std::to_string(width) + "x" +
                std::to_string(height) + " pixels";
        return nullptr;
    } catch (const std::invalid_argument&) {
        error = "cannot read '" + path + "': its rows are too long";
        return nullptr;
    }
    const int alpha =
        in->spec().alpha_channel >= 0 ? in->spec().alpha_channel : (nc == 2 || nc >= 4 ? nc - 1 : -1);
    // Which file channel feeds R, G, B; grey feeds all three.
    const int colour[3] = {0, nc >= 3 ? 1 : 0, nc >= 3 ? 2 : 0};
    const size_t channel = static_cast<size_t>(host::channel_bytes(depth));
    const size_t pixel_bytes = static_cast<size_t>(nc) * channel;
    const auto store = [&](int first, int count, const unsigned char* rows) {
        for (int r = 0; r < count; ++r) {
            const int y = height - 1 - (first + r); // files run top-down
            const unsigned char* src =
                rows + static_cast<size_t>(r) * static_cast<size_t>(width) * pixel_bytes;
            for (int x = 0; x < width; ++x) {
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
    };
    std::string why;
    if (!read_bands(*in, depth, store, why)) {
        error = "cannot read '" + path + "': " + why;
        return nullptr;
    }
    in->close();
    if (straight_alpha) premultiply(*image, true);
    return image;
}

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

bool write_image(const std::string& path, const Image_Buffer& source, bool straight_alpha, std::string& error)
{
    const auto fail = [&](const std::string& why) {
        error = "cannot write '" + path + "': " + why;
        return false;
    };
    if (const std::string why = output_problem(path); !why.empty()) return fail(why);
    const Image_Buffer* image = &source;
    std::shared_ptr<Image_Buffer> copy;
    if (straight_alpha) {
        copy = host::convert(source, source.depth);
        premultiply(*copy, false);
        image = copy.get();
    }
    const int w = image->width(), h = image->height();
    if (w <= 0 || h <= 0) return fail("the output image is empty");
    auto out = OIIO::ImageOutput::create(path);
    if (!out) return fail("unknown image format");
    OIIO::ImageSpec spec(w, h, 4, type_of(image->depth));
    spec.alpha_channel = 3;
    // Write the values as they are: no conversion between premultiplied and straight alpha.
    spec.attribute("oiio:UnassociatedAlpha", 1);

    std::string why;
    Replacing_File file;
    if (!file.create(path, why)) return fail(why);
    // Host images are bottom-up: start at the top row and step down.
    const void* top = image->pixel(image->bounds.x1, image->bounds.y2 - 1);
    const OIIO::stride_t down = -static_cast<OIIO::stride_t>(image->row_bytes);
    const auto encode = [&](const std::string& name) {
        return out->open(name, spec) &&
               out->write_image(type_of(image->depth), top, OIIO::AutoStride, down) && out->close();
    };
    if (out->supports("ioproxy")) {
        // Encoded in memory and written here, so that every failed write is seen with its cause.
        OIIO::Filesystem::IOVecOutput encoded;
        if (!out->set_ioproxy(&encoded) || !encode(file.temporary_path()))
            return fail("the image library failed: " + out->geterror());
        if (!file.write(encoded.buffer(), why) || !file.finish(why)) return fail(why);
    } else {
        if (!file.finish(why)) return fail(why);
        if (!encode(file.temporary_path())) return fail("the image library failed: " + out->geterror());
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

} // namespace kv::render
