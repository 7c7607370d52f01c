// kv-render reading BMP files made byte by byte (bmp_bytes.h), each layout's values known from how the
// file was made: palettes of 1, 4 and 8 bits (short ones, run-length encoded ones), 16-bit 5-5-5 and
// 5-6-5, 24-bit, 32-bit with alpha straight (in the fourth byte, or by an alpha mask), rows top-down, the
// OS/2 1.x header, odd widths; the layouts the image library's reader gets wrong refused by name; copies
// cut short refused; and kv-render's BMP output decoded by hand against its Source.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bmp_bytes.h"
#include "exr_files.h"
#include "hand_made_test.h"
#include "known_image.h"
#include "test_file_bytes.h"

namespace {

using namespace kv::test;

using Kv_Render_Bmp = Hand_Made_File_Test;

// Indices that differ from pixel to pixel, each row ending in a run and one other index (a run-length
// coder's hardest end), below `colours`.
Known_Image indices(int width, int height, int colours)
{
    Known_Image k(width, height, {"I"});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int index = x >= width - 5 ? (x == width - 1 ? 1 : 2) : (x * 7 + y * 3 + x * y) % colours;
            k.at(x, y, 0) = (index % colours) / 255.0;
        }
    return k;
}

Bmp_Palette palette_of(int colours)
{
    Bmp_Palette p;
    for (int i = 0; i < colours; ++i)
        p.push_back({(i * 37 + 5) % 256, (i * 91 + 100) % 256, (255 + 256 * 13 - i * 13) % 256});
    return p;
}

// The colours of `index` through `palette`.
Known_Image coloured(const Known_Image& index, const Bmp_Palette& palette)
{
    Known_Image k(index.width, index.height, {"R", "G", "B"});
    for (int y = 0; y < k.height; ++y)
        for (int x = 0; x < k.width; ++x)
            for (int c = 0; c < 3; ++c)
                k.at(x, y, c) = palette[code_of(index.at(x, y, 0), 8)][static_cast<size_t>(c)] / 255.0;
    return k;
}

TEST_F(Kv_Render_Bmp, PalettesReadAsTheirColours)
{
    const struct {
        Bmp_Layout layout;
        int colours; // in the palette, fewer than the bits allow
    } cases[] = {
        {{.bits = 1}, 2},
        {{.bits = 4}, 11},
        {{.bits = 8}, 200},
        {{.header = 12, .bits = 8}, 256}, // OS/2 1.x: 3-byte colours, a full palette
        {{.header = 12, .bits = 4}, 16},
        {{.bits = 8, .top_down = true}, 40},
        {{.bits = 8, .compression = 1}, 200},
        {{.bits = 4, .compression = 2}, 16},
    };
    for (const auto& c : cases)
        for (int width : {13, 6, 1}) {
            const Known_Image index = indices(width, 7, c.colours);
            const Bmp_Palette palette = palette_of(c.colours);
            const std::string what =
                std::to_string(c.layout.bits) + "-bit palette of " + std::to_string(c.colours) + ", header " +
                std::to_string(c.layout.header) + ", compression " + std::to_string(c.layout.compression) +
                ", " + std::to_string(width) + " wide";
            expect_read(save("palette.bmp", bmp_bytes(c.layout, index, palette)),
                        as_rendered(coloured(index, palette), false), 1e-7, what);
        }
}

