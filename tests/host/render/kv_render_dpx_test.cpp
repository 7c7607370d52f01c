// kv-render's reading and writing of DPX files, made and decoded byte by byte as the format lays them
// out (dpx_bytes.h), never through the image library: every layout it reads gives the values the file
// was made with, every one the library's reader gets wrong is refused by name before any reading, and
// every file it writes decodes to the Source's values.
#include <gtest/gtest.h>

#include "command_run.h"
#include "dpx_bytes.h"
#include "exr_files.h"
#include "known_image.h"
#include "test_file_bytes.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace kv::test;

// One image element of `bits` bits in `packing` of the known pattern for `descriptor`'s channels.
Dpx_Element element(int descriptor, int bits, int packing, int width, int height)
{
    Dpx_Element e;
    e.descriptor = descriptor;
    e.bits = bits;
    e.packing = packing;
    std::vector<std::string> names = dpx_components(descriptor);
    if (descriptor == 52) names = {"R", "G", "B", "A"};
    e.image = known_pattern(width, height, names, bits);
    return e;
}

Dpx_File one_element(const Dpx_Element& e, bool big_endian = true)
{
    Dpx_File f;
    f.big_endian = big_endian;
    f.elements = {e};
    return f;
}

// The image library widens 10 and 12-bit codes into 16 bits by repeating their top bits: within one
// 16-bit step of the code over its largest code. 8 and 16-bit codes are read as they are.
double tolerance(int bits)
{
    return bits == 8 || bits == 16 ? 1e-6 : 1.01 / 65535;
}

// The layouts the image library's DPX reader gets wrong, as the files made here show (the file's rows
// start on 32-bit words): rows of 8-bit, 12-bit filled or 16-bit samples that end within a word (it
// reads rows back to back); rows of 10-bit samples filled three to a word whose last word holds one
// (left unread), or of one component that do not fill their words (misplaced); 12-bit samples in the
// top of 16-bit words (not widened).
bool misread(int bits, int packing, int components, int width, int height)
{
    const int samples = width * components;
    if (bits == 10 && packing != 0) return samples % 3 == 1 || (components == 1 && samples % 3 != 0);
    if (bits == 12 && packing == 1) return true;
    const int row = bits == 8 ? samples : bits == 16 || (bits == 12 && packing != 0) ? 2 * samples : 0;
    return height > 1 && row % 4 != 0;
}

// What kv-render reads of an element: alpha as premultiplied, since the format does not say it is
// straight; a lone alpha channel as grey.
Known_Image shown(const Dpx_Element& e)
{
    Known_Image stored = e.image;
    if (e.descriptor == 4) stored.channels = {"Y"};
    return as_rendered(stored, false);
}

class Kv_Render_Dpx : public Scratch_Folder_Test {};

TEST_F(Kv_Render_Dpx, EveryLayoutIsReadRightOrRefusedByName)
{
    const struct {
        int bits, packing;
    } layouts[] = {{8, 0}, {8, 1}, {10, 0}, {10, 1}, {10, 2}, {12, 0}, {12, 1}, {12, 2}, {16, 0}, {16, 1}};
    const std::string path = file("in.dpx");
    int read = 0, refused = 0;
    for (const auto& l : layouts)
        for (int descriptor : {6, 4, 50, 51, 52})
            for (bool big : {true, false})
                for (int width : {1, 2, 3, 4}) {
                    // Widths of every remainder by 3 and by 4; the other byte order where bytes have one.
                    if (!big && (l.bits == 8 || width == 2 || width == 3)) continue;
                    const Dpx_Element e = element(descriptor, l.bits, l.packing, width, 3);
                    write_bytes(path, dpx_bytes(one_element(e, big)));
                    const std::string what = std::to_string(l.bits) + "-bit packing " +
                                             std::to_string(l.packing) + " descriptor " +
                                             std::to_string(descriptor) + (big ? " big" : " little") +
                                             "-endian, " + std::to_string(width) + " wide";
                    const int components = static_cast<int>(dpx_components(descriptor).size());
                    if (misread(l.bits, l.packing, components, width, 3)) {
                        EXPECT_NE(read_refusal(path).find("the image library's DPX reader"),
                                  std::string::npos)
                            << what << ": " << read_refusal(path);
                        ++refused;
                        continue;
                    }
                    expect_read(path, shown(e), tolerance(l.bits), what);
                    ++read;
                }
    EXPECT_GT(read, refused);
}

