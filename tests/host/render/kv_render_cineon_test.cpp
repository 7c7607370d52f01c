// kv-render's reading of Cineon files (the library writes none), made byte by byte as the format lays
// them out (cineon_bytes.h), never through the image library: every layout it reads gives the stored
// codes, every one the library's reader gets wrong is refused by name before any reading, and copies cut
// short are refused.
#include <gtest/gtest.h>

#include "cineon_bytes.h"
#include "command_run.h"
#include "exr_files.h"
#include "known_image.h"
#include "test_file_bytes.h"

#include <string>
#include <vector>

namespace {

using namespace kv::test;

Cineon_File cineon(int bits, int packing, int channels, int width, bool big_endian = true)
{
    Cineon_File f;
    f.bits = bits;
    f.packing = packing;
    f.big_endian = big_endian;
    f.image = known_pattern(
        width, 3, channels == 1 ? std::vector<std::string>{"Y"} : std::vector<std::string>{"R", "G", "B"},
        bits);
    return f;
}

class Kv_Render_Cineon : public Scratch_Folder_Test {};

TEST_F(Kv_Render_Cineon, EveryLayoutIsReadRightOrRefusedByName)
{
    const struct {
        int bits, packing;
        bool little_endian_too;
    } layouts[] = {{8, 0, true},  {8, 1, true},  {8, 2, true},  {10, 5, true},
                   {10, 6, true}, {16, 3, true}, {16, 4, true}, {16, 0, false}};
    for (const auto& l : layouts)
        for (int channels : {1, 3})
            for (bool big : {true, false})
                for (int width : {1, 2, 3, 4}) {
                    if (!big && (!l.little_endian_too || width == 2 || width == 3)) continue;
                    const Cineon_File f = cineon(l.bits, l.packing, channels, width, big);
                    write_bytes(file("in.cin"), cineon_bytes(f));
                    const std::string what = std::to_string(l.bits) + "-bit packing " +
                                             std::to_string(l.packing) + ", " + std::to_string(channels) +
                                             " channels, " + (big ? "big" : "little") + "-endian, " +
                                             std::to_string(width) + " wide";
                    // The library's reader leaves a line's last word unread where it holds one 10-bit
                    // sample.
                    if (l.bits == 10 && width * channels % 3 == 1) {
                        EXPECT_NE(read_refusal(file("in.cin")).find("leaves unread"), std::string::npos)
                            << what << ": " << read_refusal(file("in.cin"));
                        continue;
                    }
                    // 10-bit codes are widened into 16 bits by repeating their top bits.
                    expect_read(file("in.cin"), as_rendered(f.image, false),
                                l.bits == 10 ? 1.01 / 65535 : 1e-6, what);
                }
}

TEST_F(Kv_Render_Cineon, LayoutsTheLibraryGetsWrongAreRefusedByName)
{
    Cineon_File by_lines = cineon(8, 1, 3, 4), turned = cineon(10, 5, 3, 4);
    by_lines.interleave = 1;
    turned.orientation = 2;
    const std::vector<std::pair<Cineon_File, std::string>> cases = {
        {cineon(12, 3, 3, 4), "12-bit samples"},
        {cineon(12, 4, 1, 4), "12-bit samples"},
        {cineon(10, 0, 3, 4), "bitfield"},
        {by_lines, "line by line"},
        {turned, "orientation 2"},
    };
    for (const auto& [f, words] : cases) {
        write_bytes(file("in.cin"), cineon_bytes(f));
        EXPECT_NE(read_refusal(file("in.cin")).find(words), std::string::npos)
            << words << ": " << read_refusal(file("in.cin"));
    }
}

TEST_F(Kv_Render_Cineon, CopiesCutShortAreRefused)
{
    for (const Cineon_File& f : {cineon(10, 5, 3, 7), cineon(8, 1, 1, 7), cineon(16, 3, 3, 7, false)}) {
        write_bytes(file("whole.cin"), cineon_bytes(f));
        expect_cut_copies_refused(file("whole.cin"), {0.3, 0.9, 0.99}, std::to_string(f.bits) + " bits");
    }
}

TEST_F(Kv_Render_Cineon, ACopyOfARenderIsTheStoredCodes)
{
    // Printing density as it is stored: no conversion from logarithmic codes.
    const Cineon_File f = cineon(10, 5, 3, 61);
    write_bytes(file("in.cin"), cineon_bytes(f));
    const Command_Result r = run(KV_MINIMAL_COPY_PLUGIN, {"-i", file("in.cin"), "-o", file("out.exr")});
    ASSERT_EQ(r.code, 0) << r.err;
    // Written as half, which holds 10-bit codes within 2^-12.
    expect_same(read_exr(file("out.exr")), channels_of(as_rendered(f.image, false), 0, 3), 1.0 / 2048,
                "rendered copy");
}

} // namespace
