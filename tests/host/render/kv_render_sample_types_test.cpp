// kv-render keeps each channel's sample type and bits per sample where the output's format holds them,
// as the image library's own conversion (oiiotool IN -o OUT) does: signed integers, 32-bit integers,
// double, and TIFF's samples of fewer bits that its reader reads as stored. Where a format holds less, the
// output gets the nearest it holds, and what that loses is said truly (a signed type holds -1 .. 1, an
// unsigned one 0 .. 1).
#include <gtest/gtest.h>

#include "command_run.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using kv::test::Command_Result;

Command_Result run(const std::vector<std::string>& args)
{
    return kv::test::run(KV_MINIMAL_COPY_PLUGIN, args);
}

class Kv_Render_Types : public kv::test::Scratch_Folder_Test {};

// A file's header and its values as double, as the image library reads them.
struct Contents {
    OIIO::ImageSpec spec;
    std::vector<double> values;
};

Contents contents_of(const std::string& path)
{
    Contents c;
    auto in = OIIO::ImageInput::open(path);
    if (!in) return c;
    c.spec = in->spec();
    c.values.resize(c.spec.image_pixels() * static_cast<size_t>(c.spec.nchannels));
    if (!in->read_image(0, 0, 0, c.spec.nchannels, OIIO::TypeDesc::DOUBLE, c.values.data())) c.values.clear();
    return c;
}

std::string formats_of(const OIIO::ImageSpec& spec)
{
    std::string text;
    for (int c = 0; c < spec.nchannels; ++c)
        text += std::string(c ? "," : "") + spec.channelformat(c).c_str();
    return text;
}

// An 8x4 RGB file of `type` at `bits` per sample (0: all), its values running over the type's whole
// range: -1 .. 1 for a signed type, 0 .. 1 for an unsigned one (1 included, which a 32-bit integer
// holds exactly).
void save_ramp(const std::string& path, OIIO::TypeDesc type, int bits)
{
    OIIO::ImageSpec spec(8, 4, 3, type);
    if (bits > 0) spec.attribute("oiio:BitsPerSample", bits);
    const bool sign = type == OIIO::TypeDesc::INT8 || type == OIIO::TypeDesc::INT16 ||
                      type == OIIO::TypeDesc::INT32 || type == OIIO::TypeDesc::DOUBLE;
    std::vector<float> values(8 * 4 * 3);
    for (size_t i = 0; i < values.size(); ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(values.size() - 1);
        values[i] = sign ? 2 * t - 1 : t;
    }
    kv::test::save(path, spec, values);
}

// The image library's own conversion, as oiiotool IN -o OUT makes it.
void library_conversion(const std::string& from, const std::string& to)
{
    OIIO::ImageBuf source(from);
    ASSERT_TRUE(source.write(to)) << source.geterror();
}

double largest_difference(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size() || a.empty()) return INFINITY;
    double most = 0;
    for (size_t i = 0; i < a.size(); ++i)
        most = std::max(most, std::fabs(a[i] - b[i]));
    return most;
}

// TIFF holds every sample type the library reads: each is written back as the library's conversion
// writes it, with the same bits per sample, values and no word of a change. 32-bit integers and double
// pass through float in the render; everything else comes back exact.
TEST_F(Kv_Render_Types, TiffKeepsEverySampleType)
{
    struct Case {
        OIIO::TypeDesc type;
        int bits;
        std::string stored; // as the input line (and oiiotool --info) names it
    };
    const std::vector<Case> cases = {
        {OIIO::TypeDesc::INT8, 0, "int8"},      {OIIO::TypeDesc::INT16, 0, "int16"},
        {OIIO::TypeDesc::INT32, 0, "int"},      {OIIO::TypeDesc::UINT32, 0, "uint"},
        {OIIO::TypeDesc::DOUBLE, 0, "double"},  {OIIO::TypeDesc::UINT8, 1, "uint1"},
        {OIIO::TypeDesc::UINT8, 2, "uint2"},    {OIIO::TypeDesc::UINT8, 4, "uint4"},
        {OIIO::TypeDesc::UINT16, 12, "uint12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // A name of its own: the library's conversion reads through its cache of files by name.
        const std::string input = file(c.stored + ".tif"), reference = file("reference_" + c.stored + ".tif");
        save_ramp(input, c.type, c.bits);
        library_conversion(input, reference);
        const Command_Result r = run({"-i", input, "-o", file("out.tif")});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("(tiff, " + c.stored + ", "), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("cannot hold"), std::string::npos) << r.out;
        const Contents got = contents_of(file("out.tif")), want = contents_of(reference);
        EXPECT_EQ(formats_of(got.spec), formats_of(want.spec));
        EXPECT_EQ(got.spec.get_int_attribute("oiio:BitsPerSample"),
                  want.spec.get_int_attribute("oiio:BitsPerSample"));
        const bool through_float = c.type.size() == 4 || c.type == OIIO::TypeDesc::DOUBLE;
        EXPECT_LE(largest_difference(got.values, want.values), through_float ? 1.0 / (1 << 23) : 0.0);
    }
}

