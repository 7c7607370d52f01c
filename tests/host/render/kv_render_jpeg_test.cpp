// kv-render and JPEG: files made with libjpeg read as libjpeg decodes them, copies cut short refused,
// and what kv-render writes decoded by libjpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "command_run.h"
#include "exr_files.h"
#include "jpeg_files.h"
#include "known_image.h"
#include "straight_alpha.h"
#include "test_file_bytes.h"

namespace kv::test {
namespace {

const std::vector<std::string> grey{"Y"}, rgb{"R", "G", "B"}, rgba{"R", "G", "B", "A"},
    cmyk{"C", "M", "Y", "K"};

class Kv_Render_Jpeg : public Scratch_Folder_Test {};

struct Read_Case {
    const char* name;
    std::vector<std::string> channels;
    Jpeg_Layout layout;
};

// Grey, YCbCr at every common sampling, progressive, with restart markers, R,G,B stored as they are:
// kv-render reads what libjpeg decodes with its default settings, exactly (the image library decodes
// with them).
TEST_F(Kv_Render_Jpeg, FilesMadeByLibjpegReadAsLibjpegDecodesThem)
{
    const std::vector<Read_Case> cases = {
        {"grey", grey, {.luma_across = 1, .luma_down = 1}},
        {"ycc444", rgb, {.luma_across = 1, .luma_down = 1}},
        {"ycc422", rgb, {.luma_across = 2, .luma_down = 1}},
        {"ycc420", rgb, {.luma_across = 2, .luma_down = 2}},
        {"ycc420_progressive", rgb, {.luma_across = 2, .luma_down = 2, .progressive = true}},
        {"grey_progressive", grey, {.luma_across = 1, .luma_down = 1, .progressive = true}},
        {"ycc420_restarts", rgb, {.luma_across = 2, .luma_down = 2, .restart_rows = 1}},
        {"ycc444_restarts_progressive",
         rgb,
         {.luma_across = 1, .luma_down = 1, .progressive = true, .restart_rows = 1}},
        {"rgb_untransformed", rgb, {.luma_across = 1, .luma_down = 1, .as_rgb = true}},
    };
    for (const Read_Case& c : cases) {
        const std::string path = file(std::string(c.name) + ".jpg");
        write_jpeg(path, known_pattern(37, 21, c.channels, 8), c.layout);
        const Known_Image decoded = read_jpeg(path);
        ASSERT_GT(decoded.width, 0) << c.name;
        expect_read(path, as_rendered(decoded, false), 1e-6, c.name);
    }
}

// Inks as Adobe's files store them (inverted: 1 is no ink) converted to colour as the published
// conversion does: R = (1 - c) (1 - k), which is the stored C times the stored K.
Known_Image adobe_inks_as_colour(const Known_Image& stored)
{
    Known_Image k(stored.width, stored.height, rgb);
    for (int y = 0; y < stored.height; ++y)
        for (int x = 0; x < stored.width; ++x)
            for (int c = 0; c < 3; ++c)
                k.at(x, y, c) = stored.at(x, y, c) * stored.at(x, y, 3);
    return k;
}

// CMYK and YCCK with Adobe's marker: read as colour by the published conversion of the inks libjpeg
// decodes; the image library converts in 8 bits, so within half a code.
TEST_F(Kv_Render_Jpeg, AdobeInksReadAsTheirColour)
{
    for (const bool ycck : {false, true}) {
        const std::string path = file(ycck ? "ycck.jpg" : "cmyk.jpg");
        Jpeg_Layout layout;
        layout.as_ycck = ycck;
        write_jpeg(path, known_pattern(37, 21, cmyk, 8), layout);
        const Known_Image inks = read_jpeg(path);
        ASSERT_EQ(inks.channels, cmyk) << path;
        expect_read(path, as_rendered(adobe_inks_as_colour(inks), false), 0.5 / 255 + 1e-6, path);
    }
}

// Four components without Adobe's marker say nothing of how the inks are stored: refused by name, before
// the image library's reader would take them as inverted.
TEST_F(Kv_Render_Jpeg, InksWithoutAdobesMarkerAreRefused)
{
    Jpeg_Layout layout;
    layout.adobe_marker = false;
    write_jpeg(file("plain_cmyk.jpg"), known_pattern(37, 21, cmyk, 8), layout);
    const Command_Result r =
        run(KV_MINIMAL_COPY_PLUGIN, {"-i", file("plain_cmyk.jpg"), "-o", file("out.exr")});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("without an Adobe marker"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(file("out.exr")));
}

// Copies cut inside the scans, and without the end marker, of a sequential and a progressive file.
TEST_F(Kv_Render_Jpeg, CopiesCutShortAreRefused)
{
    for (const bool progressive : {false, true}) {
        const std::string path = file(progressive ? "progressive.jpg" : "sequential.jpg");
        Jpeg_Layout layout{.luma_across = 2, .luma_down = 2};
        layout.progressive = progressive;
        write_jpeg(path, known_pattern(61, 23, rgb, 8), layout);
        const double size = static_cast<double>(std::filesystem::file_size(path));
        expect_cut_copies_refused(path, {0.5, 0.9, (size - 2 + 0.5) / size}, path);
    }
}

// The orientation in an Exif block at `bytes`' first APP1 marker, or 0.
int exif_orientation(const std::string& bytes)
{
    const size_t exif = bytes.find(std::string("Exif\0\0", 6));
    if (exif == std::string::npos || bytes.size() < exif + 16) return 0;
    const size_t tiff = exif + 6;
    const bool big = bytes[tiff] == 'M';
    const auto number = [&](size_t at, int size) {
        unsigned v = 0;
        for (int i = 0; i < size; ++i)
            v |= static_cast<unsigned>(static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]))
                 << (8 * (big ? size - 1 - i : i));
        return v;
    };
    const size_t directory = tiff + number(tiff + 4, 4);
    for (unsigned e = 0; directory + 2 + 12 * (e + 1) <= bytes.size() && e < number(directory, 2); ++e) {
        const size_t entry = directory + 2 + 12 * e;
        if (number(entry, 2) == 0x0112) return static_cast<int>(number(entry + 8, 2));
    }
    return 0;
}

