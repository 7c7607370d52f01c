// PNM and PFM files, made and decoded byte by byte (pnm_bytes.h): what kv-render reads of every kind,
// maxval and byte order, what it refuses, and what it writes for each extension.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "command_run.h"
#include "exr_files.h"
#include "known_image.h"
#include "pnm_bytes.h"
#include "test_file_bytes.h"

namespace kv::test {
namespace {

class Kv_Render_Pnm : public Scratch_Folder_Test {};

// Samples read as code / maxval, exactly where the maxval is the largest code of the 8 or 16 bits they are
// held in (or 1), else within half of that type's step; bits with 1 as black; a file's first image.
TEST_F(Kv_Render_Pnm, ReadsEveryKindAndMaxval)
{
    struct Case {
        char kind;
        unsigned maxval;
        int width, height;
        bool comments = false, tight = false, second_image = false;
    };
    for (const Case& c : std::vector<Case>{
             {'1', 1, 13, 7},
             {'1', 1, 13, 7, false, true},
             {'4', 1, 13, 7},
             {'4', 1, 16, 3},
             {'2', 255, 13, 7},
             {'2', 7, 13, 7},
             {'2', 1023, 13, 7},
             {'2', 65535, 13, 7},
             {'3', 255, 13, 7},
             {'3', 4095, 13, 7},
             {'3', 65535, 13, 7},
             {'5', 1, 13, 7},
             {'5', 7, 13, 7},
             {'5', 255, 13, 7, true},
             {'5', 300, 13, 7},
             {'5', 1023, 13, 7},
             {'5', 65535, 13, 7},
             {'6', 100, 13, 7},
             {'6', 255, 13, 7, false, false, true},
             {'6', 1000, 13, 7},
             {'6', 65535, 61, 5, true},
         }) {
        const std::string what = std::string("P") + c.kind + " maxval " + std::to_string(c.maxval) +
                                 (c.comments ? ", comments" : "") + (c.tight ? ", bits not spaced" : "") +
                                 (c.second_image ? ", a second image after it" : "");
        SCOPED_TRACE(what);
        const Pnm_Codes codes = pnm_pattern(c.kind, c.width, c.height, c.maxval);
        std::string bytes = pnm_file(codes, c.comments, c.tight);
        if (c.second_image) bytes += pnm_file(pnm_pattern(c.kind, 3, 2, 7));
        write_bytes(file("in.pnm"), bytes);
        const bool exact = c.maxval == 1 || c.maxval == 255 || c.maxval == 65535;
        const double step = c.maxval > 255 ? 1 / 65535.0 : 1 / 255.0;
        expect_read(file("in.pnm"), as_rendered(pnm_values(codes), false), (exact ? 0 : step / 2) + 1e-7,
                    what);
        // A plain file cut after a sample's first digits still reads as a file of smaller samples: only
        // samples missing are known.
        if (c.kind >= '4' && !c.second_image) expect_cut_copies_refused(file("in.pnm"), {0.5}, what);
        if (c.kind < '4') {
            write_bytes(file("cut.pnm"), bytes.substr(0, bytes.size() / 2));
            EXPECT_NE(read_refusal(file("cut.pnm")).find("ends within its samples"), std::string::npos)
                << what;
        }
    }
}

TEST_F(Kv_Render_Pnm, ReadsPfmInEitherByteOrderFromTheBottomUp)
{
    for (const auto& [channels, little] : std::vector<std::pair<std::vector<std::string>, bool>>{
             {{"R", "G", "B"}, true}, {{"R", "G", "B"}, false}, {{"Y"}, true}, {{"Y"}, false}}) {
        const std::string what =
            std::string(channels.size() == 3 ? "PF" : "Pf") + (little ? " little-endian" : " big-endian");
        SCOPED_TRACE(what);
        const Known_Image image = known_pattern(13, 7, channels, 0);
        write_bytes(file("in.pfm"), pfm_file(image, little));
        expect_read(file("in.pfm"), as_rendered(image, false), 0, what);
        expect_cut_copies_refused(file("in.pfm"), {0.5}, what);
    }
}

// Samples above the maxval are damage (the image library's reader takes them as the maxval); a PFM scale
// other than 1 is taken differently by different readers; PAM is not read.
TEST_F(Kv_Render_Pnm, RefusesWhatItCannotReadRight)
{
    Pnm_Codes over = pnm_pattern('5', 13, 7, 7);
    over.codes[20] = 8;
    Pnm_Codes over_plain = pnm_pattern('2', 13, 7, 255);
    over_plain.codes[30] = 300;
    Pnm_Codes two = pnm_pattern('1', 13, 7, 1);
    two.codes[5] = 2;
    const Known_Image image = known_pattern(13, 7, {"R", "G", "B"}, 0);
    const struct {
        const char* what;
        std::string bytes;
        const char* said;
    } cases[] = {
        {"P5 sample above the maxval", pnm_file(over), "pixel 7, 1 (from the top) is 8, above its maxval 7"},
        {"P2 sample above the maxval", pnm_file(over_plain), "is 300, above its maxval 255"},
        {"P1 digit 2", pnm_file(two), "is 2, above its maxval 1"},
        {"PFM scale 2.5", pfm_file(image, true, 2.5), "its scale is 2.5"},
        {"maxval 0", "P5\n1 1\n0\n\x00", "maxval 0"},
        {"maxval 65536", "P5\n1 1\n65536\n\x00\x00", "maxval 65536"},
        {"PAM", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n\x10",
         "a PAM image"},
    };
    for (const auto& c : cases) {
        write_bytes(file("in.pnm"), c.bytes);
        EXPECT_NE(read_refusal(file("in.pnm")).find(c.said), std::string::npos)
            << c.what << ": " << read_refusal(file("in.pnm"));
    }
}

TEST_F(Kv_Render_Pnm, SixteenBitsCopiedIntoOpenExrAsStored)
{
    const Pnm_Codes codes = pnm_pattern('6', 13, 7, 65535);
    write_bytes(file("in.ppm"), pnm_file(codes));
    const Command_Result r = run(KV_MINIMAL_COPY_PLUGIN, {"-i", file("in.ppm"), "-o", file("out.exr")});
    ASSERT_EQ(r.code, 0) << r.err;
    expect_same(read_exr(file("out.exr")), pnm_values(codes), 1e-7, "the OpenEXR copy");
}

// kv-render writes 8-bit samples (maxval 255) whatever the extension: grey as P5, colour as P6, rounded
// to the nearest code and clipped to 0 .. 255; alpha is left out, the colour premultiplied as the Source
// holds it. A Source of plain samples gives plain ones (P2, P3). The image library's writer writes no
// PFM file.
TEST_F(Kv_Render_Pnm, WritesEightBitSamplesForEveryExtension)
{
    struct Case {
        const char* what;
        std::vector<std::string> channels;
        Exr_Sample sample;
        const char* target;
        std::vector<std::string> more;
        char kind;
    };
    for (const Case& c : std::vector<Case>{
             {"grey into .pgm", {"Y"}, Exr_Sample::half, "out.pgm", {}, '5'},
             {"colour into .ppm", {"R", "G", "B"}, Exr_Sample::half, "out.ppm", {}, '6'},
             {"colour and alpha into .ppm", {"R", "G", "B", "A"}, Exr_Sample::half, "out.ppm", {}, '6'},
             {"colour asked as uint16 into .ppm",
              {"R", "G", "B"},
              Exr_Sample::float32,
              "out.ppm",
              {"-d", "uint16"},
              '6'},
             {"grey into .ppm", {"Y"}, Exr_Sample::float32, "out.ppm", {}, '5'},
             {"grey into .pbm", {"Y"}, Exr_Sample::float32, "out.pbm", {}, '5'},
             {"colour into .pnm", {"R", "G", "B"}, Exr_Sample::float32, "out.pnm", {}, '6'},
         }) {
        SCOPED_TRACE(c.what);
        const Known_Image source = known_pattern(13, 7, c.channels, 0);
        write_exr(file("source.exr"), source, c.sample);
        std::vector<std::string> args{"-i", file("source.exr"), "-o", file(c.target)};
        args.insert(args.end(), c.more.begin(), c.more.end());
        const Command_Result r = run(KV_MINIMAL_COPY_PLUGIN, args);
        ASSERT_EQ(r.code, 0) << r.err;
        const Decoded_Pnm out = decode_pnm(bytes_of_file(file(c.target)));
        ASSERT_TRUE(out.error.empty()) << out.error;
        EXPECT_EQ(out.codes.kind, c.kind);
        EXPECT_EQ(out.codes.maxval, 255u);
        ASSERT_EQ(out.codes.width, 13);
        ASSERT_EQ(out.codes.height, 7);
        const int colour = std::min(source.count(), 3);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x)
                for (int ch = 0; ch < colour; ++ch) {
                    const size_t at =
                        (static_cast<size_t>(y) * 13 + static_cast<size_t>(x)) * static_cast<size_t>(colour) +
                        static_cast<size_t>(ch);
                    ASSERT_EQ(out.codes.codes[at], code_of(source.at(x, y, ch), 8))
                        << "pixel " << x << "," << y << " channel " << ch << " of " << source.at(x, y, ch);
                }
    }
    write_bytes(file("old.pfm"), "old");
    const Command_Result r = run(KV_MINIMAL_COPY_PLUGIN, {"-i", file("source.exr"), "-o", file("old.pfm")});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(".pfm"), std::string::npos) << r.err;
    EXPECT_EQ(bytes_of_file(file("old.pfm")), "old");
}

TEST_F(Kv_Render_Pnm, PlainSamplesArePlainInTheOutput)
{
    for (const auto& [kind, maxval] : {std::pair{'2', 255u}, std::pair{'3', 65535u}}) {
        const Pnm_Codes codes = pnm_pattern(kind, 13, 7, maxval);
        write_bytes(file("in.pnm"), pnm_file(codes));
        const Command_Result r = run(KV_MINIMAL_COPY_PLUGIN, {"-i", file("in.pnm"), "-o", file("out.pnm")});
        ASSERT_EQ(r.code, 0) << r.err;
        const Decoded_Pnm out = decode_pnm(bytes_of_file(file("out.pnm")));
        ASSERT_TRUE(out.error.empty()) << out.error;
        EXPECT_EQ(out.codes.kind, kind);
        EXPECT_EQ(out.codes.maxval, 255u);
        ASSERT_EQ(out.codes.codes.size(), codes.codes.size());
        for (size_t i = 0; i < codes.codes.size(); ++i)
            ASSERT_EQ(out.codes.codes[i], code_of(double(codes.codes[i]) / maxval, 8)) << "sample " << i;
    }
}

} // namespace
} // namespace kv::test
