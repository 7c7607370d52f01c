// kv-render reading PSD and PSB files made byte by byte (psd_bytes.h): the merged image of every colour
// mode, depth and compression the image library's reader reads right, with its values known from how the
// file was made; a document with transparency, whose merged colour the format keeps matted on white,
// read as premultiplied colour; the modes and layouts the reader gets wrong refused by name; copies cut
// short refused.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "exr_files.h"
#include "hand_made_test.h"
#include "known_image.h"
#include "psd_bytes.h"
#include "test_file_bytes.h"

namespace {

using namespace kv::test;

using Kv_Render_Psd = Hand_Made_File_Test;

// The picture of a document with transparency, as kv-render must render it: the merged image's colour
// with the white it was matted on taken off (premultiplied colour), in the file's own codes.
Known_Image unmatted(const Known_Image& stored)
{
    Known_Image r = as_rendered(stored, false);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            for (int c = 0; c < 3; ++c)
                r.at(x, y, c) -= 1 - r.at(x, y, 3);
    return r;
}

// Values as a 32-bit file stores them.
Known_Image as_float(Known_Image image)
{
    for (double& v : image.values)
        v = static_cast<float>(v);
    return image;
}

std::string bits_text(int bits)
{
    return bits == 32 ? "float" : std::to_string(bits) + "-bit";
}

TEST_F(Kv_Render_Psd, MergedImagesWithoutTransparencyReadAsStored)
{
    const struct {
        int mode;
        std::vector<std::string> channels; // the merged image's
        std::vector<int> bits;
    } layouts[] = {
        {1, {"Y"}, {8, 16, 32}},
        {3, {"R", "G", "B"}, {8, 16, 32}},
        // A further channel of a document without transparency is a saved selection, no alpha.
        {3, {"R", "G", "B", "S"}, {8, 16}},
        {1, {"Y", "S"}, {8}},
    };
    for (const auto& l : layouts)
        for (int bits : l.bits)
            for (const bool packbits : {false, true})
                for (const bool large : {false, true}) {
                    const Known_Image stored =
                        as_float(known_pattern(13, 7, l.channels, bits == 32 ? 0 : bits));
                    Psd_Layout layout{.mode = l.mode, .bits = bits, .packbits = packbits, .large = large};
                    const std::string what = std::string(large ? "PSB " : "PSD ") + bits_text(bits) + " " +
                                             std::to_string(l.channels.size()) + " channels" +
                                             (packbits ? " PackBits" : " raw");
                    const Known_Image colour =
                        l.channels.back() == "S" ? channels_of(stored, 0, stored.count() - 1) : stored;
                    expect_read(save("file.psd", psd_bytes(layout, stored)), as_rendered(colour, false), 1e-7,
                                what);
                }
}

// The merged image of a document with transparency holds its colour over white (the fault a user
// found: kv-render took the straight colour the library's reader then gives for premultiplied).
TEST_F(Kv_Render_Psd, TransparentDocumentsReadPremultipliedWithTheirWhiteTakenOff)
{
    for (int bits : {8, 16, 32})
        for (const bool packbits : {false, true})
            for (const bool large : {false, true})
                for (const bool spot : {false, true}) {
                    if (spot && bits != 8) continue; // a selection after alpha, once
                    const Known_Image straight =
                        as_float(known_pattern(13, 7, {"R", "G", "B", "A"}, bits == 32 ? 0 : bits));
                    Known_Image merged = matted_on_white(straight, bits == 32 ? 0 : bits);
                    if (bits == 32) merged = as_float(merged);
                    if (spot) { // a saved selection after the transparency
                        Known_Image with(merged.width, merged.height, {"R", "G", "B", "A", "S"});
                        for (int y = 0; y < merged.height; ++y)
                            for (int x = 0; x < merged.width; ++x)
                                for (int c = 0; c < 5; ++c)
                                    with.at(x, y, c) = c < 4 ? merged.at(x, y, c) : (x % 3) / 2.0;
                        merged = with;
                    }
                    Psd_Layout layout{
                        .bits = bits, .packbits = packbits, .large = large, .transparency = true};
                    const std::string what = std::string(large ? "PSB " : "PSD ") + bits_text(bits) +
                                             (packbits ? " PackBits" : " raw") +
                                             (spot ? " with a selection" : "");
                    const Known_Image four = channels_of(merged, 0, 4);
                    const std::string path = save("file.psd", psd_bytes(layout, merged, &straight));
                    // The white taken off the file's own codes is exact; the straight colour it came
                    // from, multiplied by alpha, lies within half a code of it.
                    expect_read(path, unmatted(four), bits == 32 ? 1e-6 : 1e-7, what);
                    expect_read(path, as_rendered(straight, true),
                                bits == 32 ? 1e-6 : 0.5 / largest_code(bits) + 1e-7,
                                what + " against its straight colour");
                    // Its layer stores straight colour, which the reader says.
                    expect_read(path, as_rendered(straight, true), 1e-6, what + ", its layer", "1");
                }
}

// A merged image whose colour lies below the white it should be matted on (straight colour written as
// it is) would come out of the reader's integers wrapped round into other colour: refused.
TEST_F(Kv_Render_Psd, TransparentDocumentsWhoseColourIsNotOnWhiteAreRefused)
{
    for (int bits : {8, 16}) {
        const Known_Image straight = known_pattern(13, 7, {"R", "G", "B", "A"}, bits);
        const std::string path =
            save("straight.psd", psd_bytes({.bits = bits, .transparency = true}, straight, &straight));
        const std::string error = read_refusal(path);
        EXPECT_NE(error.find("lies below the white"), std::string::npos) << bits << ": " << error;
    }
}

TEST_F(Kv_Render_Psd, BitmapAndIndexedImagesReadAsTheirColours)
{
    // A bitmap's 1 bits are black, its rows padded to whole bytes: odd widths.
    for (int width : {1, 9, 13, 17}) {
        Known_Image bits(width, 3, {"Y"});
        for (int y = 0; y < bits.height; ++y)
            for (int x = 0; x < width; ++x)
                bits.at(x, y, 0) = (x * 7 + y * 3) % 5 < 2 ? 1 : 0;
        for (const bool packbits : {false, true})
            expect_read(save("bitmap.psd", psd_bytes({.mode = 0, .bits = 1, .packbits = packbits}, bits)),
                        as_rendered(bits, false), 0, "bitmap " + std::to_string(width) + " wide");
    }
    // An indexed image with a transparent colour: the palette holds 256 reds, then greens, then blues.
    std::string palette;
    for (int channel = 0; channel < 3; ++channel)
        for (int i = 0; i < 256; ++i)
            palette += static_cast<char>((i * (channel * 2 + 3) + channel * 50) % 256);
    Known_Image indices(13, 7, {"I"}), colours(13, 7, {"R", "G", "B", "A"});
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x) {
            const int index = (x * 19 + y * 41) % 256;
            indices.at(x, y, 0) = index / 255.0;
            for (int c = 0; c < 3; ++c)
                colours.at(x, y, c) =
                    index == 60
                        ? 0
                        : static_cast<unsigned char>(palette[static_cast<size_t>(c * 256 + index)]) / 255.0;
            colours.at(x, y, 3) = index == 60 ? 0 : 1;
        }
    expect_read(
        save("indexed.psd", psd_bytes({.mode = 2, .mode_data = palette, .transparent_index = 60}, indices)),
        colours, 1e-7, "indexed with a transparent colour");
}