// Into formats that hold other types than the Source's: the library's conversion where it keeps as much
// as its format holds, the input's own values where it keeps less (int16 into OpenEXR as half), and each
// change said with what it loses; a type the format holds (uint32 in OpenEXR) is kept.
TEST_F(Kv_Render_Types, OtherFormatsGetTheNearestTypeTheyHoldAndSaySo)
{
    save_ramp(file("int8.tif"), OIIO::TypeDesc::INT8, 0);
    save_ramp(file("int16.tif"), OIIO::TypeDesc::INT16, 0);
    save_ramp(file("double.tif"), OIIO::TypeDesc::DOUBLE, 0);
    save_ramp(file("one_bit.tif"), OIIO::TypeDesc::UINT8, 1);
    save_ramp(file("uint32.tif"), OIIO::TypeDesc::UINT32, 0);
    struct Case {
        std::string input;
        std::string output;
        std::string formats;
        std::string message; // part of standard output or error
        bool library = true; // against the library's conversion; else the input's values (negative as 0
                             // in an unsigned format)
    };
    const auto in = [&](const std::string& output, const std::string& type, const std::string& from) {
        return "cannot hold " + from + " channels (R, G, B): '" + file(output) + "' is written as " + type;
    };
    const std::vector<Case> cases = {
        {"int16.tif", "out.exr", "float,float,float",
         in("out.exr", "float", "int16") + ", which holds every int16 value", false},
        {"double.tif", "out.exr", "float,float,float",
         in("out.exr", "float", "double") + ", with less precision", false},
        {"int16.tif", "out.png", "uint16,uint16,uint16",
         in("out.png", "uint16", "int16") + ", which holds only 0 .. 1 (negative values are written as 0)",
         false},
        {"int8.tif", "out.png", "uint8,uint8,uint8",
         in("out.png", "uint8", "int8") + ", which holds only 0 .. 1 (negative values are written as 0)"},
        {"one_bit.tif", "out.png", "uint8,uint8,uint8",
         in("out.png", "uint8", "1-bit") + ", which holds every 1-bit value"},
        // Kept as it is: said only in the line that names the output's channels.
        {"uint32.tif", "out.exr", "uint,uint,uint",
         file("out.exr") + " (8x4 OfxBitDepthFloat, R, G, B uint)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input + " to " + c.output);
        const Command_Result r = run({"-i", file(c.input), "-o", file(c.output)});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
        const Contents got = contents_of(file(c.output));
        EXPECT_EQ(formats_of(got.spec), c.formats);
        std::vector<double> want;
        if (c.library) {
            library_conversion(file(c.input), file("reference_" + c.output));
            want = contents_of(file("reference_" + c.output)).values;
        } else {
            want = contents_of(file(c.input)).values;
            if (c.formats.rfind("uint", 0) == 0)
                for (double& v : want)
                    v = std::max(v, 0.0);
        }
        const double step = c.formats.rfind("uint16", 0) == 0 ? 0.5 / 65535 : 0;
        EXPECT_LE(largest_difference(got.values, want), step + 1e-7);
    }
    // Values clipped into an unsigned format are counted with the lowest a signed Source held.
    const Command_Result clipped = run({"-i", file("int16.tif"), "-o", file("out.png")});
    EXPECT_NE(clipped.err.find("values below 0 (down to -1) are written as 0 in '" + file("out.png") +
                               "': its integer channels hold 0 .. 1"),
              std::string::npos)
        << clipped.err;
}

} // namespace
