// Radiance HDR files, made and decoded byte by byte (hdr_bytes.h): what kv-render reads of every row
// encoding and width, what it refuses by name, and what it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "command_run.h"
#include "exr_files.h"
#include "hdr_bytes.h"
#include "known_image.h"
#include "test_file_bytes.h"

namespace kv::test {
namespace {

class Kv_Render_Hdr : public Scratch_Folder_Test {};

const std::vector<std::string> radiance = {"#?RADIANCE", "FORMAT=32-bit_rle_rgbe"};

// Each pixel is read as its mantissas over 256 times 2^(exponent - 128), the lower end of the step each
// mantissa stands for, as the image library's reader and the format's usual writers take it. (Radiance's
// own decoder takes the step's middle, half a step higher: a difference below 1/256 of a pixel's
// brightest channel, but one that would give pure colours a tint and 1.0 back as 1.004.)
TEST_F(Kv_Render_Hdr, ReadsEveryRowEncodingAndWidth)
{
    struct Case {
        const char* what;
        int width, height;
        std::vector<std::string> header;
        Hdr_Rows rows;
    };
    const std::vector<std::string> rgbe = {"#?RGBE", "# made by hand", "EXPOSURE=2.5",
                                           "FORMAT=32-bit_rle_rgbe",
                                           "PRIMARIES=0.64 0.33 0.3 0.6 0.15 0.06 0.3127 0.329"};
    for (const Case& c : std::vector<Case>{
             {"run-length rows", 13, 7, radiance, Hdr_Rows::run_length},
             {"flat rows, #?RGBE, EXPOSURE (values as stored)", 13, 7, rgbe, Hdr_Rows::flat},
             {"run-length and flat rows in turn", 13, 7, radiance, Hdr_Rows::mixed},
             {"8 pixels, the fewest run-length encoded", 8, 3, radiance, Hdr_Rows::run_length},
             {"300 pixels, runs of 127 and literals of 128", 300, 2, radiance, Hdr_Rows::run_length},
             {"5 pixels, too few to encode", 5, 3, radiance, Hdr_Rows::flat},
             {"32768 pixels, too many to encode", 32768, 1, radiance, Hdr_Rows::flat},
         }) {
        SCOPED_TRACE(c.what);
        Rgbe_Image image = rgbe_pattern(c.width, c.height);
        if (c.width == 300)
            for (int x = 20; x < 200; ++x)
                image.at(x, 1) = {90, 180, 45, 130};
        const std::string path = file("in.hdr");
        write_bytes(path, hdr_file(image, c.header, c.rows));
        ASSERT_TRUE(decode_hdr(bytes_of_file(path)).error.empty());
        expect_read(path, as_rendered(rgbe_values(image), false), 0, c.what);
        if (c.width < 1000) expect_cut_copies_refused(path, {0.5, 0.9}, c.what);
    }
}

TEST_F(Kv_Render_Hdr, ReadsTheLowerEndOfEachMantissaStep)
{
    Rgbe_Image image{3, 1, {{128, 64, 32, 129}, {255, 0, 1, 128}, {9, 9, 9, 0}}};
    write_bytes(file("in.hdr"), hdr_file(image, radiance, Hdr_Rows::flat));
    Known_Image expected(3, 1, {"R", "G", "B"});
    expected.values = {1, 0.5, 0.25, 255 / 256.0, 0, 1 / 256.0, 0, 0, 0};
    expect_read(file("in.hdr"), as_rendered(expected, false), 0, "spot values");
}

// Orders the image library's reader gives as stored (reporting them only as an orientation), rows in
// the old run-length encoding, which it reads as dark pixels, and XYZ pixels.
TEST_F(Kv_Render_Hdr, OtherOrdersOldRunsAndXyzAreRefusedByName)
{
    const Rgbe_Image image = rgbe_pattern(13, 7);
    Rgbe_Image old_runs{2, 1, {{128, 64, 32, 129}, {1, 1, 1, 1}}};
    Rgbe_Image old_runs_wide = rgbe_pattern(13, 2);
    old_runs_wide.at(6, 1) = {1, 1, 1, 2};
    const struct {
        const char* what;
        std::string bytes;
        const char* said;
    } cases[] = {
        {"+Y", hdr_file(image, radiance, Hdr_Rows::run_length, "+Y 7 +X 13"), "upside down"},
        {"-X", hdr_file(image, radiance, Hdr_Rows::run_length, "-Y 7 -X 13"), ": mirrored"},
        {"+Y -X", hdr_file(image, radiance, Hdr_Rows::run_length, "+Y 7 -X 13"), "upside down and mirrored"},
        {"+X -Y", hdr_file(rgbe_pattern(7, 13), radiance, Hdr_Rows::flat, "+X 13 -Y 7"),
         "turned on its side"},
        {"-X +Y", hdr_file(rgbe_pattern(7, 13), radiance, Hdr_Rows::flat, "-X 13 +Y 7"),
         "turned on its side"},
        {"old runs filling a row", hdr_file(old_runs, radiance, Hdr_Rows::flat), "old run-length encoding"},
        {"old runs in a wide row", hdr_file(old_runs_wide, radiance, Hdr_Rows::mixed),
         "its row 1 is in the old"},
        {"XYZ", hdr_file(image, {"#?RADIANCE", "FORMAT=32-bit_rle_xyze"}, Hdr_Rows::run_length), "CIE XYZ"},
    };
    for (const auto& c : cases) {
        write_bytes(file("in.hdr"), c.bytes);
        EXPECT_NE(read_refusal(file("in.hdr")).find(c.said), std::string::npos)
            << c.what << ": " << read_refusal(file("in.hdr"));
    }
}

// Rows that say another width than the header's, or runs beyond their row, are damage.
TEST_F(Kv_Render_Hdr, DamagedRowsAreRefused)
{
    Rgbe_Image image = rgbe_pattern(13, 2);
    std::string wrong_width = hdr_file(image, radiance, Hdr_Rows::run_length);
    wrong_width[wrong_width.find("+X 13\n") + 9] = 12; // the first row's width
    std::string overrun = hdr_file(image, radiance, Hdr_Rows::flat);
    overrun.replace(overrun.find("+X 13\n") + 6, 6, std::string("\x02\x02\x00\x0d\x8e\x05", 6));
    for (const auto& [what, bytes] :
         {std::pair{"row width", wrong_width}, std::pair{"run overrun", overrun}}) {
        write_bytes(file("in.hdr"), bytes);
        EXPECT_NE(read_refusal(file("in.hdr")).find("damaged"), std::string::npos)
            << what << ": " << read_refusal(file("in.hdr"));
    }
}

TEST_F(Kv_Render_Hdr, CopiedIntoOpenExrAsStored)
{
    const Rgbe_Image image = rgbe_pattern(13, 7);
    write_bytes(file("in.hdr"), hdr_file(image, radiance, Hdr_Rows::run_length));
    const Command_Result r = run(KV_MINIMAL_COPY_PLUGIN, {"-i", file("in.hdr"), "-o", file("out.exr")});
    ASSERT_EQ(r.code, 0) << r.err;
    expect_same(read_exr(file("out.exr")), rgbe_values(image), 0, "the OpenEXR copy");
}

// A Source's colour as RGBE stores it: each pixel's exponent that of its brightest channel, whose
// mantissa is then 128 .. 255, every channel cut down to its mantissa step (2^(exponent - 136)), never
// up; negative values are not handed over. Alpha is left out, the colour premultiplied as the Source
// holds it; grey is written as R = G = B. Rows of 8 to 32767 pixels are run-length encoded.
TEST_F(Kv_Render_Hdr, WritesRgbeWithinItsOwnRounding)
{
    struct Case {
        const char* what;
        int width, height;
        std::vector<std::string> channels;
        Exr_Sample sample;
    };
    for (const Case& c : std::vector<Case>{
             {"colour, float", 13, 7, {"R", "G", "B"}, Exr_Sample::float32},
             {"colour and alpha, half", 13, 7, {"R", "G", "B", "A"}, Exr_Sample::half},
             {"grey, float", 13, 7, {"Y"}, Exr_Sample::float32},
             {"colour, half, rows too short to encode", 5, 3, {"R", "G", "B"}, Exr_Sample::half},
             {"colour, float, 61 wide", 61, 5, {"R", "G", "B"}, Exr_Sample::float32},
         }) {
        SCOPED_TRACE(c.what);
        Known_Image source = known_pattern(c.width, c.height, c.channels, 0);
        // Colour from 0 up, brighter row by row by powers of two (exact in half).
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                for (int ch = 0; ch < source.count(); ++ch)
                    if (ch != source.alpha())
                        source.at(x, y, ch) = std::ldexp(source.at(x, y, ch) + 0.25, y - 3);
        write_exr(file("source.exr"), source, c.sample);
        const Command_Result r =
            run(KV_MINIMAL_COPY_PLUGIN, {"-i", file("source.exr"), "-o", file("out.hdr")});
        ASSERT_EQ(r.code, 0) << r.err;
        const Decoded_Hdr out = decode_hdr(bytes_of_file(file("out.hdr")));
        ASSERT_TRUE(out.error.empty()) << out.error;
        ASSERT_FALSE(out.header.empty());
        EXPECT_EQ(out.header.front(), "#?RADIANCE");
        EXPECT_NE(std::find(out.header.begin(), out.header.end(), "FORMAT=32-bit_rle_rgbe"),
                  out.header.end());
        ASSERT_EQ(out.image.width, c.width);
        ASSERT_EQ(out.image.height, c.height);
        EXPECT_EQ(out.rows_encoded, c.width >= 8 ? c.height : 0);
        const int alpha = source.alpha();
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const Rgbe p = out.image.at(x, y);
                const double step = std::ldexp(1.0, p[3] - 136);
                double brightest = 0;
                for (int ch = 0; ch < 3; ++ch) {
                    const int from = source.count() < 3 ? 0 : (ch < alpha || alpha < 0 ? ch : ch + 1);
                    const double stored = source.at(x, y, from), read = rgbe_value(p, ch);
                    brightest = std::max(brightest, stored);
                    ASSERT_TRUE(read <= stored && stored - read < step)
                        << "pixel " << x << "," << y << " channel " << ch << ": " << stored << " stored as "
                        << read << " (exponent " << int(p[3]) << ")";
                }
                if (brightest > 1e-30) {
                    ASSERT_GE(std::max({p[0], p[1], p[2]}), 128)
                        << "pixel " << x << "," << y << " unnormalised";
                }
            }
    }
}

} // namespace
} // namespace kv::test
