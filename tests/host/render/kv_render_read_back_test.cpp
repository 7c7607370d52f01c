// kv-render commits an output only when the file holds what was handed to its writer: a value changed
// in the encoded file before it is read back (a writer that stores other values than it was handed) is
// refused with the pixel, channel and both values, the target left as it was and nothing beside it;
// lossless encodings must hold every value exactly, lossy ones (JPEG, Radiance HDR, OpenEXR's lossy
// compressions) within their bound, which healthy files of real pictures, noise and saturated patterns
// keep and garbage does not.
#include <gtest/gtest.h>

#include "command_run.h"
#include "exr_files.h"
#include "known_image.h"
#include "test_file_bytes.h"

#include "image_write.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {
namespace fs = std::filesystem;
using kv::test::Command_Result;
using kv::test::Picture;

// The file's picture as stored, changed by `change`, written again over it in its own layout: what a
// writer that stores other values than it was handed leaves.
void rewrite(const std::string& path, const std::function<void(Picture&)>& change)
{
    Picture p = kv::test::load(path);
    ASSERT_FALSE(p.values.empty()) << path;
    change(p);
    // Straight colour as stored.
    p.spec.attribute("oiio:UnassociatedAlpha", 1);
    kv::test::save(path, p);
}

// One step of the file's precision at `v`: a code of its bits, or a quarter in floating point.
float changed(const OIIO::ImageSpec& spec, int c, float v)
{
    const OIIO::TypeDesc type = spec.channelformat(c);
    if (type.basetype == OIIO::TypeDesc::HALF || type.basetype == OIIO::TypeDesc::FLOAT) return v + 0.25f;
    const int bits = spec.get_int_attribute("oiio:BitsPerSample", static_cast<int>(type.size()) * 8);
    const float step = 1.0f / static_cast<float>((1 << bits) - 1);
    return v + step <= 1 ? v + step : v - step;
}

class Kv_Render_Read_Back : public kv::test::Scratch_Folder_Test {
protected:
    void TearDown() override
    {
        kv::render::set_encoded_file_hook(nullptr);
        Scratch_Folder_Test::TearDown();
    }
    Command_Result run(const std::vector<std::string>& args)
    {
        return kv::test::run(KV_MINIMAL_COPY_PLUGIN, args);
    }
    // The temporary files left in the folder (".NAME.kv-render-PID-..."): none is ever left.
    std::vector<std::string> temporary_files() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_))
            if (entry.path().filename().string().find(".kv-render-") != std::string::npos)
                found.push_back(entry.path().filename().string());
        return found;
    }
    // Writes `in` to `out` healthy, then again with `change` made to the encoded file: the second write
    // is refused (exit 3) naming `where`, and leaves the first file and nothing else.
    void expect_refused_change(const std::string& in, const std::string& out,
                               const std::function<void(Picture&)>& change, const std::string& where)
    {
        expect_refused_file(
            in, out, [&](const std::string& path) { rewrite(path, change); }, where);
    }
    // The same where `write` makes the encoded file at the path it is given anew.
    void expect_refused_file(const std::string& in, const std::string& out,
                             const std::function<void(const std::string&)>& write, const std::string& where)
    {
        const Command_Result healthy = run({"-i", file(in), "-o", file(out)});
        ASSERT_EQ(healthy.code, 0) << out << ": " << healthy.err;
        const std::string before = kv::test::bytes_of_file(file(out));
        kv::render::set_encoded_file_hook(write);
        const Command_Result r = run({"-i", file(in), "-o", file(out)});
        kv::render::set_encoded_file_hook(nullptr);
        EXPECT_EQ(r.code, 3) << out << ": " << r.err;
        EXPECT_NE(r.err.find("cannot write '" + file(out) + "'"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("reads back with other values than its writer was handed: at pixel " + where),
                  std::string::npos)
            << out << ": " << r.err;
        EXPECT_EQ(kv::test::bytes_of_file(file(out)), before) << out;
        EXPECT_EQ(temporary_files(), std::vector<std::string>{}) << out;
    }
};

