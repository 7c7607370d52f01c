// kv-render on kinds of files whose reading or writing needs care beyond the common formats: Cineon
// files, further channels beside straight alpha, stereo OpenEXR files. Each written file is compared with
// oiiotool's conversion of the input, or with the input's own values where the image library's conversion is
// wrong.
#include <gtest/gtest.h>

#include "cineon_bytes.h"
#include "command_run.h"
#include "known_image.h"
#include "test_file_bytes.h"
#include "tiff_entries.h"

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

// The run was refused with exit 2 and `message` on standard error, and made no `output`.
void expect_refused(const Command_Result& r, const std::string& message, const std::string& output)
{
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(output)) << output;
}

// A Cineon file of 10-bit samples packed three to a 32-bit word, big-endian, as the format's files are:
// sample k in file order is (k * 37 + 11) % 1024.
std::string hand_made_cineon(int width, int height, int channels)
{
    Known_Image image(width, height, channels == 1 ? std::vector<std::string>{"Y"} : channels_for_count(3));
    for (size_t k = 0; k < image.values.size(); ++k)
        image.values[k] = static_cast<double>((k * 37 + 11) % 1024) / 1023;
    return cineon_bytes(Cineon_File{.image = image});
}

// A whole Cineon file reads as oiiotool reads it; cut short by a byte or by 1 %, it is refused as
// damaged before the image library reads it (its reader leaves the rows it cannot read as they were,
// without a word), and so is one whose lines the library does not read whole; no output is made.
TEST_F(Kv_Render_File_Kinds, CineonFileIsReadWholeOrRefused)
{
    const std::string whole = hand_made_cineon(24, 16, 3);
    ASSERT_EQ(whole.size(), 2048u + 16 * 24 * 4);
    write_bytes(file("in.cin"), whole);
    ASSERT_EQ(std::system(("oiiotool '" + file("in.cin") + "' -o '" + file("reference.exr") + "'").c_str()),
              0);
    const Command_Result r = copy({"-i", file("in.cin"), "-o", file("out.exr")});
    ASSERT_EQ(r.code, 0) << r.err;
    const Picture got = load(file("out.exr")), want = load(file("reference.exr"));
    ASSERT_FALSE(want.values.empty());
    EXPECT_EQ(got.spec.format, want.spec.format);
    EXPECT_EQ(got.spec.channelnames, want.spec.channelnames);
    EXPECT_EQ(got.values, want.values);
    EXPECT_NEAR(want.at(1, 0, 0), (3 * 37 + 11) / 1023.0f, 1e-3f) << "the reference reads the file so";
    for (const size_t cut : {size_t{1}, whole.size() / 100}) {
        SCOPED_TRACE(cut);
        write_bytes(file("cut.cin"), whole.substr(0, whole.size() - cut));
        expect_refused(copy({"-i", file("cut.cin"), "-o", file("cut.exr")}),
                       "cannot read '" + file("cut.cin") +
                           "': the file is damaged: its header places image data up to byte " +
                           std::to_string(whole.size()) + ", beyond its " +
                           std::to_string(whole.size() - cut) + " bytes",
                       file("cut.exr"));
    }
    // A grey line of 4 samples ends in a word they part fill, which the library's reader leaves unread
    // (oiiotool reads 0 there, whatever the file holds).
    write_bytes(file("grey.cin"), hand_made_cineon(4, 3, 1));
    expect_refused(
        copy({"-i", file("grey.cin"), "-o", file("grey.exr")}),
        "cannot read '" + file("grey.cin") +
            "': its lines of 4 10-bit samples end in a 32-bit word they part fill, which the image "
            "library's Cineon reader leaves unread",
        file("grey.exr"));
}

// A TIFF of straight colour and alpha with two more channels beside them (ExtraSamples 2, 0, 0): the
// image library's reading premultiplies those too, and kv-render's output holds them as oiiotool's
// does, read by the library's own convention: premultiplied into OpenEXR, straight beside
// straight alpha in TIFF (which the reading multiplies alike).
TEST_F(Kv_Render_File_Kinds, ChannelsBesideStraightAlphaFollowTheColour)
{
    Picture in = picture(8, 4, OIIO::TypeDesc::UINT8, [](int x, int y) {
        return std::vector<float>{200 / 255.0f, 100 / 255.0f,
                                  50 / 255.0f,  static_cast<float>(x + 8 * y) * 8 / 255,
                                  160 / 255.0f, 80 / 255.0f};
    });
    in.spec.alpha_channel = 3;
    in.spec.attribute("oiio:UnassociatedAlpha", 1);
    save(file("in.tif"), in);
    const std::string bytes = bytes_of_file(file("in.tif"));
    bool extra_samples = false;
    for (const Tiff_Entry& e : tiff_entries(bytes))
        if (e.tag == 338) {
            const size_t values = tiff_u32(bytes, e.at + 8); // three shorts lie beyond the entry
            extra_samples = tiff_u32(bytes, e.at + 4) == 3 &&
                            bytes.compare(values, 6, std::string("\2\0\0\0\0\0", 6)) == 0;
        }
    ASSERT_TRUE(extra_samples) << "the TIFF has no ExtraSamples 2, 0, 0";
    const std::vector<std::string> outputs = {"out.exr", "out.tif"};
    std::string oiiotool = "oiiotool '" + file("in.tif") + "'";
    for (const std::string& out : outputs)
        oiiotool += " -o '" + file("reference_" + out) + "'";
    ASSERT_EQ(std::system(oiiotool.c_str()), 0);
    for (const std::string& out : outputs) {
        SCOPED_TRACE(out);
        const Command_Result r = copy({"-i", file("in.tif"), "-o", file(out)});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("kept channels channel4, channel5 from the Source"), std::string::npos) << r.out;
        const Picture got = load(file(out), false), want = load(file("reference_" + out), false);
        ASSERT_EQ(got.spec.nchannels, 6);
        ASSERT_EQ(got.values.size(), want.values.size());
        for (size_t i = 0; i < got.values.size(); ++i)
            ASSERT_NEAR(got.values[i], want.values[i], 1.01f / 255)
                << "pixel " << i / 6 << " channel " << i % 6;
    }
}

