// kv-render's reading and writing of Targa files, made and decoded byte by byte as the format lays
// them out (targa_bytes.h), never through the image library: every variant it reads gives the values
// the file was made with (its alpha straight or premultiplied as the file says), every one the
// library's reader gets wrong is refused by name before any reading, files are known as Targa by their
// header alone and no other file is taken for one, and every file it writes decodes to the Source's
// values.
#include <gtest/gtest.h>

#include "command_run.h"
#include "exr_files.h"
#include "known_image.h"
#include "targa_bytes.h"
#include "test_file_bytes.h"
#include "tiff_files.h"

#include "image_io.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace kv::test;

// A 1-bit alpha: transparent pixels among opaque ones.
void one_bit_alpha(Known_Image& k)
{
    const int a = k.alpha();
    for (int y = 0; y < k.height; ++y)
        for (int x = 0; x < k.width; ++x)
            k.at(x, y, a) = (x * 3 + y) % 5 < 2 ? 0 : 1;
}

// A true-colour or grey image of the known pattern: 8-bit grey (and alpha), 5-bit colour in 15 and
// 16-bit pixels (with a 1-bit alpha in 16), 8-bit colour in 24 and 32-bit ones (alpha in 32).
Targa_File picture(int type, int depth, int alpha_bits, int attributes = -1, int width = 13, int height = 7)
{
    Targa_File f;
    f.type = type;
    f.depth = depth;
    f.alpha_bits = alpha_bits;
    f.attributes = attributes;
    const bool grey = type == 3 || type == 11;
    std::vector<std::string> names =
        grey ? std::vector<std::string>{"Y"} : std::vector<std::string>{"R", "G", "B"};
    if (depth == 32 || depth == 16) names.push_back("A");
    f.image = known_pattern(width, height, names, depth == 15 || (depth == 16 && !grey) ? 5 : 8);
    if (depth == 16 && !grey) one_bit_alpha(f.image);
    return f;
}

// A colour-mapped image: a map of 21 entries of `map_bits` bits (alpha in 16 and 32), indices that
// differ from pixel to pixel, each row ending in a run.
Targa_File mapped(int type, int map_bits, int alpha_bits, int attributes = -1)
{
    Targa_File f;
    f.type = type;
    f.depth = 8;
    f.alpha_bits = alpha_bits;
    f.attributes = attributes;
    f.map_bits = map_bits;
    std::vector<std::string> names{"R", "G", "B"};
    if (map_bits == 16 || map_bits == 32) names.push_back("A");
    f.map = known_pattern(21, 1, names, map_bits <= 16 ? 5 : 8);
    if (map_bits == 16) one_bit_alpha(f.map);
    f.image = Known_Image(13, 7, {"Y"});
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x)
            f.indices.push_back(x >= 9 && x < 12 ? 20 : (x * 5 + y * 3) % 21);
    return f;
}

// Whether the file's pixels hold alpha: its extension area says so, else its header's alpha bits.
bool holds_alpha(const Targa_File& f)
{
    return f.attributes >= 0 ? f.attributes == 3 || f.attributes == 4 : f.alpha_bits > 0;
}

// The picture the file holds, alpha only where it holds alpha.
Known_Image held(const Targa_File& f)
{
    Known_Image k = f.image;
    if (f.type == 1 || f.type == 9) {
        k = Known_Image(f.image.width, f.image.height, f.map.channels);
        for (int y = 0; y < k.height; ++y)
            for (int x = 0; x < k.width; ++x)
                for (int c = 0; c < k.count(); ++c)
                    k.at(x, y, c) = f.map.at(f.indices[static_cast<size_t>(y * k.width + x)], 0, c);
    }
    return k.alpha() >= 0 && !holds_alpha(f) ? channels_of(k, 0, k.count() - 1) : k;
}

class Kv_Render_Targa : public Scratch_Folder_Test {};