// A compositor takes pixels as stored, and so does kv-render: an Exif orientation (6: shown turned 90
// degrees clockwise) is not applied to the pixels, and goes with them into a JPEG output, so that a
// viewer shows the output as it shows the Source.
TEST_F(Kv_Render_Jpeg, OrientationIsCarriedNotApplied)
{
    Jpeg_Layout layout;
    layout.orientation = 6;
    write_jpeg(file("turned.jpg"), known_pattern(37, 21, rgb, 8), layout);
    const Known_Image decoded = read_jpeg(file("turned.jpg"));
    expect_read(file("turned.jpg"), as_rendered(decoded, false), 1e-6, "turned.jpg");
    const Command_Result r = run(KV_MINIMAL_COPY_PLUGIN, {"-i", file("turned.jpg"), "-o", file("out.jpg")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(exif_orientation(bytes_of_file(file("out.jpg"))), 6);
    EXPECT_EQ(read_jpeg(file("out.jpg")).width, 37);
}

// A 4:2:0 JPEG into OpenEXR float: the values libjpeg decodes.
TEST_F(Kv_Render_Jpeg, ReadIntoOpenExr)
{
    write_jpeg(file("in.jpg"), known_pattern(37, 21, rgb, 8), Jpeg_Layout{.luma_across = 2, .luma_down = 2});
    const Command_Result r =
        run(KV_MINIMAL_COPY_PLUGIN, {"-i", file("in.jpg"), "-o", file("out.exr"), "-d", "float"});
    ASSERT_EQ(r.code, 0) << r.err;
    expect_same(read_exr(file("out.exr")), read_jpeg(file("in.jpg")), 1e-6, "in.jpg into OpenEXR");
}

// Colour that changes smoothly, as most of a photograph does, in 8-bit codes; alpha from 0.3 to 1
// across where asked.
Known_Image smooth_colour(int width, int height, const std::vector<std::string>& channels)
{
    Known_Image k(width, height, channels);
    const auto code = [](double v) { return std::round(255 * v) / 255; };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            k.at(x, y, 0) = code(0.1 + 0.8 * x / (width - 1.0));
            k.at(x, y, 1) = code(0.2 + 0.6 * y / (height - 1.0));
            k.at(x, y, 2) = code(0.5 + 0.4 * std::sin(x * 0.15) * std::cos(y * 0.2));
            if (channels.size() == 4) k.at(x, y, 3) = code(0.3 + 0.7 * x / (width - 1.0));
        }
    return k;
}

// The colour channels of `image`, or their luma (Rec. 601 weights, as JPEG's YCbCr).
Known_Image colour_of(const Known_Image& image, bool luma)
{
    Known_Image k(image.width, image.height, luma ? grey : rgb);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < 3; ++c)
                if (luma)
                    k.at(x, y, 0) += image.at(x, y, c) * (c == 0 ? 0.299 : c == 1 ? 0.587 : 0.114);
                else
                    k.at(x, y, c) = image.at(x, y, c);
    return k;
}

// What kv-render writes into JPEG (the library's writer: quality 98, colour at half the resolution
// across and down, 4:2:0) decodes by libjpeg near the Source, in 8-bit codes: the grey pattern within
// 4 (3 measured), a smooth colour picture within 10 (9; its steepest colour at a corner), the same
// with alpha written as colour over black within 10. The colour pattern, whose colour differs from
// pixel to pixel, loses what 4:2:0 drops by design (219 codes at worst, 46 on average); its luma,
// kept at full resolution, stays within 8 (7.6).
TEST_F(Kv_Render_Jpeg, WrittenFilesDecodeByLibjpegNearTheSource)
{
    struct Case {
        const char* name;
        Known_Image source;
        bool luma;
        double codes;
    };
    const std::vector<Case> cases = {
        {"grey pattern", known_pattern(61, 23, grey, 8), false, 4},
        {"colour pattern's luma", known_pattern(61, 23, rgb, 8), true, 8},
        {"smooth colour", smooth_colour(61, 23, rgb), false, 10},
        {"smooth colour over black", smooth_colour(61, 23, rgba), false, 10},
    };
    for (const Case& c : cases) {
        write_exr(file("source.exr"), premultiplied(c.source), Exr_Sample::float32);
        const Command_Result r =
            run(KV_MINIMAL_COPY_PLUGIN, {"-i", file("source.exr"), "-o", file("out.jpg"), "-d", "uint8"});
        ASSERT_EQ(r.code, 0) << c.name << ": " << r.err;
        const Known_Image decoded = read_jpeg(file("out.jpg"));
        ASSERT_EQ(decoded.count(), c.source.count() == 1 ? 1 : 3) << c.name;
        const Known_Image expected =
            c.source.count() == 1 ? c.source : colour_of(premultiplied(c.source), c.luma);
        expect_same(c.source.count() == 1 ? decoded : colour_of(decoded, c.luma), expected, c.codes / 255,
                    c.name);
    }
}

} // namespace
} // namespace kv::test