TEST_F(Kv_Render_Dpx, TheUsersSixtyOneWideTenBitRgbaIsRefused)
{
    // Each row ends in a 32-bit word holding the last pixel's alpha alone, which the library's reader
    // left unread: its alpha came out as whatever its memory held (0.435, then 0.239), here 1.
    Dpx_Element e = element(51, 10, 1, 61, 4);
    for (int y = 0; y < 4; ++y)
        e.image.at(60, y, 3) = 1;
    write_bytes(file("61.dpx"), dpx_bytes(one_element(e)));
    EXPECT_NE(read_refusal(file("61.dpx")).find("leaves unread"), std::string::npos)
        << read_refusal(file("61.dpx"));
    for (int width : {60, 62}) {
        const Dpx_Element right = element(51, 10, 1, width, 4);
        write_bytes(file("right.dpx"), dpx_bytes(one_element(right)));
        expect_read(file("right.dpx"), shown(right), tolerance(10), std::to_string(width));
    }
}

TEST_F(Kv_Render_Dpx, RowsBackToBackAsTheLibrarysWriterLaysThemAreReadWhereTheFileHoldsNothingElse)
{
    for (int bits : {8, 16}) {
        Dpx_Element e = element(50, bits, 1, 5, 3);
        e.back_to_back = true;
        write_bytes(file("tight.dpx"), dpx_bytes(one_element(e, false)));
        expect_read(file("tight.dpx"), shown(e), tolerance(bits), std::to_string(bits));
        expect_cut_copies_refused(file("tight.dpx"), {0.5, 0.99},
                                  std::to_string(bits) + "-bit rows back to back");
    }
}

TEST_F(Kv_Render_Dpx, ImageElementsAreReadAsParts)
{
    Dpx_File f;
    f.elements = {element(50, 10, 1, 4, 3), element(4, 8, 0, 4, 3), element(6, 16, 1, 4, 3)};
    write_bytes(file("three.dpx"), dpx_bytes(f));
    expect_read(file("three.dpx"), shown(f.elements[0]), tolerance(10), "first");
    for (int part : {1, 2})
        expect_read(file("three.dpx"), shown(f.elements[static_cast<size_t>(part)]), 1e-6,
                    "element " + std::to_string(part), std::to_string(part));
    // An element the library's reader gets wrong is named, whichever element is read.
    f.elements[1] = element(4, 8, 0, 4, 3);
    f.elements[1].image = known_pattern(4, 3, {"A"}, 10);
    f.elements[1].bits = 10;
    f.elements[1].packing = 1;
    write_bytes(file("wrong.dpx"), dpx_bytes(f));
    EXPECT_NE(read_refusal(file("wrong.dpx")).find("image element 1"), std::string::npos)
        << read_refusal(file("wrong.dpx"));
}

TEST_F(Kv_Render_Dpx, TransferAndColorimetricCodesLeaveTheStoredValues)
{
    for (int code : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 255}) {
        Dpx_Element e = element(51, 16, 1, 5, 3);
        e.transfer = e.colorimetric = code;
        write_bytes(file("coded.dpx"), dpx_bytes(one_element(e)));
        expect_read(file("coded.dpx"), shown(e), tolerance(16), "code " + std::to_string(code));
    }
}