TEST_F(Kv_Render_Targa, EveryVariantIsReadRightOrRefusedByName)
{
    struct Case {
        std::string what;
        Targa_File file;
        std::string refused; // words of the refusal; empty: read
    };
    const auto turned = [](Targa_File f, bool right_to_left, bool top_to_bottom) {
        f.right_to_left = right_to_left;
        f.top_to_bottom = top_to_bottom;
        return f;
    };
    Targa_File crossing = picture(10, 32, 8);
    crossing.runs_cross_rows = true;
    Targa_File named = picture(2, 24, 0);
    named.id = "an ID field of some length";
    Targa_File late_map = mapped(1, 24, 0);
    late_map.map_first = 2;
    Targa_File wide_indices = mapped(1, 24, 0);
    wide_indices.depth = 16;
    Targa_File beyond_map = mapped(9, 24, 0);
    beyond_map.indices[40] = 21;
    const std::string one_bit = "1-bit alpha (A1R5G5B5)", no_alpha = "takes their fourth byte as alpha",
                      map_alpha = "colour map's entries hold alpha";
    const std::vector<Case> cases = {
        {"grey", picture(3, 8, 0), ""},
        {"grey, run-length", picture(11, 8, 0), ""},
        {"grey and alpha", picture(3, 16, 8), "grey pixels hold alpha"},
        {"grey and data that is no alpha", picture(3, 16, 0, 0), ""},
        {"24-bit", picture(2, 24, 0), ""},
        {"24-bit, run-length", picture(10, 24, 0), ""},
        {"24-bit, top to bottom", turned(picture(2, 24, 0), false, true), ""},
        {"24-bit, right to left", turned(picture(2, 24, 0), true, false), ""},
        {"24-bit, run-length, right to left, top to bottom", turned(picture(10, 24, 0), true, true), ""},
        {"24-bit with an ID field", named, ""},
        {"15-bit", picture(2, 15, 0), ""},
        {"15-bit, run-length", picture(10, 15, 0), ""},
        {"16-bit, no alpha bits", picture(2, 16, 0), ""},
        {"16-bit, run-length, no alpha bits", picture(10, 16, 0), ""},
        {"16-bit, 1 alpha bit", picture(2, 16, 1), one_bit},
        {"16-bit, alpha straight", picture(2, 16, 1, 3), one_bit},
        {"16-bit, run-length, alpha premultiplied", picture(10, 16, 1, 4), one_bit},
        {"16-bit, no alpha (attribute type 0)", picture(2, 16, 1, 0), ""},
        {"16-bit, undefined data to ignore (1)", picture(2, 16, 1, 1), ""},
        {"16-bit, undefined data to keep (2)", picture(10, 16, 1, 2), ""},
        {"32-bit, 8 alpha bits", picture(2, 32, 8), ""},
        {"32-bit, run-length, 8 alpha bits", picture(10, 32, 8), ""},
        {"32-bit, runs across rows", crossing, ""},
        {"32-bit, top to bottom, right to left", turned(picture(10, 32, 8), true, true), ""},
        {"32-bit, alpha straight", picture(2, 32, 8, 3), ""},
        {"32-bit, alpha premultiplied", picture(10, 32, 8, 4), ""},
        {"32-bit, no alpha (attribute type 0)", picture(2, 32, 8, 0), no_alpha},
        {"32-bit, undefined data to ignore (1)", picture(2, 32, 8, 1), no_alpha},
        {"32-bit, undefined data to keep (2)", picture(10, 32, 8, 2), no_alpha},
        {"32-bit, 0 alpha bits", picture(2, 32, 0), "no alpha bits"},
        {"32-bit, 0 alpha bits, alpha straight", picture(2, 32, 0, 3), ""},
        {"mapped, 24-bit entries", mapped(1, 24, 0), ""},
        {"mapped, run-length, 24-bit entries", mapped(9, 24, 0), ""},
        {"mapped, 15-bit entries", mapped(1, 15, 0), ""},
        {"mapped, 16-bit entries, no alpha bits", mapped(9, 16, 0), ""},
        {"mapped, 16-bit entries, 1 alpha bit", mapped(1, 16, 1), map_alpha},
        {"mapped, 32-bit entries, no alpha bits", mapped(1, 32, 0), ""},
        {"mapped, 32-bit entries, 8 alpha bits", mapped(9, 32, 8), map_alpha},
        {"mapped, 32-bit entries, alpha straight", mapped(1, 32, 8, 3), map_alpha},
        {"mapped, 32-bit entries, alpha premultiplied", mapped(1, 32, 8, 4), map_alpha},
        {"mapped, 32-bit entries, no alpha (0)", mapped(1, 32, 8, 0), ""},
        {"mapped, the map starting at entry 2", late_map, "starts at entry 2"},
        {"mapped, 16-bit indices", wide_indices, "16-bit colour-map indices"},
        {"mapped, an index beyond the map", beyond_map, "beyond its map of 21 entries"},
    };
    for (const Case& c : cases) {
        write_bytes(file("in.tga"), targa_bytes(c.file));
        kv::render::Image_File_Info info;
        std::string error;
        const auto image =
            kv::render::read_image(kv::render::Image_Source{file("in.tga"), {}, false}, info, error);
        if (!c.refused.empty()) {
            EXPECT_FALSE(image) << c.what;
            EXPECT_NE(error.find(c.refused), std::string::npos) << c.what << ": " << error;
            continue;
        }
        ASSERT_TRUE(image) << c.what << ": " << error;
        EXPECT_EQ(info.format, "targa") << c.what;
        // The library widens 5-bit codes to 8 bits by repeating their top bits: within one 8-bit step.
        const bool five_bits = c.file.depth == 15 || c.file.depth == 16 || c.file.map_bits <= 16;
        const bool straight = c.file.attributes != 4;
        expect_read(file("in.tga"), as_rendered(held(c.file), straight), five_bits ? 1.0 / 255 : 1e-6,
                    c.what);
    }
}

