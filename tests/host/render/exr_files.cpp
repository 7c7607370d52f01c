/*
 * Writes and reads OpenEXR files through the OpenEXR library, for tests that check files against
 * the library itself. The writers take a Known_Image with interleaved values. make_part splits
 * each channel into a plane of the chosen sample type and builds the header: display and data
 * windows, compression, tiling and name. It also builds a frame buffer whose slices point into
 * those planes, and write_exr hands all parts to one multi-part file. read_exr and read_exr_rgba
 * read the data window back into a Known_Image, and read_exr_header reports the first part's
 * layout. Channels come out ordered R, G, B, Y, A, then the rest.
 */
#include "exr_files.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfMultiPartInputFile.h>
#include <OpenEXR/ImfMultiPartOutputFile.h>
#include <OpenEXR/ImfOutputPart.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfTiledOutputPart.h>

#include <gtest/gtest.h>

#include <Imath/half.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

namespace kv::test {
namespace {

Imf::PixelType pixel_type(Exr_Sample s)
{
    // Anything neither half nor float is written as 32-bit unsigned; sample_of maps back the same
    // way.
    return s == Exr_Sample::half ? Imf::HALF : s == Exr_Sample::float32 ? Imf::FLOAT : Imf::UINT;
}

Exr_Sample sample_of(Imf::PixelType t)
{
    return t == Imf::HALF ? Exr_Sample::half : t == Imf::FLOAT ? Exr_Sample::float32 : Exr_Sample::uint32;
}

size_t bytes_of(Exr_Sample s)
{
    // Half samples take 2 bytes, float and uint 4; make_part sizes its planes with this.
    return s == Exr_Sample::half ? 2 : 4;
}

// The compressions in the order of their numbers.
const char* const compressions[] = {"none",  "rle", "zips", "zip",  "piz",
                                    "pxr24", "b44", "b44a", "dwaa", "dwab"};

Imf::Compression compression_of(const std::string& name)
{
    // Index c is the library's compression number, so a name's position picks the enum. An unknown
    // name is a nonfatal test failure and falls back to ZIP so the write still goes on.
    for (int c = 0; c < 10; ++c)
        if (name == compressions[c]) return static_cast<Imf::Compression>(c);
    ADD_FAILURE() << "no OpenEXR compression " << name;
    return Imf::ZIP_COMPRESSION;
}

// Where a channel comes in read_exr's order.
int rank(const std::string& name)
{
    // Unlisted channels rank 5, after all of these; the stable sorts keep them in the header's
    // order.
    const char* order[] = {"R", "G", "B", "Y", "A"};
    for (int i = 0; i < 5; ++i)
        if (name == order[i]) return i;
    return 5;
}

// A slice whose pixel (x, y) of the file's coordinates lies in `plane`, which holds the window
// `box` row by row.
Imf::Slice slice(Imf::PixelType type, char* plane, size_t size, const Imath::Box2i& box)
{
    // The base moves back by the window's corner, so the library's pixel (x, y) in file
    // coordinates lands at ((y - min.y) * width + (x - min.x)) * size. With corner (10, 5), width
    // 4 and 4-byte samples the base is plane − 120, and pixel (10, 5) lands at plane + 0.
    const auto width = static_cast<std::ptrdiff_t>(box.max.x - box.min.x + 1);
    char* origin =
        plane - (static_cast<std::ptrdiff_t>(box.min.x) + static_cast<std::ptrdiff_t>(box.min.y) * width) *
                    static_cast<std::ptrdiff_t>(size);
    return Imf::Slice(type, origin, size, size * static_cast<size_t>(width));
}

// One part's channels in planes of the file's types, and its header.
struct Part_Planes {
    // Filled by make_part; the frame's slices point into the planes, so the planes must not be
    // resized while the frame is in use.
    Imf::Header header;
    std::vector<std::vector<char>> planes;
    Imf::FrameBuffer frame;
};

void make_part(const Exr_Part& part, bool several, Part_Planes& p)
{
    const Known_Image& k = part.image;
    const Exr_Layout& l = part.layout;
    // A display size of zero or less means the image's own size; the display window starts at (0,
    // 0) and the data window at (data_x, data_y).
    const int dw = l.display_width > 0 ? l.display_width : k.width;
    const int dh = l.display_height > 0 ? l.display_height : k.height;
    const Imath::Box2i display(Imath::V2i(0, 0), Imath::V2i(dw - 1, dh - 1));
    const Imath::Box2i data(Imath::V2i(l.data_x, l.data_y),
                            Imath::V2i(l.data_x + k.width - 1, l.data_y + k.height - 1));
    p.header = Imf::Header(display, data);
    p.header.compression() = compression_of(l.compression);
    // A tile size above zero makes a one-level tiled part with square tiles; otherwise the part is
    // written in scanlines.
    if (l.tile > 0) p.header.setTileDescription(Imf::TileDescription(l.tile, l.tile, Imf::ONE_LEVEL));
    p.header.setType(l.tile > 0 ? Imf::TILEDIMAGE : Imf::SCANLINEIMAGE);
    // Parts get names only when the file holds several.
    if (several) p.header.setName(l.name);
    const size_t pixels = static_cast<size_t>(k.width) * static_cast<size_t>(k.height);
    // The planes are sized up front so the addresses the frame takes below stay put.
    p.planes.resize(k.channels.size());
    for (size_t c = 0; c < k.channels.size(); ++c) {
        // samples gives per-channel types; channels past its end take sample.
        const Exr_Sample s = c < l.samples.size() ? l.samples[c] : l.sample;
        const size_t size = bytes_of(s);
        p.planes[c].resize(pixels * size);
        for (size_t i = 0; i < pixels; ++i) {
            // Known_Image values are interleaved: channel c of pixel i is at i * channels + c.
            const double v = k.values[i * k.channels.size() + c];
            char* to = p.planes[c].data() + i * size;
            if (s == Exr_Sample::half) {
                const half h(static_cast<float>(v));
                std::memcpy(to, &h, 2);
            } else if (s == Exr_Sample::float32) {
                const auto f = static_cast<float>(v);
                std::memcpy(to, &f, 4);
            } else {
                // UINT samples take the value rounded to the nearest integer.
                const auto u = static_cast<std::uint32_t>(std::llround(v));
                std::memcpy(to, &u, 4);
            }
        }
        // Header channel and frame slice share one type, so the planes are written as they are.
        p.header.channels().insert(k.channels[c], Imf::Channel(pixel_type(s)));
        p.frame.insert(k.channels[c], slice(pixel_type(s), p.planes[c].data(), size, data));
    }
}

} // namespace

void write_exr(const std::string& path, const Known_Image& image, Exr_Sample sample)
{
    // The single-image form: a default layout with only the sample type set.
    Exr_Layout layout;
    layout.sample = sample;
    write_exr(path, image, layout);
}

void write_exr(const std::string& path, const std::vector<Exr_Part>& parts)
{
    // All parts are built before the file opens because its constructor takes every header at
    // once; planes outlives every write.
    std::vector<Part_Planes> planes(parts.size());
    std::vector<Imf::Header> headers;
    for (size_t p = 0; p < parts.size(); ++p) {
        make_part(parts[p], parts.size() > 1, planes[p]);
        headers.push_back(planes[p].header);
    }
    try {
        // Library errors arrive as exceptions and become a fatal test failure naming the file.
        Imf::MultiPartOutputFile file(path.c_str(), headers.data(), static_cast<int>(headers.size()));
        for (size_t p = 0; p < parts.size(); ++p) {
            const int height = parts[p].image.height;
            if (parts[p].layout.tile > 0) {
                Imf::TiledOutputPart part(file, static_cast<int>(p));
                part.setFrameBuffer(planes[p].frame);
                // The whole tile grid of the single level in one call.
                part.writeTiles(0, part.numXTiles() - 1, 0, part.numYTiles() - 1);
            } else {
                Imf::OutputPart part(file, static_cast<int>(p));
                part.setFrameBuffer(planes[p].frame);
                // All rows of the data window; the frame buffer already carries the window's
                // offset.
                part.writePixels(height);
            }
        }
    } catch (const std::exception& e) {
        FAIL() << "cannot write " << path << ": " << e.what();
    }
}

void write_exr_luminance_chroma(const std::string& path, const Known_Image& image)
{
    // A negative alpha index counts as no alpha: every pixel gets 1 and the file is written as
    // WRITE_YC.
    const int alpha = image.alpha();
    std::vector<Imf::Rgba> pixels(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            Imf::Rgba& p =
                pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)];
            // Channels 0, 1 and 2 are taken as red, green and blue whatever they are named.
            p.r = static_cast<float>(image.at(x, y, 0));
            p.g = static_cast<float>(image.at(x, y, 1));
            p.b = static_cast<float>(image.at(x, y, 2));
            p.a = alpha >= 0 ? static_cast<float>(image.at(x, y, alpha)) : 1.0f;
        }
    try {
        Imf::RgbaOutputFile file(path.c_str(), image.width, image.height,
                                 alpha >= 0 ? Imf::WRITE_YCA : Imf::WRITE_YC);
        // Strides in Rgba elements: 1 across, width down; this constructor's data window starts at
        // (0, 0), so the buffer needs no offset.
        file.setFrameBuffer(pixels.data(), 1, static_cast<size_t>(image.width));
        file.writePixels(image.height);
    } catch (const std::exception& e) {
        FAIL() << "cannot write " << path << ": " << e.what();
    }
}