// Rows of `width` that end in a run of equal values and then one other, different in every channel
// and row; alpha (the last of 4 channels) steps from 0.2 to 1 along the run.
std::vector<float> run_rows(int width, int height, int channels, float most)
{
    std::vector<float> v(static_cast<size_t>(width * height * channels));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                const bool alpha = channels == 4 && c == 3;
                const float run =
                    alpha ? 0.6f : std::fmod(0.13f * static_cast<float>(y + 1) + 0.29f * c, 1.0f);
                const float value = x == width - 1  ? 1 - run * 0.5f
                                    : x < width / 3 ? 0.2f + 0.8f * x / width
                                                    : run;
                v[static_cast<size_t>((y * width + x) * channels + c)] = std::round(value * most) / most;
            }
    return v;
}

// Each lossless format, from an input it keeps the channel format of: one value changed by one step
// of its precision (a code of its bits) at the last pixel of a row, after the run before it, is
// refused. Colour of straight alpha files is compared as stored.
TEST_F(Kv_Render_Read_Back, LosslessFormatsHoldEveryValueExactly)
{
    // 32x32: the JPEG 2000 writer writes smaller images as a header alone.
    const int w = 32, h = 32;
    OIIO::ImageSpec png8(w, h, 4, OIIO::TypeDesc::UINT8), png16(w, h, 4, OIIO::TypeDesc::UINT16),
        rgb8(w, h, 3, OIIO::TypeDesc::UINT8), exr_half(w, h, 4, OIIO::TypeDesc::HALF),
        exr_float(w, h, 4, OIIO::TypeDesc::FLOAT), dpx10(w, h, 3, OIIO::TypeDesc::UINT16);
    dpx10.attribute("oiio:BitsPerSample", 10);
    kv::test::save(file("rgba8.png"), png8, run_rows(w, h, 4, 255));
    kv::test::save(file("rgba16.png"), png16, run_rows(w, h, 4, 65535));
    kv::test::save(file("rgb8.png"), rgb8, run_rows(w, h, 3, 255));
    kv::test::save(file("half.exr"), exr_half, run_rows(w, h, 4, 1024));
    kv::test::save(file("float.exr"), exr_float, run_rows(w, h, 4, 1 << 20));
    kv::test::save(file("ten.dpx"), dpx10, run_rows(w, h, 3, 1023));
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& k :
         {Case{"rgba8.png", "out8.png"}, Case{"rgba16.png", "out16.png"}, Case{"rgba8.png", "out8.tif"},
          Case{"float.exr", "float.tif"}, Case{"half.exr", "out_half.exr"},
          Case{"float.exr", "out_float.exr"}, Case{"ten.dpx", "out_ten.dpx"}, Case{"rgba8.png", "out.tga"},
          Case{"rgb8.png", "out.ppm"}, Case{"rgba8.png", "out.bmp"}, Case{"rgba8.png", "out.sgi"},
          Case{"rgba8.png", "out.jp2"}})
        expect_refused_change(
            k.in, k.out,
            [&](Picture& p) {
                const size_t at = static_cast<size_t>((5 * w + w - 1) * p.spec.nchannels + 1);
                p.values[at] = changed(p.spec, 1, p.values[at]);
            },
            std::to_string(w - 1) + ",5, channel G, ");
}

// The Source's channels copied through (a Z) are part of what is handed: a changed depth is refused.
TEST_F(Kv_Render_Read_Back, KeptChannelsAreCompared)
{
    OIIO::ImageSpec spec(16, 4, 5, OIIO::TypeDesc::FLOAT);
    spec.channelnames = {"R", "G", "B", "A", "Z"};
    spec.alpha_channel = 3;
    spec.z_channel = 4;
    std::vector<float> v = run_rows(16, 4, 5, 1 << 20);
    for (size_t i = 4; i < v.size(); i += 5)
        v[i] = 10 + static_cast<float>(i);
    kv::test::save(file("z.exr"), spec, v);
    for (const char* out : {"z_out.exr", "z_out.tif"})
        expect_refused_change(
            "z.exr", out, [](Picture& p) { p.values[static_cast<size_t>((2 * 16 + 3) * 5 + 4)] += 1; },
            "3,2, channel Z, ");
}