// The views a file's first part declares (an OpenEXR's multiView), and the view it names itself.
std::vector<std::string> declared_views(const OIIO::ImageSpec& spec)
{
    std::vector<std::string> views;
    if (const OIIO::ParamValue* p = spec.find_attribute("multiView"))
        for (int v = 0; v < static_cast<int>(p->type().basevalues()) * p->nvalues(); ++v)
            views.push_back(p->get_string_indexed(v));
    return views;
}

// A stereo OpenEXR of one part (R, G, B the left view, right.R, right.G, right.B the right) is refused
// before it is read, saying how to pick a view by its channels; a view so picked is written alone, as
// the file holds it, in a file that declares no views. Of a file with a view in each part, the part read
// is written, declaring its own view alone.
TEST_F(Kv_Render_File_Kinds, StereoIsRefusedOrWrittenOneViewAlone)
{
    Picture stereo = picture(32, 16, OIIO::TypeDesc::HALF, [](int x, int y) {
        const float left = x < 16 ? 1.0f : 0.0f, right = static_cast<float>(x + 32 * y) / 512;
        return std::vector<float>{left, left, left, right, right / 2, right / 4};
    });
    stereo.spec.channelnames = {"R", "G", "B", "right.R", "right.G", "right.B"};
    stereo.spec.alpha_channel = -1;
    const OIIO::ustring views[2] = {OIIO::ustring("left"), OIIO::ustring("right")};
    stereo.spec.attribute("multiView", OIIO::TypeDesc(OIIO::TypeDesc::STRING, 2), views);
    save(file("stereo.exr"), stereo);
    ASSERT_EQ(declared_views(load(file("stereo.exr")).spec), (std::vector<std::string>{"left", "right"}));
    expect_refused(
        run(KV_NEBULITE_PLUGIN, {"-i", file("stereo.exr"), "-o", file("out.exr"), "--set", "radius=5"}),
        "cannot read '" + file("stereo.exr") +
            "': it holds 2 views (left, right) in one part, and kv-render renders one: name one view's "
            "channels, as '" +
            file("stereo.exr") + ":R,G,B' (left) or '" + file("stereo.exr") +
            ":right.R,right.G,right.B' (right)",
        file("out.exr"));
    for (const int view : {0, 1}) {
        SCOPED_TRACE(view);
        const Command_Result r =
            copy({"-i", file("stereo.exr") + (view ? ":right.R,right.G,right.B" : ":R,G,B"), "-o",
                  file("out.exr")});
        ASSERT_EQ(r.code, 0) << r.err;
        const Picture got = load(file("out.exr"));
        EXPECT_EQ(declared_views(got.spec), std::vector<std::string>{});
        ASSERT_EQ(got.spec.nchannels, 3);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(got.spec.channelnames[static_cast<size_t>(c)],
                      stereo.spec.channelnames[static_cast<size_t>(3 * view + c)]);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(got.at(x, y, c), stereo.at(x, y, 3 * view + c))
                        << x << "," << y << " channel " << c;
    }

    // A view in each part, each part naming its view.
    OIIO::ImageSpec parts[2] = {OIIO::ImageSpec(8, 4, 3, OIIO::TypeDesc::HALF),
                                OIIO::ImageSpec(8, 4, 3, OIIO::TypeDesc::HALF)};
    for (int p = 0; p < 2; ++p) {
        parts[p].attribute("name", std::string(views[p]));
        parts[p].attribute("view", std::string(views[p]));
    }
    auto out = OIIO::ImageOutput::create(file("parts.exr"));
    for (int p = 0; p < 2; ++p) {
        ASSERT_TRUE(p == 0 ? out->open(file("parts.exr"), 2, parts)
                           : out->open(file("parts.exr"), parts[1], OIIO::ImageOutput::AppendSubimage))
            << out->geterror();
        const std::vector<float> values(8 * 4 * 3, 0.25f * static_cast<float>(p + 1));
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, values.data())) << out->geterror();
    }
    ASSERT_TRUE(out->close());
    for (const int part : {0, 1}) {
        SCOPED_TRACE(part);
        const Command_Result r =
            copy({"-i", file("parts.exr") + "@" + std::to_string(part), "-o", file("part.exr")});
        ASSERT_EQ(r.code, 0) << r.err;
        const Picture got = load(file("part.exr"));
        EXPECT_EQ(declared_views(got.spec), std::vector<std::string>{});
        EXPECT_EQ(got.spec.get_string_attribute("view"), std::string(views[part]));
        EXPECT_EQ(got.values, std::vector<float>(8 * 4 * 3, 0.25f * static_cast<float>(part + 1)));
    }
}

} // namespace
