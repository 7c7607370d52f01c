// Inputs of the formats kv-render does not read are refused before any input is read.
#include <gtest/gtest.h>

#include "command_run.h"

#include <OpenImageIO/imageio.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using kv::test::Command_Result;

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