TEST_F(Kv_Render_Targa, TheUsersSixteenBitFileOfStraightAlphaIsRefused)
{
    // 47x61 pixels, 1,466 of them transparent by their alpha bit, which came out opaque.
    Targa_File f = picture(2, 16, 1, 3, 47, 61);
    int transparent = 0;
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 47; ++x)
            if (transparent < 1466 && (x + y) % 2 == 0) {
                f.image.at(x, y, 3) = 0;
                ++transparent;
            } else {
                f.image.at(x, y, 3) = 1;
            }
    write_bytes(file("a1r5g5b5.tga"), targa_bytes(f));
    EXPECT_NE(read_refusal(file("a1r5g5b5.tga")).find("which the image library's Targa reader drops"),
              std::string::npos)
        << read_refusal(file("a1r5g5b5.tga"));
}

TEST_F(Kv_Render_Targa, CopiesCutShortAreRefused)
{
    for (const Targa_File& f :
         {picture(2, 24, 0), picture(10, 32, 8), picture(11, 8, 0), mapped(9, 24, 0), mapped(1, 32, 0)}) {
        write_bytes(file("whole.tga"), targa_bytes(f));
        expect_cut_copies_refused(
            file("whole.tga"), {0.1, 0.5, 0.95},
            "type " + std::to_string(f.type) + ", " + std::to_string(f.depth) + " bits");
    }
    // A file with a footer, cut within its pixels.
    write_bytes(file("footed.tga"), targa_bytes(picture(10, 32, 8, 3)).substr(0, 200));
    EXPECT_FALSE(read_refusal(file("footed.tga")).empty());
}

TEST_F(Kv_Render_Targa, OtherFilesAreNotTakenForTarga)
{
    const std::string no_format = "no image of a format kv-render reads";
    const std::vector<std::pair<std::string, std::string>> others = {
        {"text", "Some words of a letter, long enough to fill a header and more.\n"},
        {"zeros", std::string(600, '\0')},
        {"zip", std::string("PK\3\4\24\0\0\0\10\0", 10) + std::string(100, 'z')},
        {"pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type /Catalog >>\nendobj\n"},
        {"wave", std::string("RIFF\x24\x08\0\0WAVEfmt \x10\0\0\0\1\0\1\0", 24) + std::string(64, '\1')},
        {"sound", std::string("ID3\4\0\0\0\0\0\x21", 10) + std::string(80, '\x55')},
    };
    for (const auto& [name, bytes] : others) {
        write_bytes(file(name), bytes);
        EXPECT_NE(read_refusal(file(name)).find(no_format), std::string::npos)
            << name << ": " << read_refusal(file(name));
    }
}

