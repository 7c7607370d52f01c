// Every format the image library here reads or writes (its own lists, as `oiiotool --list-formats`
// prints them) is either checked by the conversion table (kv_render_table_test.cpp: rows of its files,
// a column of its writer) or refused by kv-render before any input is read, with a message that names
// the format and what kv-render reads or writes. A library that offers a new format fails here until
// the table holds it or kv-render refuses it.
#include <gtest/gtest.h>

#include "command_run.h"
#include "format_holdings.h"
#include "kv_render_table_inputs.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

using kv::test::Command_Result;

// Letters and digits alone, in lower case: "JPEG 2000" names the library's "jpeg2000".
std::string plain(const std::string& text)
{
    std::string p;
    for (const unsigned char c : text)
        if (std::isalnum(c)) p.push_back(static_cast<char>(std::tolower(c)));
    return p;
}

// Why a run is no refusal of `format` before reading, naming it and saying what kv-render `does`
// ("read", "write"); empty where it is one.
std::string not_refused(const Command_Result& r, const std::string& format, const std::string& does)
{
    std::string why;
    if (r.code != 2) why += "exit " + std::to_string(r.code) + ", want 2; ";
    if (r.out.find("input Source:") != std::string::npos) why += "refused after the input was read; ";
    if (plain(r.err).find(plain(format)) == std::string::npos)
        why += "the message does not name " + format + "; ";
    if (r.err.find(does) == std::string::npos)
        why += "the message does not say what kv-render " + does + "; ";
    return why.empty() ? why : why + "said: " + r.out + r.err;
}

class Kv_Render_Formats : public kv::test::Scratch_Folder_Test {
protected:
    // A small image file the library writes (an input that reads).
    std::string image(const std::string& name)
    {
        const std::string path = file(name);
        const OIIO::ImageSpec spec(8, 6, 3, OIIO::TypeDesc::UINT8);
        const std::vector<unsigned char> pixels(8 * 6 * 3, 100);
        auto out = OIIO::ImageOutput::create(path);
        EXPECT_TRUE(out && out->open(path, spec) && out->write_image(OIIO::TypeDesc::UINT8, pixels.data()) &&
                    out->close());
        return path;
    }
};

TEST_F(Kv_Render_Formats, EveryFormatTheLibraryReadsIsInTheTableOrRefused)
{
    std::set<std::string> checked;
    for (const kv::test::Input& row : kv::test::table_inputs())
        checked.insert(row.format);
    std::vector<std::string> failures;
    for (const std::string& format : kv::test::library_formats("input_format_list")) {
        if (checked.count(format)) continue;
        const std::vector<std::string> extensions = kv::test::library_extensions(format);
        ASSERT_FALSE(extensions.empty()) << format;
        // A file of the format's name that holds no image of it: refused by its name alone.
        const std::string input = file("in." + extensions[0]);
        std::ofstream(input) << "not an image\n";
        const Command_Result r = kv::test::run(KV_NEBULITE_PLUGIN, {"-i", input, "-o", file("out.exr")});
        if (const std::string why = not_refused(r, format, "reads"); !why.empty())
            failures.push_back("the image library reads '" + format + "' (." + extensions[0] +
                               "): no row of the conversion table, and kv-render does not refuse it: " + why);
    }
    EXPECT_TRUE(failures.empty()) << testing::PrintToString(failures);
}

TEST_F(Kv_Render_Formats, EveryFormatTheLibraryWritesIsInTheTableOrRefused)
{
    std::set<std::string> checked;
    for (const kv::test::Holdings& h : kv::test::format_holdings())
        if (!h.by_hand) checked.insert(h.format);
    const std::string input = image("in.png");
    std::vector<std::string> failures;
    for (const std::string& format : kv::test::library_formats("output_format_list")) {
        if (checked.count(format)) continue;
        const std::vector<std::string> extensions = kv::test::library_extensions(format);
        ASSERT_FALSE(extensions.empty()) << format;
        const Command_Result r =
            kv::test::run(KV_NEBULITE_PLUGIN, {"-i", input, "-o", file("out." + extensions[0])});
        if (const std::string why = not_refused(r, format, "write"); !why.empty())
            failures.push_back(
                "the image library writes '" + format + "' (." + extensions[0] +
                "): no column of the conversion table, and kv-render does not refuse it: " + why);
    }
    EXPECT_TRUE(failures.empty()) << testing::PrintToString(failures);
}

// A movie given as the Depth clip is refused before the Source is read; an empty file named as the
// library's made-up "null" images is refused, not rendered as a black 1024x1024 image.
TEST_F(Kv_Render_Formats, InputsOfFormatsNotReadAreRefusedBeforeAnyIsRead)
{
    const std::string source = image("source.png"), movie = file("depth.mov"), null = file("empty.null");
    std::ofstream(movie) << "not a movie\n";
    std::ofstream(null) << "";
    const Command_Result depth =
        kv::test::run(KV_ZONARIS_PLUGIN, {"-i", source, "--clip", "Depth=" + movie, "-o", file("out.exr")});
    EXPECT_EQ(depth.code, 2) << depth.out << depth.err;
    EXPECT_EQ(depth.out.find("input Source:"), std::string::npos) << depth.out;
    EXPECT_NE(depth.err.find("does not read movies (the image library's 'ffmpeg' format)"), std::string::npos)
        << depth.err;
    const Command_Result empty = kv::test::run(KV_NEBULITE_PLUGIN, {"-i", null, "-o", file("out.exr")});
    EXPECT_EQ(empty.code, 2) << empty.out << empty.err;
    EXPECT_NE(empty.err.find("'null' format"), std::string::npos) << empty.err;
    EXPECT_FALSE(std::filesystem::exists(file("out.exr")));
}

} // namespace