// Each refused before the library's reader opens it, naming why.
TEST_F(Kv_Render_Psd, LayoutsTheLibraryGetsWrongAreRefusedByName)
{
    const Known_Image four = known_pattern(13, 7, {"R", "G", "B", "A"}, 8);
    const Known_Image grey_alpha = matted_on_white(known_pattern(13, 7, {"Y", "A"}, 8), 8);
    const Known_Image rgba = known_pattern(13, 7, {"R", "G", "B", "A"}, 8);
    const Known_Image one = known_pattern(13, 7, {"I"}, 8);
    const Known_Image rgba16 = matted_on_white(known_pattern(13, 7, {"R", "G", "B", "A"}, 16), 16);
    const Known_Image rgba32 = matted_on_white(known_pattern(13, 7, {"R", "G", "B", "A"}, 0), 0);
    const std::string duotone_data(32, '\0'), palette(768, '\7');
    const struct {
        const char* what;
        Psd_Layout layout;
        const Known_Image& merged;
        const char* said;
    } cases[] = {
        {"CMYK", {.mode = 4}, four, "CMYK PSD"},
        {"multichannel", {.mode = 7}, four, "multichannel PSD"},
        {"duotone", {.mode = 8, .mode_data = duotone_data}, one, "duotone PSD"},
        {"Lab", {.mode = 9}, known_pattern(13, 7, {"L", "a", "b"}, 8), "Lab PSD"},
        {"indexed without a transparent colour",
         {.mode = 2, .mode_data = palette},
         one,
         "indexed-colour PSD without a transparent colour"},
        {"grey with transparency",
         {.mode = 1, .transparency = true},
         grey_alpha,
         "grey PSD with transparency"},
        {"ZIP", {.compression = 2}, known_pattern(13, 7, {"R", "G", "B"}, 8), "compressed by ZIP"},
        {"1-bit RGB",
         {.bits = 1},
         known_pattern(13, 7, {"R", "G", "B"}, 8),
         "colour mode 3 with 1-bit samples"},
        {"8-bit bitmap", {.mode = 0}, one, "colour mode 0 with 8-bit samples"},
        {"16-bit layers in their block",
         {.bits = 16, .transparency = true, .layer_block = true},
         rgba16,
         "block of 16-bit layers"},
        {"32-bit layers in their block, PSB",
         {.bits = 32, .large = true, .transparency = true, .layer_block = true},
         rgba32,
         "block of 32-bit layers"},
    };
    for (const auto& c : cases) {
        const std::string path = save("refused.psd", psd_bytes(c.layout, c.merged, &rgba));
        const std::string error = read_refusal(path);
        EXPECT_NE(error.find(c.said), std::string::npos) << c.what << ": " << error;
    }
}