TEST_F(Kv_Render_Dpx, OtherPixelOrdersAndEncodedDataAreRefusedByName)
{
    Dpx_File f = one_element(element(50, 10, 1, 4, 3));
    for (int orientation = 1; orientation < 8; ++orientation) {
        f.orientation = orientation;
        write_bytes(file("turned.dpx"), dpx_bytes(f));
        EXPECT_NE(read_refusal(file("turned.dpx")).find("orientation " + std::to_string(orientation)),
                  std::string::npos)
            << read_refusal(file("turned.dpx"));
    }
    f.orientation = 0;
    f.encoding = 1;
    write_bytes(file("encoded.dpx"), dpx_bytes(f));
    EXPECT_NE(read_refusal(file("encoded.dpx")).find("run-length encoded"), std::string::npos)
        << read_refusal(file("encoded.dpx"));
}

TEST_F(Kv_Render_Dpx, CopiesCutShortAreRefused)
{
    const Dpx_File files[] = {one_element(element(51, 8, 1, 7, 5)),
                              one_element(element(50, 10, 1, 7, 5), false),
                              one_element(element(50, 12, 0, 7, 5)), one_element(element(51, 16, 1, 7, 5)),
                              one_element(element(6, 10, 0, 7, 5))};
    for (const Dpx_File& f : files) {
        write_bytes(file("whole.dpx"), dpx_bytes(f));
        expect_cut_copies_refused(file("whole.dpx"), {0.3, 0.9, 0.999},
                                  std::to_string(f.elements[0].bits) + "-bit descriptor " +
                                      std::to_string(f.elements[0].descriptor));
    }
}

TEST_F(Kv_Render_Dpx, ACopyOfARenderIsTheFilesValues)
{
    const Dpx_Element e = element(51, 10, 0, 61, 5);
    write_bytes(file("in.dpx"), dpx_bytes(one_element(e)));
    const Command_Result r = run(KV_MINIMAL_COPY_PLUGIN, {"-i", file("in.dpx"), "-o", file("out.exr")});
    ASSERT_EQ(r.code, 0) << r.err;
    // Written as half, which holds 10-bit codes within 2^-12.
    expect_same(read_exr(file("out.exr")), shown(e), 1.0 / 2048, "rendered copy");
}

// `source`'s values as `bits`-bit codes hold them (clipped to 0 .. 1), in the channels a file decodes
// to: grey as Y or as R = G = B, alpha 1 where the Source has none.
Known_Image stored_as(const Known_Image& source, const std::vector<std::string>& channels, int bits)
{
    Known_Image k(source.width, source.height, channels);
    const auto from = [&](const std::string& name) {
        for (int c = 0; c < source.count(); ++c)
            if (source.channels[static_cast<size_t>(c)] == name) return c;
        return name == "A" ? -1 : 0; // grey fills R, G and B
    };
    for (int c = 0; c < k.count(); ++c) {
        const int f = from(channels[static_cast<size_t>(c)]);
        for (int y = 0; y < k.height; ++y)
            for (int x = 0; x < k.width; ++x)
                k.at(x, y, c) = f < 0 ? 1 : code_of(source.at(x, y, f), bits) / largest_code(bits);
    }
    return k;
}

// The one image element of the DPX file kv-render wrote at `path`.
Dpx_Element written(const std::string& path)
{
    Dpx_File f;
    std::string error;
    EXPECT_TRUE(decode_dpx(bytes_of_file(path), f, error)) << path << ": " << error;
    EXPECT_EQ(f.elements.size(), 1u) << path;
    return f.elements.empty() ? Dpx_Element{} : f.elements.front();
}