// A kept id of 32 bits, which float does not hold, is compared code by code: a file holding one id a
// code off (above 2^24, where float has no such step), made with OpenEXR, is refused with both codes.
TEST_F(Kv_Render_Read_Back, KeptIdsAreComparedCodeByCode)
{
    kv::test::Exr_Layout l;
    l.samples = {kv::test::Exr_Sample::half, kv::test::Exr_Sample::half, kv::test::Exr_Sample::half,
                 kv::test::Exr_Sample::uint32};
    kv::test::Known_Image image = kv::test::known_pattern(16, 4, {"R", "G", "B", "id"}, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
            image.at(x, y, 3) = 2863311530.0 + 16777259.0 * (y * 16 + x);
    kv::test::write_exr(file("id.exr"), image, l);
    kv::test::Known_Image one_off = image;
    one_off.at(3, 2, 3) += 1;
    expect_refused_file(
        "id.exr", "id_out.exr", [&](const std::string& path) { kv::test::write_exr(path, one_off, l); },
        "3,2, channel id, 3450515596/4294967295 is stored where 3450515595/4294967295 was handed");
}

// A real picture of the kind a photograph is (soft gradients under edges and highlights), uniform
// noise, and saturated single pixels (green dots on black, where the subsampled colour clips most):
// JPEG keeps each within its bound. Noise, black, or a header alone in the file's place are refused.
TEST_F(Kv_Render_Read_Back, JpegIsHeldWithinItsBound)
{
    const int w = 96, h = 64;
    std::vector<float> scene(static_cast<size_t>(w * h * 3)), noise(scene.size()), dots(scene.size());
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(0, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t i = static_cast<size_t>((y * w + x) * 3 + c);
                const bool checker = ((x / 8) + (y / 8)) % 2 == 0,
                           highlight = x > 40 && x < 44 && y > 20 && y < 24;
                scene[i] =
                    highlight ? 1.0f : 0.1f + 0.3f * x / w + 0.2f * c * y / h + (checker ? 0.4f : 0.0f);
                noise[i] = uniform(random);
                dots[i] = c == 1 && x % 3 == 0 && y % 3 == 0 ? 1.0f : 0.0f;
            }
    const OIIO::ImageSpec spec(w, h, 3, OIIO::TypeDesc::UINT8);
    kv::test::save(file("scene.png"), spec, scene);
    kv::test::save(file("noise.png"), spec, noise);
    kv::test::save(file("dots.png"), spec, dots);
    for (const char* in : {"scene", "noise", "dots"}) {
        const std::string out = std::string(in) + ".jpg";
        const Command_Result r = run({"-i", file(std::string(in) + ".png"), "-o", file(out)});
        EXPECT_EQ(r.code, 0) << in << ": " << r.err;
    }
    const std::vector<std::pair<std::string, std::function<void(Picture&)>>> garbage = {
        {"noise", [&](Picture& p) { p.values.assign(noise.begin(), noise.end()); }},
        {"black", [](Picture& p) { std::fill(p.values.begin(), p.values.end(), 0.0f); }},
    };
    for (const auto& named : garbage) {
        const std::string& what = named.first;
        const std::function<void(Picture&)>& change = named.second;
        const std::string before = kv::test::bytes_of_file(file("scene.jpg"));
        kv::render::set_encoded_file_hook([&](const std::string& path) { rewrite(path, change); });
        const Command_Result r = run({"-i", file("scene.png"), "-o", file("scene.jpg")});
        EXPECT_EQ(r.code, 3) << what;
        EXPECT_NE(
            r.err.find("the jpeg file reads back with other values than its writer was handed: at pixel "),
            std::string::npos)
            << what << ": " << r.err;
        EXPECT_NE(r.err.find("JPEG keeps it within 96/255"), std::string::npos) << what << ": " << r.err;
        EXPECT_EQ(kv::test::bytes_of_file(file("scene.jpg")), before) << what;
    }
    kv::render::set_encoded_file_hook([](const std::string& path) { fs::resize_file(path, 200); });
    const Command_Result header = run({"-i", file("scene.png"), "-o", file("scene.jpg")});
    EXPECT_EQ(header.code, 3) << header.err;
    EXPECT_EQ(temporary_files(), std::vector<std::string>{});
}

// Radiance HDR holds each value within a step of the pixel's largest (1/128 of it), over a wide range:
// a pixel 5% off is refused. It holds no negative values, which its writer would wrap into others
// (-0.5 beside 1 into 1.5): they are written as 0, and said.
TEST_F(Kv_Render_Read_Back, RadianceHdrIsHeldWithinItsBound)
{
    const int w = 24, h = 4;
    OIIO::ImageSpec spec(w, h, 3, OIIO::TypeDesc::FLOAT);
    std::vector<float> v(static_cast<size_t>(w * h * 3));
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = std::ldexp(0.3f + 0.01f * static_cast<float>(i % 37), static_cast<int>(i % 41) - 20);
    kv::test::save(file("wide.exr"), spec, v);
    expect_refused_change(
        "wide.exr", "wide.hdr",
        [](Picture& p) {
            for (int c = 0; c < 3; ++c)
                p.values[static_cast<size_t>((3 * w + 7) * 3 + c)] *= 1.05f;
        },
        "7,3, channel ");
    const float pixel[3] = {-0.5f, 0.25f, 1.0f};
    for (int c = 0; c < 3; ++c)
        v[static_cast<size_t>((1 * w + 2) * 3 + c)] = pixel[c];
    kv::test::save(file("negative.exr"), spec, v);
    const Command_Result r = run({"-i", file("negative.exr"), "-o", file("negative.hdr")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("1 values below 0 (down to -0.5) are written as 0 in '" + file("negative.hdr") +
                         "': its channels share an exponent and hold no negative values"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(temporary_files(), std::vector<std::string>{});
}

// OpenEXR's lossy compressions, kept from the Source, pass on noise and a picture; a row of zeros in
// a row's place is refused.
TEST_F(Kv_Render_Read_Back, LossyOpenExrCompressionsAreHeldWithinTheirBound)
{
    const int w = 64, h = 16;
    std::mt19937 random(9);
    std::uniform_real_distribution<float> spread(-2, 8);
    std::vector<float> v(static_cast<size_t>(w * h * 3));
    for (float& x : v)
        x = spread(random);
    // Each compression on the channel formats it loses values of (B44 half, PXR24 float).
    for (const auto& [compression, basetype] :
         {std::pair{"dwaa", OIIO::TypeDesc::HALF}, std::pair{"dwab", OIIO::TypeDesc::FLOAT},
          std::pair{"b44", OIIO::TypeDesc::HALF}, std::pair{"pxr24", OIIO::TypeDesc::FLOAT}}) {
        const OIIO::TypeDesc type(basetype);
        OIIO::ImageSpec spec(w, h, 3, type);
        spec.attribute("compression", compression);
        const std::string in = std::string(compression) + "_" + type.c_str() + ".exr";
        kv::test::save(file(in), spec, v);
        expect_refused_change(
            in, "out_" + in,
            [&](Picture& p) {
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < 3; ++c)
                        p.values[static_cast<size_t>((9 * w + x) * 3 + c)] = 0;
            },
            "");
    }
}

// The image library's JPEG 2000 writer writes small images (16x16, 33x17) as a header alone: those
// are refused, while 32x32 and 64x64 images of the same kind are written.
TEST_F(Kv_Render_Read_Back, JpegTwoThousandHeadersAloneAreRefused)
{
    for (const auto& [w, h, written] : {std::tuple{16, 16, false}, std::tuple{33, 17, false},
                                        std::tuple{32, 32, true}, std::tuple{64, 64, true}}) {
        const std::string name = std::to_string(w) + "x" + std::to_string(h);
        kv::test::save(file(name + ".png"), OIIO::ImageSpec(w, h, 3, OIIO::TypeDesc::UINT8),
                       run_rows(w, h, 3, 255));
        const Command_Result r = run({"-i", file(name + ".png"), "-o", file(name + ".jp2")});
        EXPECT_EQ(r.code, written ? 0 : 3) << name << ": " << r.err;
        EXPECT_EQ(fs::exists(file(name + ".jp2")), written) << name;
        if (!written) {
            EXPECT_NE(r.err.find("the written file is damaged"), std::string::npos) << r.err;
        }
    }
    EXPECT_EQ(temporary_files(), std::vector<std::string>{});
}

} // namespace
