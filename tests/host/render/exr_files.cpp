#include "exr_files.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfOutputFile.h>

#include <gtest/gtest.h>

#include <Imath/half.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

namespace kv::test {
namespace {

Imf::PixelType pixel_type(Exr_Sample s)
{
    return s == Exr_Sample::half ? Imf::HALF : s == Exr_Sample::float32 ? Imf::FLOAT : Imf::UINT;
}

// Where a channel comes in read_exr's order.
int rank(const std::string& name)
{
    const char* order[] = {"R", "G", "B", "Y", "A"};
    for (int i = 0; i < 5; ++i)
        if (name == order[i]) return i;
    return 5;
}

} // namespace

void write_exr(const std::string& path, const Known_Image& image, Exr_Sample sample)
{
    const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    Imf::Header header(image.width, image.height);
    header.compression() = Imf::ZIP_COMPRESSION;
    Imf::FrameBuffer frame;
    // Each channel in a plane of its own, in the file's type.
    std::vector<std::vector<float>> floats(image.channels.size());
    std::vector<std::vector<half>> halves(image.channels.size());
    std::vector<std::vector<std::uint32_t>> uints(image.channels.size());
    for (size_t c = 0; c < image.channels.size(); ++c) {
        const std::string& name = image.channels[c];
        header.channels().insert(name, Imf::Channel(pixel_type(sample)));
        char* base = nullptr;
        size_t size = 0;
        for (size_t i = 0; i < pixels; ++i) {
            const double v = image.values[i * image.channels.size() + c];
            if (sample == Exr_Sample::half) halves[c].push_back(half(static_cast<float>(v)));
            if (sample == Exr_Sample::float32) floats[c].push_back(static_cast<float>(v));
            if (sample == Exr_Sample::uint32) uints[c].push_back(static_cast<std::uint32_t>(v));
        }
        if (sample == Exr_Sample::half) base = reinterpret_cast<char*>(halves[c].data()), size = sizeof(half);
        if (sample == Exr_Sample::float32)
            base = reinterpret_cast<char*>(floats[c].data()), size = sizeof(float);
        if (sample == Exr_Sample::uint32)
            base = reinterpret_cast<char*>(uints[c].data()), size = sizeof(std::uint32_t);
        frame.insert(name,
                     Imf::Slice(pixel_type(sample), base, size, size * static_cast<size_t>(image.width)));
    }
    try {
        Imf::OutputFile file(path.c_str(), header);
        file.setFrameBuffer(frame);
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
        std::stable_sort(names.begin(), names.end(),
                         [](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
        Known_Image image(width, height, names);
        std::vector<std::vector<float>> planes(names.size(),
                                               std::vector<float>(static_cast<size_t>(width) * height));
        Imf::FrameBuffer frame;
        for (size_t c = 0; c < names.size(); ++c) {
            // The slice's origin is the data window's corner: OpenEXR addresses pixels by coordinates.
            char* origin =
                reinterpret_cast<char*>(planes[c].data()) -
                (static_cast<std::ptrdiff_t>(data.min.x) + static_cast<std::ptrdiff_t>(data.min.y) * width) *
                    static_cast<std::ptrdiff_t>(sizeof(float));
            frame.insert(names[c], Imf::Slice(Imf::FLOAT, origin, sizeof(float), sizeof(float) * width));
        }
        file.setFrameBuffer(frame);
        file.readPixels(data.min.y, data.max.y);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (size_t c = 0; c < names.size(); ++c)
                    image.at(x, y, static_cast<int>(c)) = planes[c][static_cast<size_t>(y) * width + x];
        if (data_x) *data_x = data.min.x - display.min.x;
        if (data_y) *data_y = data.min.y - display.min.y;
        return image;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "cannot read " << path << " with OpenEXR: " << e.what();
        return {};
    }
}

} // namespace kv::test
