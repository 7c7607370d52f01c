// kv-render on kinds of files whose reading or writing needs care beyond the common formats: straight
// alpha in JPEG 2000 and WebP files, Cineon files, FITS planes, further channels beside straight alpha,
// stereo OpenEXR files. Each written file is compared with oiiotool's conversion of the input, or with
// the input's own values where the image library's conversion is wrong.
#include <gtest/gtest.h>

#include "command_run.h"

#include <OpenImageIO/imageio.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;
using namespace kv::test;

class Kv_Render_File_Kinds : public Scratch_Folder_Test {};

// A picture whose pixel at `x` across and `y` down holds `pixel(x, y)`, as many channels as that gives.
Picture picture(int width, int height, OIIO::TypeDesc type,
                const std::function<std::vector<float>(int, int)>& pixel)
{
    Picture p{OIIO::ImageSpec(width, height, static_cast<int>(pixel(0, 0).size()), type), {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::vector<float> v = pixel(x, y);
            p.values.insert(p.values.end(), v.begin(), v.end());
        }
    return p;
}

// Runs kv-render with the plug-in that copies its Source.
Command_Result copy(const std::vector<std::string>& args)
{
    return run(KV_MINIMAL_COPY_PLUGIN, args);
}

// A straight-alpha JPEG 2000 file (colour 200,100,50; alpha 0 on the left half, 128 on the right) is
// premultiplied on reading as it stores it: colour 0 where its alpha is 0, colour times alpha in a
// premultiplied output, and its own straight colour in a straight one. (oiiotool's reading gives 0 where
// alpha is 0, but multiplies by about alpha to the power 2.2 elsewhere.)
TEST_F(Kv_Render_File_Kinds, JpegTwoThousandAlphaIsStraight)
{
    // 48x32: the library's JPEG 2000 writer writes a 24x16 image as a header alone. Marked straight, the
    // writer stores the values as given.
    Picture in = picture(48, 32, OIIO::TypeDesc::UINT8, [](int x, int) {
        return std::vector<float>{200 / 255.0f, 100 / 255.0f, 50 / 255.0f, x < 24 ? 0 : 128 / 255.0f};
    });
    in.spec.attribute("oiio:UnassociatedAlpha", 1);
    save(file("in.jp2"), in);
    const Picture stored = load(file("in.jp2"));
    ASSERT_EQ(stored.values.size(), in.values.size());
    for (size_t i = 0; i < in.values.size(); ++i)
        ASSERT_NEAR(stored.values[i], in.values[i], 0.5f / 255) << "the file does not store value " << i;
    for (const char* out : {"out.exr", "out.png"}) {
        SCOPED_TRACE(out);
        const Command_Result r = copy({"-i", file("in.jp2"), "-o", file(out)});
        ASSERT_EQ(r.code, 0) << r.err;
        const Picture got = load(file(out));
        ASSERT_EQ(got.values.size(), stored.values.size());
        const bool premultiplied = std::string(out) == "out.exr";
        for (size_t p = 0; p < 48 * 32; ++p) {
            const float alpha = stored.values[p * 4 + 3];
            ASSERT_NEAR(got.values[p * 4 + 3], alpha, 1e-3f) << "pixel " << p;
            for (size_t c = 0; c < 3; ++c) {
                const float straight = alpha > 0 ? stored.values[p * 4 + c] : 0.0f;
                ASSERT_NEAR(got.values[p * 4 + c], premultiplied ? straight * alpha : straight, 1e-3f)
                    << "pixel " << p << " channel " << c;
            }
        }
    }
}

// The image in a file as the image library reads it by its own convention (straight alpha
// premultiplied), at its first part; no values when it cannot be read.
Picture load_premultiplied(const std::string& path)
{
    Picture p;
    auto in = OIIO::ImageInput::open(path);
    if (!in) return p;
    p.spec = in->spec();
    p.values.resize(p.spec.image_pixels() * static_cast<size_t>(p.spec.nchannels));
    if (!in->read_image(0, 0, 0, p.spec.nchannels, OIIO::TypeDesc::FLOAT, p.values.data())) p.values.clear();
    return p;
}

// A flat straight-alpha PNG rendered at radius 0 into WebP reads back as the PNG's own values, within
// the format's compression: the library's reading of the WebP (premultiplied) against the PNG's stored
// colour times its alpha. (The library's own WebP writer is no reference: it takes what it is handed as
// premultiplied in a 2.2 gamma, so that oiiotool's conversion of the PNG reads back darker.)
TEST_F(Kv_Render_File_Kinds, WebpWithAlphaReadsBackAsTheInput)
{
    for (const std::vector<float>& colour : {std::vector<float>{153, 102, 51, 128},
                                             {200, 150, 100, 64},
                                             {90, 180, 220, 230},
                                             {120, 60, 240, 255}}) {
        SCOPED_TRACE(testing::PrintToString(colour));
        Picture in = picture(16, 16, OIIO::TypeDesc::UINT8, [&](int, int) {
            return std::vector<float>{colour[0] / 255, colour[1] / 255, colour[2] / 255, colour[3] / 255};
        });
        in.spec.attribute("oiio:UnassociatedAlpha", 1);
        save(file("flat.png"), in);
        const Picture stored = load(file("flat.png"));
        const Command_Result r =
            run(KV_NEBULITE_PLUGIN, {"-i", file("flat.png"), "-o", file("out.webp"), "--set", "radius=0"});
        ASSERT_EQ(r.code, 0) << r.err;
        const Picture got = load_premultiplied(file("out.webp"));
        ASSERT_EQ(got.spec.image_pixels(), stored.spec.image_pixels());
        // An alpha of 1 everywhere may be left out.
        ASSERT_EQ(got.spec.nchannels, colour[3] < 255 ? 4 : 3);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                for (int c = 0; c < got.spec.nchannels; ++c)
                    ASSERT_NEAR(got.at(x, y, c), stored.at(x, y, c) * (c < 3 ? stored.at(x, y, 3) : 1),
                                2.5f / 255)
                        << "pixel " << x << "," << y << " channel " << c;
    }
}

} // namespace
