// kv-render and PNG: files made with libpng read as they store their values (straight alpha
// multiplied in), copies cut short refused, and what kv-render writes decoded by libpng.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "command_run.h"
#include "exr_files.h"
#include "known_image.h"
#include "png_files.h"
#include "straight_alpha.h"

namespace kv::test {
namespace {

using Colour = Png_Layout::Colour;

const std::vector<std::string> grey{"Y"}, grey_alpha{"Y", "A"}, rgb{"R", "G", "B"}, rgba{"R", "G", "B", "A"};

// An image of `entries` colours of 8-bit codes (alpha for each where `alpha`: 0, 1 and between), each
// pixel choosing one, each row ending in a run of one colour and then another.
Known_Image palette_image(int width, int height, int entries, bool alpha)
{
    Known_Image k(width, height, alpha ? rgba : rgb);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int e = (x * 5 + y * 3) % entries;
            if (x >= width - 5) e = x == width - 1 ? 0 : entries - 1;
            k.at(x, y, 0) = (e * 67 + 13) % 256 / 255.0;
            k.at(x, y, 1) = (e * 29 + 101) % 256 / 255.0;
            k.at(x, y, 2) = (e * 151 + 7) % 256 / 255.0;
            if (alpha) k.at(x, y, 3) = (e % 3 == 0 ? 0 : e % 3 == 1 ? 255 : (e * 37) % 254 + 1) / 255.0;
        }
    return k;
}

// `stored` with an alpha channel: 0 where every channel's code is the colour key's, else 1.
Known_Image keyed(const Known_Image& stored, int bits, const std::vector<unsigned>& key)
{
    std::vector<std::string> names = stored.channels;
    names.push_back("A");
    Known_Image k(stored.width, stored.height, names);
    for (int y = 0; y < stored.height; ++y)
        for (int x = 0; x < stored.width; ++x) {
            bool transparent = true;
            for (int c = 0; c < stored.count(); ++c) {
                k.at(x, y, c) = stored.at(x, y, c);
                transparent = transparent && code_of(stored.at(x, y, c), bits) == key[static_cast<size_t>(c)];
            }
            k.at(x, y, stored.count()) = transparent ? 0 : 1;
        }
    return k;
}

struct Read_Case {
    const char* name;
    std::vector<std::string> channels;
    Png_Layout layout;
    int palette_entries = 0; // a palette image of so many colours
};

class Kv_Render_Png : public Scratch_Folder_Test {};

// Every colour type at every depth PNG has, palettes with and without alpha, colour keys, Adam7 and
// chunks that describe the colour: kv-render reads the stored values, straight alpha multiplied in.
TEST_F(Kv_Render_Png, FilesMadeByLibpngReadAsStored)
{
    const std::vector<Read_Case> cases = {
        {"grey1", grey, {.bits = 1}, 0},
        {"grey2", grey, {.bits = 2}, 0},
        {"grey4", grey, {.bits = 4}, 0},
        {"grey8", grey, {.bits = 8}, 0},
        {"grey16", grey, {.bits = 16}, 0},
        {"grey_alpha8", grey_alpha, {.bits = 8}, 0},
        {"grey_alpha16", grey_alpha, {.bits = 16}, 0},
        {"rgb8", rgb, {.bits = 8}, 0},
        {"rgb16", rgb, {.bits = 16}, 0},
        {"rgba8", rgba, {.bits = 8}, 0},
        {"rgba16", rgba, {.bits = 16}, 0},
        {"palette1", rgb, {.bits = 1, .palette = true}, 2},
        {"palette2", rgb, {.bits = 2, .palette = true}, 4},
        {"palette4", rgb, {.bits = 4, .palette = true}, 16},
        {"palette8", rgb, {.bits = 8, .palette = true}, 200},
        {"palette1_alpha", rgba, {.bits = 1, .palette = true}, 2},
        {"palette2_alpha", rgba, {.bits = 2, .palette = true}, 4},
        {"palette4_alpha", rgba, {.bits = 4, .palette = true}, 16},
        {"palette8_alpha", rgba, {.bits = 8, .palette = true}, 200},
        {"grey2_key", grey, {.bits = 2, .key = {2}}, 0},
        {"grey8_key", grey, {.bits = 8, .key = {200}}, 0},
        {"grey16_key", grey, {.bits = 16, .key = {51400}}, 0},
        {"rgb8_key", rgb, {.bits = 8, .key = {200, 200, 200}}, 0},
        {"rgb16_key", rgb, {.bits = 16, .key = {51400, 51400, 51400}}, 0},
        {"grey1_adam7", grey, {.bits = 1, .interlaced = true}, 0},
        {"rgba8_adam7", rgba, {.bits = 8, .interlaced = true}, 0},
        {"rgb16_adam7", rgb, {.bits = 16, .interlaced = true}, 0},
        {"palette4_alpha_adam7", rgba, {.bits = 4, .palette = true, .interlaced = true}, 16},
        {"rgb8_gamma", rgb, {.bits = 8, .colour = Colour::gamma}, 0},
        {"rgba16_srgb", rgba, {.bits = 16, .colour = Colour::srgb}, 0},
        {"grey8_icc", grey, {.bits = 8, .colour = Colour::icc}, 0},
        {"rgb8_icc", rgb, {.bits = 8, .colour = Colour::icc}, 0},
    };
    for (const Read_Case& c : cases) {
        const Known_Image stored = c.palette_entries > 0
                                       ? palette_image(13, 7, c.palette_entries, c.channels.size() == 4)
                                       : known_pattern(13, 7, c.channels, c.layout.bits);
        const std::string path = file(std::string(c.name) + ".png");
        write_png(path, stored, c.layout);
        const Known_Image expected =
            as_rendered(c.layout.key.empty() ? stored : keyed(stored, c.layout.bits, c.layout.key), true);
        expect_read(path, expected, 1e-6, c.name);
    }
}

// Copies cut inside the image data, just before the end chunk, and by one byte are refused, never read
// with made-up pixels; plain and interlaced.
TEST_F(Kv_Render_Png, CopiesCutShortAreRefused)
{
    for (const bool interlaced : {false, true}) {
        const std::string path = file(interlaced ? "adam7.png" : "plain.png");
        Png_Layout layout{.bits = 16};
        layout.interlaced = interlaced;
        write_png(path, known_pattern(61, 23, rgba, 16), layout);
        const double size = static_cast<double>(std::filesystem::file_size(path));
        // The end chunk is 12 bytes; a fraction that rounds down to the length before it.
        expect_cut_copies_refused(path, {0.5, (size - 12 + 0.5) / size}, path);
    }
}

// Grey, grey and alpha, colour, colour and alpha at 8 and 16 bits, from premultiplied OpenEXR Sources:
// libpng decodes the straight colour (the Source's over its alpha, 0 where alpha is 0) in the codes
// the pattern was made of, row-end runs included.
TEST_F(Kv_Render_Png, WrittenFilesDecodeByLibpngToTheSource)
{
    struct Case {
        std::vector<std::string> channels;
        int colour_type; // as the format numbers them
    };
    const std::vector<Case> cases = {{grey, 0}, {grey_alpha, 4}, {rgb, 2}, {rgba, 6}};
    for (const Case& c : cases)
        for (const int bits : {8, 16}) {
            const std::string what =
                std::to_string(c.channels.size()) + " channels, " + std::to_string(bits) + " bits";
            const Known_Image straight = known_pattern(61, 5, c.channels, bits);
            write_exr(file("source.exr"), premultiplied(straight), Exr_Sample::float32);
            const Command_Result r =
                run(KV_MINIMAL_COPY_PLUGIN,
                    {"-i", file("source.exr"), "-o", file("out.png"), "-d", bits == 8 ? "uint8" : "uint16"});
            ASSERT_EQ(r.code, 0) << what << ": " << r.err;
            const Png_Decoded decoded = read_png(file("out.png"));
            EXPECT_EQ(decoded.bits, bits) << what;
            EXPECT_EQ(decoded.colour_type, c.colour_type) << what;
            expect_same(decoded.image, covered(straight), 1e-9, what);
        }
}

// A PNG Source of 16-bit colour and alpha comes into OpenEXR as its straight values times alpha.
TEST_F(Kv_Render_Png, ReadIntoOpenExrPremultiplied)
{
    const Known_Image stored = known_pattern(13, 7, rgba, 16);
    write_png(file("in.png"), stored, Png_Layout{.bits = 16});
    const Command_Result r = run(KV_MINIMAL_COPY_PLUGIN, {"-i", file("in.png"), "-o", file("out.exr")});
    ASSERT_EQ(r.code, 0) << r.err;
    expect_same(read_exr(file("out.exr")), as_rendered(stored, true), 1e-6, "in.png into OpenEXR");
}

} // namespace
} // namespace kv::test