TEST_F(Kv_Render_Bmp, PixelsOfColourReadAsStored)
{
    using Masks = std::array<std::uint32_t, 4>;
    const Masks f565 = {0xf800, 0x7e0, 0x1f}, v3 = {0xff0000, 0xff00, 0xff},
                v4 = {0xff0000, 0xff00, 0xff, 0xff000000};
    const struct {
        Bmp_Layout layout;
        std::vector<std::string> channels;
        int bits;         // of the fields
        bool straight;    // alpha
        double tolerance; // 5 and 6 bits are widened to 8 by repeating their top bits
    } cases[] = {
        {{.bits = 24}, {"R", "G", "B"}, 8, false, 1e-7},
        {{.bits = 24, .top_down = true}, {"R", "G", "B"}, 8, false, 1e-7},
        {{.header = 12, .bits = 24}, {"R", "G", "B"}, 8, false, 1e-7},
        {{.header = 52, .bits = 24}, {"R", "G", "B"}, 8, false, 1e-7},
        {{.bits = 16}, {"R", "G", "B"}, 5, false, 1 / 255.0},
        {{.bits = 16, .top_down = true, .masks = {0x7c00, 0x3e0, 0x1f}},
         {"R", "G", "B"},
         5,
         false,
         1 / 255.0},
        {{.bits = 16, .compression = 3, .masks = f565}, {"R", "G", "B"}, 5, false, 1 / 255.0},
        // The fourth byte of 32 bits: straight alpha as many writers use it (the library's own), 255
        // opaque, or said by an alpha mask.
        {{.bits = 32}, {"R", "G", "B", "A"}, 8, true, 1e-6},
        {{.bits = 32, .top_down = true}, {"R", "G", "B", "A"}, 8, true, 1e-6},
        {{.bits = 32, .fourth_byte = 255}, {"R", "G", "B"}, 8, false, 1e-7},
        {{.bits = 32, .compression = 3, .masks = v3}, {"R", "G", "B", "A"}, 8, true, 1e-6},
        {{.header = 56, .bits = 32, .compression = 3, .masks = v4}, {"R", "G", "B", "A"}, 8, true, 1e-6},
        {{.header = 108, .bits = 32, .compression = 3, .masks = v4}, {"R", "G", "B", "A"}, 8, true, 1e-6},
        {{.header = 124, .bits = 32, .compression = 3, .masks = v4}, {"R", "G", "B", "A"}, 8, true, 1e-6},
    };
    for (const auto& c : cases)
        for (int width : {13, 6}) {
            Known_Image stored = known_pattern(width, 7, c.channels, 8);
            if (c.bits < 8) // the green of 5-6-5 has 6 bits
                for (int y = 0; y < 7; ++y)
                    for (int x = 0; x < width; ++x)
                        for (int ch = 0; ch < 3; ++ch) {
                            const int bits = ch == 1 && c.layout.masks == f565 ? 6 : 5;
                            stored.at(x, y, ch) = code_of(stored.at(x, y, ch), bits) / largest_code(bits);
                        }
            const std::string what =
                std::to_string(c.layout.bits) + "-bit, header " + std::to_string(c.layout.header) +
                ", compression " + std::to_string(c.layout.compression) +
                (c.layout.top_down ? ", top-down" : "") + ", " + std::to_string(width) + " wide";
            expect_read(save("colour.bmp", bmp_bytes(c.layout, stored)), as_rendered(stored, c.straight),
                        c.tolerance, what);
        }
}

// Each refused before the library's reader opens it, naming why.
TEST_F(Kv_Render_Bmp, LayoutsTheLibraryGetsWrongAreRefusedByName)
{
    const Known_Image rgb = known_pattern(13, 7, {"R", "G", "B"}, 8),
                      rgba = known_pattern(13, 7, {"R", "G", "B", "A"}, 8);
    const Known_Image index = indices(13, 7, 4);
    const Bmp_Palette palette = palette_of(4);
    std::string ends_last_row = bmp_bytes({.bits = 8, .compression = 1}, index, palette);
    ends_last_row.insert(ends_last_row.size() - 2, std::string(2, '\0')); // an end of row before the end
    std::string jumps = bmp_bytes({.bits = 8, .compression = 1}, index, palette);
    jumps.replace(jumps.size() - 2, 2, std::string("\0\2\1\0\0\1", 6)); // a jump, then the end
    const struct {
        const char* what;
        std::string bytes;
        const char* said;
    } cases[] = {
        {"32-bit, fourth bytes all 0", bmp_bytes({.bits = 32, .fourth_byte = 0}, rgb), "fourth byte unused"},
        {"16-bit 1-5-5-5",
         bmp_bytes({.header = 56, .bits = 16, .compression = 3, .masks = {0x7c00, 0x3e0, 0x1f, 0x8000}},
                   rgba),
         "16-bit pixels hold alpha"},
        {"32-bit R, G, B, A masks",
         bmp_bytes(
             {.header = 108, .bits = 32, .compression = 3, .masks = {0xff, 0xff00, 0xff0000, 0xff000000}},
             rgba),
         "channel masks (0xff, 0xff00, 0xff0000, 0xff000000)"},
        {"OS/2 2.x", bmp_bytes({.header = 64}, rgb), "OS/2 2.x"},
        {"JPEG inside", bmp_bytes({.compression = 4}, rgb), "holding a JPEG image"},
        {"run-length, last row ended", ends_last_row, "end of its last row before the end of the image"},
        {"run-length, a jump", jumps, "leaves pixels out"},
        {"run-length, top-down", bmp_bytes({.bits = 8, .compression = 1, .top_down = true}, index, palette),
         "run top-down"},
    };
    for (const auto& c : cases) {
        const std::string error = read_refusal(save("refused.bmp", c.bytes));
        EXPECT_NE(error.find(c.said), std::string::npos) << c.what << ": " << error;
    }
}