TEST_F(Kv_Render_Psd, CutCopiesAreRefused)
{
    const Known_Image straight = known_pattern(13, 7, {"R", "G", "B", "A"}, 16);
    const Known_Image merged = matted_on_white(straight, 16);
    Known_Image with_spot(13, 7, {"R", "G", "B", "A", "S"});
    for (size_t i = 0; i < with_spot.values.size(); ++i)
        with_spot.values[i] = merged.values[i / 5 * 4 + std::min<size_t>(i % 5, 3)];
    for (const Psd_Layout& layout :
         {Psd_Layout{.bits = 16, .transparency = true},
          Psd_Layout{.bits = 16, .packbits = true, .transparency = true},
          Psd_Layout{.bits = 16, .packbits = true, .large = true, .transparency = true}}) {
        const std::string what =
            std::string(layout.large ? "PSB" : "PSD") + (layout.packbits ? " PackBits" : " raw");
        // The selection comes last: a copy cut within it leaves every channel read whole, but is damaged.
        expect_cut_copies_refused(save("whole.psd", psd_bytes(layout, with_spot, &straight)), {0.1, 0.5, 0.9},
                                  what);
    }
}

// A run from a PSD with transparency into OpenEXR (OpenEXR's own reading of it): premultiplied colour.
TEST_F(Kv_Render_Psd, RenderIntoOpenExrKeepsPremultipliedColour)
{
    const Known_Image straight = known_pattern(61, 5, {"R", "G", "B", "A"}, 8);
    const Known_Image merged = matted_on_white(straight, 8);
    const std::string in =
        save("in.psd", psd_bytes({.packbits = true, .transparency = true}, merged, &straight));
    const Command_Result r = run(KV_MINIMAL_COPY_PLUGIN, {"-i", in, "-o", file("out.exr"), "-d", "float"});
    ASSERT_EQ(r.code, 0) << r.err;
    expect_same(read_exr(file("out.exr")), unmatted(merged), 1e-7, "PSD into OpenEXR");
}

} // namespace
