// kv-render reading SGI files made byte by byte (sgi_bytes.h), their values known from how each was
// made: 8 and 16 bits a sample, as they are or run-length encoded, 1 to 4 channels (two are grey and
// alpha by the format's convention), dimensions 1, 2 and 3, odd widths; colour maps refused by name;
// run-length rows that do not fill their width, and copies cut short, refused before the library's
// reader sees them; and kv-render's SGI output decoded by hand against its Source.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "exr_files.h"
#include "hand_made_test.h"
#include "known_image.h"
#include "sgi_bytes.h"
#include "test_file_bytes.h"

namespace {

using namespace kv::test;

using Kv_Render_Sgi = Hand_Made_File_Test;

TEST_F(Kv_Render_Sgi, FilesReadAsStored)
{
    const std::vector<std::vector<std::string>> layouts = {
        {"Y"}, {"Y", "A"}, {"R", "G", "B"}, {"R", "G", "B", "A"}};
    for (const auto& channels : layouts)
        for (int bytes : {1, 2})
            for (const bool rle : {false, true})
                for (int width : {13, 1}) {
                    const Known_Image stored = known_pattern(width, 7, channels, 8 * bytes);
                    const std::string what = std::to_string(channels.size()) + " channels, " +
                                             std::to_string(8 * bytes) + " bits, " + (rle ? "RLE, " : "") +
                                             std::to_string(width) + " wide";
                    // Alpha, grey's included, is premultiplied, as the image library takes it.
                    expect_read(save("file.sgi", sgi_bytes({.rle = rle, .bytes = bytes}, stored)),
                                as_rendered(stored, false), 1e-7, what);
                }
    // Dimension 1 is one row; a grey image may say dimension 3.
    const Known_Image row = known_pattern(13, 1, {"Y"}, 8), grey = known_pattern(13, 7, {"Y"}, 16);
    for (const bool rle : {false, true}) {
        expect_read(save("row.sgi", sgi_bytes({.rle = rle, .dimension = 1}, row)), as_rendered(row, false),
                    1e-7, "dimension 1");
        expect_read(save("grey3.sgi", sgi_bytes({.rle = rle, .bytes = 2, .dimension = 3}, grey)),
                    as_rendered(grey, false), 1e-7, "grey in dimension 3");
    }
}

TEST_F(Kv_Render_Sgi, ColourMapsAndBrokenRowsAreRefused)
{
    const Known_Image grey = known_pattern(13, 7, {"Y"}, 8);
    std::string overrun = sgi_bytes({.rle = true}, grey), short_row = overrun;
    // The first row's first packet: a run of 100 (beyond its 13 samples), or of 2 and then the end.
    const size_t first = 512 + 8 * 7;
    overrun[first] = 100;
    short_row.replace(first, 3, std::string("\x02\x07\x00", 3));
    const struct {
        const char* what;
        std::string bytes;
        const char* said;
    } cases[] = {
        {"dithered", sgi_bytes({.colour_map = 1}, grey), "colour map type 1"},
        {"a colour map", sgi_bytes({.colour_map = 3}, grey), "colour map type 3"},
        // The library's reader aborts the process on this one.
        {"a row beyond its width", overrun, "runs beyond its width"},
        {"a row short of its width", short_row, "ends before its width"},
    };
    for (const auto& c : cases) {
        const std::string error = read_refusal(save("refused.sgi", c.bytes));
        EXPECT_NE(error.find(c.said), std::string::npos) << c.what << ": " << error;
    }
}

TEST_F(Kv_Render_Sgi, CutCopiesAreRefused)
{
    const Known_Image rgba = known_pattern(13, 7, {"R", "G", "B", "A"}, 16);
    expect_cut_copies_refused(save("raw.sgi", sgi_bytes({.bytes = 2}, rgba)), {0.3, 0.9}, "as they are");
    expect_cut_copies_refused(save("rle.sgi", sgi_bytes({.rle = true, .bytes = 2}, rgba)), {0.3, 0.9}, "RLE");
}

// A run from an SGI file of grey and alpha into OpenEXR (OpenEXR's own reading of it): Y and A.
TEST_F(Kv_Render_Sgi, RenderIntoOpenExrKeepsGreyAndAlpha)
{
    const Known_Image stored = known_pattern(61, 5, {"Y", "A"}, 16);
    const std::string in = save("in.sgi", sgi_bytes({.rle = true, .bytes = 2}, stored));
    const Command_Result r = run(KV_MINIMAL_COPY_PLUGIN, {"-i", in, "-o", file("out.exr"), "-d", "float"});
    ASSERT_EQ(r.code, 0) << r.err;
    expect_same(read_exr(file("out.exr")), stored, 1e-7, "SGI into OpenEXR");
}

// What kv-render writes into SGI, decoded by hand: samples as they are, 8 bits from an 8-bit Source and
// 16 from any other (the writer takes no other), grey and alpha as colour and alpha (R = G = B), colour
// premultiplied as the Source holds it.
TEST_F(Kv_Render_Sgi, WrittenFilesHoldTheSourcesCodes)
{
    const struct {
        std::vector<std::string> channels;
        std::vector<std::string> written;
    } layouts[] = {{{"Y"}, {"Y"}},
                   {{"R", "G", "B"}, {"R", "G", "B"}},
                   {{"R", "G", "B", "A"}, {"R", "G", "B", "A"}},
                   {{"Y", "A"}, {"R", "G", "B", "A"}}};
    const struct {
        Exr_Sample sample;
        const char* depth; // -d
        int bits;          // written
    } samples[] = {{Exr_Sample::half, nullptr, 16},
                   {Exr_Sample::float32, nullptr, 16},
                   {Exr_Sample::float32, "uint8", 8},
                   {Exr_Sample::half, "uint16", 16}};
    for (const auto& l : layouts)
        for (const auto& s : samples) {
            // Codes of the bits written, as half holds them: 16-bit codes in steps of 1/1024.
            Known_Image source = known_pattern(13, 7, l.channels, s.bits);
            if (s.sample == Exr_Sample::half)
                for (double& v : source.values)
                    v = std::round(v * 1024) / 1024;
            write_exr(file("source.exr"), source, s.sample);
            std::vector<std::string> args = {"-i", file("source.exr"), "-o", file("out.sgi")};
            if (s.depth) args.insert(args.end(), {"-d", s.depth});
            const Command_Result r = run(KV_MINIMAL_COPY_PLUGIN, args);
            const std::string what = std::to_string(l.channels.size()) + " channels, " +
                                     (s.sample == Exr_Sample::half ? "half" : "float") +
                                     (s.depth ? std::string(" -d ") + s.depth : std::string());
            ASSERT_EQ(r.code, 0) << what << ": " << r.err;
            const std::string bytes = bytes_of_file(file("out.sgi"));
            ASSERT_GE(bytes.size(), 4u) << what;
            EXPECT_EQ(static_cast<unsigned char>(bytes[3]) * 8, s.bits) << what;
            Known_Image expected(13, 7, l.written);
            const Known_Image rendered = as_rendered(source, false);
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 13; ++x)
                    for (int c = 0; c < expected.count(); ++c) {
                        const int from = l.written.size() == 1                 ? 0
                                         : c == expected.count() - 1 && c == 3 ? 3
                                                                               : c;
                        expected.at(x, y, c) =
                            code_of(rendered.at(x, y, from), s.bits) / largest_code(s.bits);
                    }
            // A half value lies between two 16-bit codes: at a near tie, float's rounding in the
            // conversion may take either.
            const bool between = s.sample == Exr_Sample::half && s.bits == 16;
            expect_same(decode_sgi(bytes), expected, between ? 1 / 65535.0 + 1e-9 : 1e-9, what);
        }
}

} // namespace
