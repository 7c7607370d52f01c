// kv-render writing JPEG 2000: what it writes decoded by OpenJPEG's own tool, its boxes read by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "command_run.h"
#include "exr_files.h"
#include "jp2_files.h"
#include "known_image.h"
#include "straight_alpha.h"

namespace kv::test {
namespace {

const std::vector<std::string> grey{"Y"}, grey_alpha{"Y", "A"}, rgb{"R", "G", "B"}, rgba{"R", "G", "B", "A"};

class Kv_Render_Jpeg2000 : public Scratch_Folder_Test {};

// Grey, colour and colour with alpha at 8 and 16 bits, from premultiplied OpenEXR Sources of an odd
// size: OpenJPEG decodes every value as the Source's straight colour in the pattern's codes (the
// library's writer codes without loss), each component at the bits asked, unsigned. Grey with alpha,
// which the library's writer refuses, is written as colour with alpha.
TEST_F(Kv_Render_Jpeg2000, WrittenFilesDecodeByOpenJpegToTheSource)
{
    for (const auto& channels : {grey, grey_alpha, rgb, rgba})
        for (const int bits : {8, 16}) {
            const std::string what =
                std::to_string(channels.size()) + " channels, " + std::to_string(bits) + " bits";
            const Known_Image straight = known_pattern(37, 33, channels, bits);
            write_exr(file("source.exr"), premultiplied(straight), Exr_Sample::float32);
            const Command_Result r =
                run(KV_MINIMAL_COPY_PLUGIN,
                    {"-i", file("source.exr"), "-o", file("out.jp2"), "-d", bits == 8 ? "uint8" : "uint16"});
            ASSERT_EQ(r.code, 0) << what << ": " << r.err;
            const Jp2_Decoded d = read_jp2(file("out.jp2"), dir_.string());
            const Known_Image expected =
                channels == grey_alpha ? as_rendered(covered(straight), false) : covered(straight);
            expect_same(d.image, expected, 1e-9, what);
            EXPECT_EQ(d.precision, std::vector<int>(static_cast<size_t>(expected.count()), bits)) << what;
            EXPECT_FALSE(d.is_signed) << what;
            EXPECT_EQ(d.colour_space, channels == grey ? 17 : 16) << what;
        }
}

// The library's writer writes a header and no image data for an image under 32 pixels on either side
// (its six resolution levels need 32); such a file is never left as the output. From 32 on it is whole.
TEST_F(Kv_Render_Jpeg2000, ImagesUnder32PixelsOnASideAreNotLeftAsAHeaderAlone)
{
    struct Case {
        int width, height;
        bool written;
    };
    for (const Case& c : {Case{31, 40, false}, Case{40, 31, false}, Case{32, 32, true}}) {
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height);
        const Known_Image source = known_pattern(c.width, c.height, rgb, 8);
        write_exr(file("source.exr"), source, Exr_Sample::float32);
        const std::string out = file(what + ".jp2");
        const Command_Result r =
            run(KV_MINIMAL_COPY_PLUGIN, {"-i", file("source.exr"), "-o", out, "-d", "uint8"});
        EXPECT_EQ(r.code == 0, c.written) << what << ": " << r.err;
        EXPECT_EQ(std::filesystem::exists(out), c.written) << what;
        if (c.written) expect_same(read_jp2(out, dir_.string()).image, source, 1e-9, what);
    }
}

} // namespace
} // namespace kv::test