Known_Image read_exr(const std::string& path, int* data_x, int* data_y)
{
    try {
        Imf::InputFile file(path.c_str());
        const Imath::Box2i data = file.header().dataWindow(), display = file.header().displayWindow();
        const int width = data.max.x - data.min.x + 1, height = data.max.y - data.min.y + 1;
        std::vector<std::string> names;
        for (auto c = file.header().channels().begin(); c != file.header().channels().end(); ++c)
            names.push_back(c.name());
        // The Known_Image's channels follow rank, not the header's order.
        std::stable_sort(names.begin(), names.end(),
                         [](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
        Known_Image image(width, height, names);
        // Every plane holds 4-byte samples: UINT channels are read as UINT, all others, half
        // included, as FLOAT, which the library converts them to.
        std::vector<std::vector<char>> planes(
            names.size(), std::vector<char>(static_cast<size_t>(width) * static_cast<size_t>(height) * 4));
        Imf::FrameBuffer frame;
        for (size_t c = 0; c < names.size(); ++c) {
            const bool uint = file.header().channels().findChannel(names[c])->type == Imf::UINT;
            frame.insert(names[c], slice(uint ? Imf::UINT : Imf::FLOAT, planes[c].data(), 4, data));
        }
        file.setFrameBuffer(frame);
        // Reads every row of the data window in one call.
        file.readPixels(data.min.y, data.max.y);
        for (size_t c = 0; c < names.size(); ++c) {
            const bool uint = file.header().channels().findChannel(names[c])->type == Imf::UINT;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const char* at =
                        planes[c].data() +
                        (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
                    float f = 0;
                    std::uint32_t u = 0;
                    std::memcpy(uint ? static_cast<void*>(&u) : static_cast<void*>(&f), at, 4);
                    image.at(x, y, static_cast<int>(c)) = uint ? static_cast<double>(u) : f;
                }
        }
        // Where asked, the data window's corner is returned relative to the display window's
        // corner.
        if (data_x) *data_x = data.min.x - display.min.x;
        if (data_y) *data_y = data.min.y - display.min.y;
        return image;
    } catch (const std::exception& e) {
        // On any library error the test fails without stopping and the result is an empty image.
        ADD_FAILURE() << "cannot read " << path << " with OpenEXR: " << e.what();
        return {};
    }
}

Known_Image read_exr_rgba(const std::string& path)
{
    try {
        Imf::RgbaInputFile file(path.c_str());
        const Imath::Box2i data = file.dataWindow();
        const int width = data.max.x - data.min.x + 1, height = data.max.y - data.min.y + 1;
        std::vector<Imf::Rgba> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
        // Shifts the base so the data window's corner lands on pixels[0], as slice does for
        // read_exr.
        file.setFrameBuffer(pixels.data() - data.min.x - static_cast<std::ptrdiff_t>(data.min.y) * width, 1,
                            static_cast<size_t>(width));
        file.readPixels(data.min.y, data.max.y);
        // Always four channels whatever the file holds; the library fills in the ones it lacks.
        Known_Image image(width, height, {"R", "G", "B", "A"});
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const Imf::Rgba& p =
                    pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
                const float v[4] = {p.r, p.g, p.b, p.a};
                for (int c = 0; c < 4; ++c)
                    image.at(x, y, c) = v[c];
            }
        return image;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "cannot read " << path << " with OpenEXR: " << e.what();
        return {};
    }
}

Exr_Header read_exr_header(const std::string& path)
{
    Exr_Header h;
    try {
        Imf::MultiPartInputFile file(path.c_str());
        // Counts every part, but channels, compression, tiles and windows come from part 0 only.
        h.parts = file.parts();
        const Imf::Header& header = file.header(0);
        for (auto c = header.channels().begin(); c != header.channels().end(); ++c)
            h.channels.push_back(c.name());
        std::stable_sort(h.channels.begin(), h.channels.end(),
                         [](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
        for (const std::string& name : h.channels)
            h.samples.push_back(sample_of(header.channels().findChannel(name)->type));
        // Compression numbers past the table's end are reported as its last name.
        h.compression = compressions[std::min<int>(header.compression(), 9)];
        if (header.hasTileDescription()) {
            h.tile_width = static_cast<int>(header.tileDescription().xSize);
            h.tile_height = static_cast<int>(header.tileDescription().ySize);
            // 1 for a single level and 2 for any other tiling mode; untiled files keep
            // Exr_Header's defaults for tiles and levels.
            h.levels = header.tileDescription().mode == Imf::ONE_LEVEL ? 1 : 2;
        }
        const Imath::Box2i data = header.dataWindow(), display = header.displayWindow();
        // Windows are reported in absolute file coordinates, unlike read_exr's relative offsets.
        h.data_x = data.min.x;
        h.data_y = data.min.y;
        h.data_width = data.max.x - data.min.x + 1;
        h.data_height = data.max.y - data.min.y + 1;
        h.display_x = display.min.x;
        h.display_y = display.min.y;
        h.display_width = display.max.x - display.min.x + 1;
        h.display_height = display.max.y - display.min.y + 1;
    } catch (const std::exception& e) {
        // An unreadable file fails the test without stopping and returns whatever fields were
        // filled before the error.
        ADD_FAILURE() << "cannot read " << path << " with OpenEXR: " << e.what();
    }
    return h;
}

} // namespace kv::test