TEST_F(Kv_Render_Targa, AColourMappedFileKeepsItsColoursWhenWrittenElsewhere)
{
    // The library says a colour-mapped file holds 2-bit samples (its 8-bit index shared among three
    // channels): a TIFF was written with 2 bits a sample, its colours lost.
    const Targa_File f = mapped(1, 24, 0);
    write_bytes(file("mapped.tga"), targa_bytes(f));
    const Command_Result r = run(KV_MINIMAL_COPY_PLUGIN, {"-i", file("mapped.tga"), "-o", file("out.tif")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.find("2-bit"), std::string::npos) << r.out;
    const Tiff_Contents out = read_tiff(file("out.tif"));
    EXPECT_EQ(out.bits, 8);
    expect_same(out.image, held(f), 1e-9, "mapped copy");
}

// `source`'s values as 8-bit codes of straight colour hold them (divided by the alpha the file holds,
// 0 where that is 0; clipped to 0 .. 1), in the channels the file decodes to: grey as Y or as
// R = G = B, alpha 1 where the Source has none.
Known_Image stored_straight(const Known_Image& source, const std::vector<std::string>& channels)
{
    Known_Image k(source.width, source.height, channels);
    const int alpha = source.alpha();
    for (int c = 0; c < k.count(); ++c) {
        const std::string& name = channels[static_cast<size_t>(c)];
        const auto at = std::find(source.channels.begin(), source.channels.end(), name);
        const int from = at != source.channels.end() ? int(at - source.channels.begin())
                         : name == "A"               ? -1
                                                     : 0;
        for (int y = 0; y < k.height; ++y)
            for (int x = 0; x < k.width; ++x) {
                const double a = alpha >= 0 ? code_of(source.at(x, y, alpha), 8) / 255.0 : 1;
                const double v = from < 0 ? 1 : source.at(x, y, from);
                k.at(x, y, c) = code_of(name == "A" ? v : a > 0 ? v / a : 0, 8) / 255.0;
            }
    }
    return k;
}

TEST_F(Kv_Render_Targa, WrittenFilesDecodeToTheSourcesValues)
{
    for (const std::vector<std::string>& channels :
         std::vector<std::vector<std::string>>{{"Y"}, {"Y", "A"}, {"R", "G", "B"}, {"R", "G", "B", "A"}}) {
        const Known_Image source = known_pattern(61, 5, channels, 0);
        write_exr(file("source.exr"), source, Exr_Sample::half);
        std::filesystem::remove(file("out.tga"));
        const Command_Result r =
            run(KV_MINIMAL_COPY_PLUGIN, {"-i", file("source.exr"), "-o", file("out.tga")});
        const std::string what = std::to_string(channels.size()) + " channels";
        ASSERT_EQ(r.code, 0) << what << ": " << r.err;
        Targa_File f;
        Known_Image decoded;
        std::string error;
        ASSERT_TRUE(decode_targa(bytes_of_file(file("out.tga")), f, decoded, error)) << what << ": " << error;
        EXPECT_EQ(f.type, channels.size() == 1 ? 3 : 2) << what;
        EXPECT_EQ(f.alpha_bits, decoded.alpha() >= 0 ? 8 : 0) << what;
        if (decoded.alpha() >= 0) {
            EXPECT_EQ(f.attributes, 3) << what << ": straight alpha";
        }
        // Straight colour is computed in float: within one 8-bit step of the division in double.
        expect_same(decoded, stored_straight(source, decoded.channels), 1.0 / 255 + 1e-9, what);
    }
}

TEST_F(Kv_Render_Targa, RunLengthEncodedSourcesAreWrittenSoRowByRow)
{
    for (Targa_File source :
         {picture(10, 32, 8, 3, 61, 5), picture(10, 24, 0, -1, 61, 5), picture(11, 8, 0, -1, 61, 5)}) {
        // Colour under alpha 0 has no straight value once premultiplied: the file's is 0.
        if (const int a = source.image.alpha(); a >= 0)
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 61; ++x)
                    if (source.image.at(x, y, a) == 0)
                        for (int c = 0; c < 3; ++c)
                            source.image.at(x, y, c) = 0;
        write_bytes(file("source.tga"), targa_bytes(source));
        std::filesystem::remove(file("out.tga"));
        const Command_Result r =
            run(KV_MINIMAL_COPY_PLUGIN, {"-i", file("source.tga"), "-o", file("out.tga")});
        const std::string what = std::to_string(source.depth) + " bits";
        ASSERT_EQ(r.code, 0) << what << ": " << r.err;
        Targa_File f;
        Known_Image decoded;
        std::string error;
        ASSERT_TRUE(decode_targa(bytes_of_file(file("out.tga")), f, decoded, error)) << what << ": " << error;
        EXPECT_EQ(f.depth, source.depth) << what;
        EXPECT_FALSE(f.runs_cross_rows) << what;
        if (source.type != 11) {
            EXPECT_EQ(f.type, source.type) << what;
        }
        expect_same(decoded, source.image, 1e-9, what);
    }
}

} // namespace
