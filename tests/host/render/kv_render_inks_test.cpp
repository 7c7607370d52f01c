// kv-render on a separated TIFF (inks, not light): refused before any input is read unless channels are
// named, whose names the output keeps as the image library's own conversion keeps them (a TIFF of
// three inks stays separated, naming them), or says where its format names them otherwise.
#include <gtest/gtest.h>

#include "command_run.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace {

using kv::test::Command_Result;
using kv::test::load;
using kv::test::Picture;

class Kv_Render_Inks : public kv::test::Scratch_Folder_Test {
protected:
    // An 8x4 separated TIFF of five inks (CMYK and one more), 0.1 .. 0.5, as oiiotool makes it with
    // --attrib tiff:ColorSpace CMYK; the library reads its channels as ink0 .. ink4.
    void SetUp() override
    {
        Scratch_Folder_Test::SetUp();
        OIIO::ImageSpec spec(8, 4, 5, OIIO::TypeDesc::UINT8);
        spec.attribute("tiff:ColorSpace", "CMYK");
        std::vector<float> values(8 * 4 * 5);
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = 0.1f * static_cast<float>(i % 5 + 1);
        kv::test::save(file("cmyk.tif"), spec, values);
        const Picture inks = load(file("cmyk.tif"));
        ASSERT_EQ(inks.spec.channelnames, (std::vector<std::string>{"ink0", "ink1", "ink2", "ink3", "ink4"}));
    }
};

std::string photometric(const Picture& p)
{
    return std::to_string(p.spec.get_int_attribute("tiff:PhotometricInterpretation", -1));
}

// Unnamed, a file of inks is refused as the Source or another clip, naming its inks and how to name
// channels; the Source before any input is read.
TEST_F(Kv_Render_Inks, InksAreRefusedUnlessChannelsAreNamed)
{
    const std::string inks = "it holds inks (ink0, ink1, ink2, ink3, ink4) of a separated print";
    const Command_Result source =
        kv::test::run(KV_MINIMAL_COPY_PLUGIN, {"-i", file("cmyk.tif"), "-o", file("out.tif")});
    EXPECT_EQ(source.code, 2);
    EXPECT_NE(source.err.find("cannot read '" + file("cmyk.tif") + "': " + inks), std::string::npos)
        << source.err;
    EXPECT_NE(source.err.find("-i '" + file("cmyk.tif") + ":ink0,ink1,ink2'"), std::string::npos)
        << source.err;
    EXPECT_EQ(source.out.find("input Source"), std::string::npos) << source.out;
    EXPECT_FALSE(std::filesystem::exists(file("out.tif")));

    kv::test::save(file("plate.tif"), OIIO::ImageSpec(8, 4, 3, OIIO::TypeDesc::UINT8),
                   std::vector<float>(8 * 4 * 3, 0.5f));
    const Command_Result clip = kv::test::run(
        KV_ZONARIS_PLUGIN,
        {"-i", file("plate.tif"), "--clip", "Depth=" + file("cmyk.tif"), "-o", file("out.tif")});
    EXPECT_EQ(clip.code, 2);
    EXPECT_NE(clip.err.find(inks), std::string::npos) << clip.err;
    EXPECT_FALSE(std::filesystem::exists(file("out.tif")));
    // One ink named as a depth clip is read as grey.
    const Command_Result depth = kv::test::run(
        KV_ZONARIS_PLUGIN, {"-i", file("plate.tif"), "--clip", "Depth=" + file("cmyk.tif") + ":ink3", "-o",
                            file("out.tif"), "--set", "radius=0"});
    EXPECT_EQ(depth.code, 0) << depth.err;
    EXPECT_NE(depth.out.find("input Depth: " + file("cmyk.tif") + ":ink3"), std::string::npos) << depth.out;
}

// Three inks named: a TIFF keeps them as three inks, as the library's own channel selection writes them
// (oiiotool cmyk.tif --ch ink0,ink1,ink2 -o out.tif); an OpenEXR keeps their names without claiming a
// separation; a PNG, or a TIFF beside alpha, names them R, G, B, which is said.
TEST_F(Kv_Render_Inks, NamedInksKeepTheirNamesWhereTheFormatHoldsThem)
{
    OIIO::ImageBuf source(file("cmyk.tif"));
    const OIIO::ImageBuf three = OIIO::ImageBufAlgo::channels(source, 3, {0, 1, 2});
    ASSERT_TRUE(three.write(file("reference.tif"))) << three.geterror();
    const Picture reference = load(file("reference.tif"));
    ASSERT_EQ(photometric(reference), "5");

    const std::string named = file("cmyk.tif") + ":ink0,ink1,ink2";
    const Command_Result tiff =
        kv::test::run(KV_NEBULITE_PLUGIN, {"-i", named, "-o", file("out.tif"), "--set", "radius=0"});
    ASSERT_EQ(tiff.code, 0) << tiff.err;
    EXPECT_EQ(tiff.err, "");
    const Picture out = load(file("out.tif"));
    EXPECT_EQ(out.spec.channelnames, reference.spec.channelnames);
    EXPECT_EQ(photometric(out), photometric(reference));
    EXPECT_EQ(out.spec.format, reference.spec.format);
    EXPECT_EQ(out.values, reference.values);

    const Command_Result exr =
        kv::test::run(KV_NEBULITE_PLUGIN, {"-i", named, "-o", file("out.exr"), "--set", "radius=0"});
    ASSERT_EQ(exr.code, 0) << exr.err;
    const Picture exr_out = load(file("out.exr"));
    EXPECT_EQ(exr_out.spec.channelnames, reference.spec.channelnames);
    EXPECT_NE(exr_out.spec.get_string_attribute("oiio:ColorSpace"), "color separated");

    for (const auto& [args, output, names] :
         {std::tuple{std::vector<std::string>{"-i", named}, std::string("out.png"),
                     std::string("ink0, ink1, ink2 R, G, B")},
          std::tuple{std::vector<std::string>{"-i", named + ",ink3"}, std::string("out_alpha.tif"),
                     std::string("ink0, ink1, ink2, ink3 R, G, B, A")}}) {
        SCOPED_TRACE(output);
        std::vector<std::string> command = args;
        command.insert(command.end(), {"-o", file(output), "--set", "radius=0"});
        const Command_Result r = kv::test::run(KV_NEBULITE_PLUGIN, command);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("do not keep these ink names: '" + file(output) + "' names " + names),
                  std::string::npos)
            << r.out;
        const Picture p = load(file(output));
        EXPECT_NE(photometric(p), "5") << "a separated file claims its alpha as an ink";
    }
}

} // namespace