TEST_F(Kv_Render_Bmp, CutCopiesAreRefused)
{
    const Known_Image index = indices(13, 7, 16);
    const Bmp_Palette palette = palette_of(16);
    expect_cut_copies_refused(save("rgb.bmp", bmp_bytes({}, known_pattern(13, 7, {"R", "G", "B"}, 8))),
                              {0.2, 0.6}, "24-bit");
    expect_cut_copies_refused(save("rle8.bmp", bmp_bytes({.bits = 8, .compression = 1}, index, palette)),
                              {0.5, 0.9}, "RLE8");
    expect_cut_copies_refused(save("rle4.bmp", bmp_bytes({.bits = 4, .compression = 2}, index, palette)),
                              {0.5, 0.9}, "RLE4");
}

// A run from a BMP of straight alpha into OpenEXR (OpenEXR's own reading of it): premultiplied colour.
TEST_F(Kv_Render_Bmp, RenderIntoOpenExrPremultipliesStraightAlpha)
{
    const Known_Image stored = known_pattern(61, 5, {"R", "G", "B", "A"}, 8);
    const std::string in =
        save("in.bmp",
             bmp_bytes(
                 {.header = 124, .bits = 32, .compression = 3, .masks = {0xff0000, 0xff00, 0xff, 0xff000000}},
                 stored));
    const Command_Result r = run(KV_MINIMAL_COPY_PLUGIN, {"-i", in, "-o", file("out.exr"), "-d", "float"});
    ASSERT_EQ(r.code, 0) << r.err;
    expect_same(read_exr(file("out.exr")), as_rendered(stored, true), 1e-6, "BMP into OpenEXR");
}

// What kv-render writes into BMP, decoded by hand: grey as 8-bit palette indices, colour as 24 bits,
// alpha straight in the fourth byte of 32 bits; every value as its 8-bit code.
TEST_F(Kv_Render_Bmp, WrittenFilesHoldTheSourcesCodes)
{
    const struct {
        std::vector<std::string> channels;
        int bits; // the written pixels'
    } cases[] = {{{"Y"}, 8}, {{"R", "G", "B"}, 24}, {{"R", "G", "B", "A"}, 32}, {{"Y", "A"}, 32}};
    for (const auto& c : cases)
        for (const Exr_Sample sample : {Exr_Sample::float32, Exr_Sample::half})
            for (int width : {13}) { // rows padded by 1, 3 and 0 bytes
                // Codes over 255 (alpha never 0, so that straight colour is known), premultiplied.
                Known_Image straight = known_pattern(width, 7, c.channels, 8);
                const int alpha = straight.alpha();
                Known_Image source = straight;
                for (int y = 0; y < 7; ++y)
                    for (int x = 0; x < width; ++x) {
                        if (alpha >= 0 && straight.at(x, y, alpha) == 0) straight.at(x, y, alpha) = 1;
                        for (int ch = 0; ch < straight.count(); ++ch)
                            source.at(x, y, ch) =
                                ch == alpha
                                    ? straight.at(x, y, ch)
                                    : straight.at(x, y, ch) * (alpha >= 0 ? straight.at(x, y, alpha) : 1);
                    }
                if (sample == Exr_Sample::half) // values half holds: then straight as the file's codes
                    for (double& v : source.values)
                        v = std::round(v * 64) / 64;
                write_exr(file("source.exr"), source, sample);
                const Command_Result r =
                    run(KV_MINIMAL_COPY_PLUGIN, {"-i", file("source.exr"), "-o", file("out.bmp")});
                const std::string what = std::to_string(c.channels.size()) + " channels, " +
                                         (sample == Exr_Sample::half ? "half" : "float") + ", " +
                                         std::to_string(width) + " wide";
                ASSERT_EQ(r.code, 0) << what << ": " << r.err;
                const Known_Image written = decode_bmp(bytes_of_file(file("out.bmp")));
                ASSERT_EQ(written.width, width) << what;
                EXPECT_EQ(written.count(), c.bits == 32 ? 4 : 3) << what;
                // Colour divided by alpha as the file holds it (so that reading it gives the render back).
                Known_Image expected = as_rendered(source, false);
                for (int y = 0; y < 7; ++y)
                    for (int x = 0; x < width; ++x) {
                        const float a = static_cast<float>(code_of(expected.at(x, y, 3), 8) / 255.0);
                        for (int ch = 0; ch < 4; ++ch)
                            expected.at(x, y, ch) =
                                code_of(ch < 3 ? static_cast<float>(expected.at(x, y, ch)) / a : a, 8) /
                                255.0;
                    }
                if (written.count() == 3) expected = channels_of(expected, 0, 3);
                expect_same(written, expected, 1e-9, what);
            }
}

} // namespace