TEST_F(Kv_Render_Dpx, WrittenFilesOfEightAndSixteenBitsDecodeToTheSourcesValues)
{
    for (const std::vector<std::string>& channels :
         std::vector<std::vector<std::string>>{{"Y"}, {"Y", "A"}, {"R", "G", "B"}, {"R", "G", "B", "A"}})
        for (const auto& [depth, bits] : {std::pair<const char*, int>{"uint8", 8}, {"uint16", 16}})
            for (int width : {61, 64}) {
                const Known_Image source = known_pattern(width, 5, channels, 0);
                write_exr(file("source.exr"), source, Exr_Sample::half);
                std::filesystem::remove(file("out.dpx"));
                const Command_Result r = run(KV_MINIMAL_COPY_PLUGIN,
                                             {"-i", file("source.exr"), "-o", file("out.dpx"), "-d", depth});
                const std::string what = std::to_string(channels.size()) + " channels, " + depth + ", " +
                                         std::to_string(width) + " wide";
                ASSERT_EQ(r.code, 0) << what << ": " << r.err;
                const Dpx_Element e = written(file("out.dpx"));
                EXPECT_EQ(e.bits, bits) << what;
                EXPECT_TRUE(e.descriptor == (channels.size() == 1   ? 6
                                             : channels.size() == 3 ? 50
                                                                    : 51) ||
                            e.descriptor == 51)
                    << what << ": descriptor " << e.descriptor;
                expect_same(e.image, stored_as(source, e.image.channels, bits), 1e-9, what);
            }
}

TEST_F(Kv_Render_Dpx, WrittenFilesOfTenAndTwelveBitsDecodeToTheSourcesCodes)
{
    const struct {
        int descriptor, bits, packing, width;
    } sources[] = {{50, 10, 1, 61}, {51, 10, 1, 62}, {6, 10, 0, 61},
                   {6, 12, 0, 61},  {50, 12, 0, 61}, {51, 12, 0, 61}};
    for (const auto& s : sources) {
        const Dpx_Element source = element(s.descriptor, s.bits, s.packing, s.width, 5);
        write_bytes(file("source.dpx"), dpx_bytes(one_element(source)));
        std::filesystem::remove(file("out.dpx"));
        const Command_Result r =
            run(KV_MINIMAL_COPY_PLUGIN, {"-i", file("source.dpx"), "-o", file("out.dpx")});
        const std::string what = std::to_string(s.bits) + "-bit descriptor " + std::to_string(s.descriptor);
        ASSERT_EQ(r.code, 0) << what << ": " << r.err;
        const Dpx_Element e = written(file("out.dpx"));
        EXPECT_EQ(e.bits, s.bits) << what;
        EXPECT_EQ(e.descriptor, s.descriptor) << what;
        expect_same(e.image, source.image, 1e-9, what);
    }
}

// RGBA rows of 10-bit samples whose last 32-bit word holds one sample (7 pixels wide: 28 samples) are
// written with 16 bits per sample, said, as the library's reader would leave that word unread; rows of 6
// and 8 pixels stay 10-bit. Every code is the Source's (packed, which is read right at any width), in
// the bits the file holds.
TEST_F(Kv_Render_Dpx, TenBitRowsWhoseLastWordHoldsOneSampleAreWrittenInSixteenBits)
{
    for (const auto& [width, bits] : {std::pair{7, 16}, std::pair{6, 10}, std::pair{8, 10}}) {
        const Dpx_Element source = element(51, 10, 0, width, 3); // packed: read right at any width
        write_bytes(file("source.dpx"), dpx_bytes(one_element(source)));
        std::filesystem::remove(file("out.dpx"));
        const Command_Result r =
            run(KV_MINIMAL_COPY_PLUGIN, {"-i", file("source.dpx"), "-o", file("out.dpx")});
        const std::string what = std::to_string(width) + " wide";
        ASSERT_EQ(r.code, 0) << what << ": " << r.err;
        EXPECT_EQ(r.out.find("is written with 16 bits per sample") != std::string::npos, bits == 16)
            << what << ": " << r.out;
        const Dpx_Element e = written(file("out.dpx"));
        EXPECT_EQ(e.bits, bits) << what;
        // The library's reader widens 10-bit codes to 16 bits by repeating their top bits: within one
        // 16-bit step of code / 1023.
        expect_same(e.image, stored_as(source.image, e.image.channels, bits), bits == 16 ? 1.0 / 65535 : 1e-9,
                    what);
    }
}

} // namespace
