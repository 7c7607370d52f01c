// kv-render on the files a compositor hands it: tiled files, damaged headers, straight alpha, channel
// formats, EXR data and display windows, named channels, and the mistakes it must refuse or warn about.
// Each case checks the exit code, the message, and the written file's pixels, format and windows
// against the input as the image library reads it.
#include <gtest/gtest.h>

#include "command_run.h"
#include "program_run.h"
#include "render_command.h"
#include "tiff_entries.h"

#include <OpenImageIO/deepdata.h>
#include <OpenImageIO/imageio.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {
namespace fs = std::filesystem;
using namespace kv::test;

// A picture of that header whose every value differs, k/255 so that every format holds it exactly; alpha
// from 1/255 up, so that straight colour survives premultiplication.
Picture pattern(OIIO::ImageSpec spec)
{
    Picture p{spec, std::vector<float>(spec.image_pixels() * static_cast<size_t>(spec.nchannels))};
    for (size_t i = 0; i < p.values.size(); ++i) {
        const bool alpha = spec.alpha_channel == static_cast<int>(i % static_cast<size_t>(spec.nchannels));
        p.values[i] = static_cast<float>(alpha ? 1 + (i * 7) % 255 : (i * 37 + 11) % 256) / 255.0f;
    }
    return p;
}

OIIO::ImageSpec rgba(int width, int height, OIIO::TypeDesc type)
{
    OIIO::ImageSpec spec(width, height, 4, type);
    spec.attribute("oiio:UnassociatedAlpha", 1);
    return spec;
}

std::string read_bytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Kv_Render_Files : public kv::test::Scratch_Folder_Test {};

// Rewrites the data window (x min, y min, x max, y max) of the `part`-th header of an EXR file.
void patch_data_window(const std::string& path, std::array<int, 4> box, int part = 0)
{
    std::string bytes = read_bytes(path);
    const std::string key("dataWindow\0box2i\0", 17);
    size_t at = bytes.find(key);
    for (int p = 0; p < part && at != std::string::npos; ++p)
        at = bytes.find(key, at + 1);
    ASSERT_NE(at, std::string::npos);
    std::memcpy(bytes.data() + at + key.size() + 4, box.data(), sizeof box);
    std::ofstream(path, std::ios::binary) << bytes;
}

// An EXR whose header claims a 100000 x 100000 data window over a few hundred bytes of file.
void write_damaged_exr(const std::string& path)
{
    save(path, pattern(OIIO::ImageSpec(8, 8, 4, OIIO::TypeDesc::HALF)));
    patch_data_window(path, {0, 0, 99999, 99999});
}

// A 61x43 RGBA TIFF whose position tags put its origin at (`position`, `position`), as the image
// library reads them (a float's precision).
void write_far_tiff(const std::string& path, unsigned position)
{
    OIIO::ImageSpec spec = rgba(61, 43, OIIO::TypeDesc::UINT8);
    spec.x = spec.y = 1; // written as position tags, rewritten below
    save(path, pattern(spec));
    std::string bytes = read_bytes(path);
    int found = 0;
    for (const kv::test::Tiff_Entry& e : kv::test::tiff_entries(bytes)) {
        if (e.tag != 286 && e.tag != 287) continue; // XPosition, YPosition: rationals
        const std::uint32_t rational[2] = {position, 1};
        std::memcpy(bytes.data() + kv::test::tiff_u32(bytes, e.at + 8), rational, sizeof rational);
        ++found;
    }
    ASSERT_EQ(found, 2);
    std::ofstream(path, std::ios::binary) << bytes;
}

// An EXR of two images: 8x8 half RGBA, then 6x4 float RGB in the same 8x8 display window.
void write_two_part_exr(const std::string& path)
{
    OIIO::ImageSpec parts[2] = {OIIO::ImageSpec(8, 8, 4, OIIO::TypeDesc::HALF),
                                OIIO::ImageSpec(6, 4, 3, OIIO::TypeDesc::FLOAT)};
    // The parts of a file need names of their own and one display window.
    parts[0].attribute("name", "beauty");
    parts[1].attribute("name", "diffuse");
    parts[1].full_width = parts[1].full_height = 8;
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->open(path, 2, parts)) << out->geterror();
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pattern(parts[0]).values.data())) << out->geterror();
    ASSERT_TRUE(out->open(path, parts[1], OIIO::ImageOutput::AppendSubimage)) << out->geterror();
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pattern(parts[1]).values.data())) << out->geterror();
    ASSERT_TRUE(out->close());
}

// An EXR of deep data: 4x4 pixels of one RGBA sample each.
void write_deep_exr(const std::string& path)
{
    OIIO::ImageSpec spec(4, 4, 4, OIIO::TypeDesc::FLOAT);
    spec.deep = true;
    OIIO::DeepData samples(spec);
    for (int p = 0; p < 16; ++p)
        samples.set_samples(p, 1);
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out && out->open(path, spec)) << OIIO::geterror();
    ASSERT_TRUE(out->write_deep_image(samples)) << out->geterror();
    ASSERT_TRUE(out->close());
}

// An OpenEXR of half channels, named R, G, B and then aov3, aov4 ... (no alpha), channel c holding
// (c % 8) / 8 everywhere; tiled when `tile` is given as width and height. A tile taller than the image
// is written as high as the image, which stores the same bytes, and its height set in the header after
// (the library would fill a whole tile in memory).
void write_half_exr(const std::string& path, int width, int height, int channels,
                    std::pair<int, int> tile = {})
{
    OIIO::ImageSpec spec(width, height, channels, OIIO::TypeDesc::HALF);
    for (int c = 3; c < channels; ++c)
        spec.channelnames[static_cast<size_t>(c)] = "aov" + std::to_string(c);
    spec.alpha_channel = -1;
    spec.tile_width = tile.first;
    spec.tile_height = std::min(tile.second, height);
    Picture p{spec, std::vector<float>(spec.image_pixels() * static_cast<size_t>(channels))};
    for (size_t i = 0; i < p.values.size(); ++i)
        p.values[i] = static_cast<float>(i % static_cast<size_t>(channels) % 8) / 8;
    save(path, p);
    if (tile.second <= height) return;
    std::string bytes = read_bytes(path);
    const std::string key("tiles\0tiledesc\0", 15);
    const size_t at = bytes.find(key);
    ASSERT_NE(at, std::string::npos);
    std::memcpy(bytes.data() + at + key.size() + 8, &tile.second, 4); // after the size and the width
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(Kv_Render_Files, EachFileCaseGivesTheRightFileOrAClearRefusal)
{
    // Inputs, made with the image library.
    OIIO::ImageSpec tiled_exr = rgba(64, 48, OIIO::TypeDesc::HALF);
    tiled_exr.tile_width = tiled_exr.tile_height = 16;
    tiled_exr.erase_attribute("oiio:UnassociatedAlpha");
    save(file("tiled.exr"), pattern(tiled_exr));
    OIIO::ImageSpec tiled_tif = rgba(40, 30, OIIO::TypeDesc::UINT16);
    tiled_tif.tile_width = tiled_tif.tile_height = 16;
    save(file("tiled.tif"), pattern(tiled_tif));
    write_damaged_exr(file("damaged.exr"));
    save(file("straight.png"), pattern(rgba(13, 9, OIIO::TypeDesc::UINT8)));
    save(file("deep16.png"), pattern(rgba(13, 9, OIIO::TypeDesc::UINT16)));
    save(file("deep16.tif"), pattern(rgba(13, 9, OIIO::TypeDesc::UINT16)));
    save(file("float.exr"), pattern(OIIO::ImageSpec(13, 9, 4, OIIO::TypeDesc::FLOAT)));
    OIIO::ImageSpec inside(40, 25, 4, OIIO::TypeDesc::HALF);
    inside.x = 10;
    inside.y = 5;
    inside.full_width = 64;
    inside.full_height = 36;
    save(file("data_window.exr"), pattern(inside));
    OIIO::ImageSpec overscan(70, 40, 4, OIIO::TypeDesc::HALF);
    overscan.x = -3;
    overscan.y = -2;
    overscan.full_width = 64;
    overscan.full_height = 36;
    save(file("overscan.exr"), pattern(overscan));
    OIIO::ImageSpec rgbaz(32, 4, 5, OIIO::TypeDesc::FLOAT);
    rgbaz.channelnames = {"R", "G", "B", "A", "Z"};
    Picture depth{rgbaz, std::vector<float>(32 * 4 * 5, 0.75f)};
    for (size_t i = 4; i < depth.values.size(); i += 5)
        depth.values[i] = 0.25f;
    save(file("rgbaz.exr"), depth);
    save(file("small.png"), pattern(rgba(13, 9, OIIO::TypeDesc::UINT8)));
    const std::string small_bytes = read_bytes(file("small.png"));
    // Reading: a depth channel beside colour, with no alpha.
    OIIO::ImageSpec rgbz(12, 8, 4, OIIO::TypeDesc::FLOAT);
    rgbz.channelnames = {"R", "G", "B", "Z"};
    rgbz.alpha_channel = -1;
    Picture rgbz_values{rgbz, std::vector<float>(12 * 8 * 4)};
    for (size_t i = 0; i < rgbz_values.values.size(); ++i)
        rgbz_values.values[i] = i % 4 == 3 ? 7.0f : 0.5f / static_cast<float>(1 + i % 4);
    save(file("rgbz.exr"), rgbz_values);
    // Reading: a row of pixels in one tall tile, and one of many channels, whose reading alone takes far
    // more than 16 MiB; and their like that fit.
    write_half_exr(file("tall_tile.exr"), 1024, 1, 4, {1024, 65536});
    write_half_exr(file("short_tiles.exr"), 1024, 4, 4, {1024, 64});
    write_half_exr(file("many_channels.exr"), 8192, 1, 1000);
    write_half_exr(file("some_channels.exr"), 2048, 1, 100);
    // Reading: headers the check before the image library must read whole or refuse: a long description,
    // a window of 2^32 - 1 pixels square in 1x1 tiles, two images in one file (whole, and with the second
    // one's window damaged), deep data.
    OIIO::ImageSpec described(16, 16, 4, OIIO::TypeDesc::FLOAT);
    described.attribute("ImageDescription", std::string(1100000, 'x'));
    save(file("long_description.exr"), pattern(described));
    OIIO::ImageSpec tiny_tiles(4, 4, 4, OIIO::TypeDesc::HALF);
    tiny_tiles.tile_width = tiny_tiles.tile_height = 1;
    save(file("tile_count.exr"), pattern(tiny_tiles));
    patch_data_window(file("tile_count.exr"), {INT_MIN, INT_MIN, INT_MAX - 1, INT_MAX - 1});
    write_two_part_exr(file("two_parts.exr"));
    fs::copy_file(file("two_parts.exr"), file("two_parts_damaged.exr"));
    patch_data_window(file("two_parts_damaged.exr"), {0, 0, 99999, 99999}, 1);
    write_deep_exr(file("deep.exr"));
    // Reading: origins far out, where 32-bit coordinates overflow, or beyond where a render reaches.
    write_far_tiff(file("far_2g.tif"), 2147483000);
    write_far_tiff(file("far_1g.tif"), 1073741800);
    write_far_tiff(file("far_4g.tif"), 4000000000);
    for (const int x : {1048546, 1048576}) {
        OIIO::ImageSpec far(30, 43, 4, OIIO::TypeDesc::HALF);
        far.x = x;
        far.full_width = 30;
        far.full_height = 43;
        save(file("far_" + std::to_string(x) + ".exr"), pattern(far));
    }
    // Reading: grey plates alike but for one pixel, 0 in one and +inf or NaN in the others.
    Picture plate{OIIO::ImageSpec(64, 64, 1, OIIO::TypeDesc::FLOAT), std::vector<float>(64 * 64)};
    for (size_t i = 0; i < plate.values.size(); ++i)
        plate.values[i] = static_cast<float>((i * 37) % 101) / 100;
    for (const auto& [name, value] : {std::pair<const char*, float>{"zero.exr", 0.0f},
                                      {"inf.exr", std::numeric_limits<float>::infinity()},
                                      {"nan.exr", std::numeric_limits<float>::quiet_NaN()}}) {
        plate.values[32 * 64 + 20] = value;
        save(file(name), plate);
    }

    // Reading: float values an integer processing depth cannot hold.
    save(file("overrange.exr"), Picture{OIIO::ImageSpec(2, 1, 4, OIIO::TypeDesc::FLOAT),
                                        {1.5f, 0.25f, -0.25f, 1, 3, 0.5f, -0.5f, 1}});

    const std::string copy = KV_MINIMAL_COPY_PLUGIN, probe = KV_ACTION_PROBE_PLUGIN,
                      nebulite = KV_NEBULITE_PLUGIN, zonaris = KV_ZONARIS_PLUGIN;
    struct Case {
        std::string name;
        std::string plugin;
        std::vector<std::string> args; // "@NAME" is a file in the test's folder
        int code = 0;
        std::string message = {};   // part of standard error (empty: standard error is empty)
        std::string expected = {};  // part of standard output
        std::string reference = {}; // input whose pixels, format and windows the output must have
        std::string format = {};    // the output's channel format, when it differs from the reference's
        std::function<void(const Picture&)> check = {}; // more checks of the written file
    };
    std::vector<Case> cases = {
        {"tiled EXR", copy, {"-i", "@tiled.exr", "-o", "@out.exr"}, 0, "", "", "tiled.exr"},
        {"tiled TIFF", copy, {"-i", "@tiled.tif", "-o", "@out.tif"}, 0, "", "", "tiled.tif"},
        {"tiled EXR as a clip",
         probe,
         {"-i", "@small.png", "--clip", "Depth=@tiled.exr", "-o", "@out.png"},
         0,
         "warning: the Depth image",
         "input Depth"},
        {"damaged EXR header",
         copy,
         {"-i", "@damaged.exr", "-o", "@out.exr", "--max-image-memory", "16M"},
         2,
         "the file is damaged: its header claims 100000x100000 pixels"},
        {"straight PNG round trip",
         copy,
         {"-i", "@straight.png", "-o", "@out.png"},
         0,
         "",
         "",
         "straight.png"},
        {"straight PNG at 16 bits",
         copy,
         {"-i", "@straight.png", "-o", "@out.png", "--depth", "16"},
         0,
         "",
         "",
         "straight.png"},
        {"16-bit PNG stays 16-bit", copy, {"-i", "@deep16.png", "-o", "@out.png"}, 0, "", "", "deep16.png"},
        {"16-bit TIFF stays 16-bit", copy, {"-i", "@deep16.tif", "-o", "@out.tif"}, 0, "", "", "deep16.tif"},
        {"float EXR processed at 8 bits stays float",
         copy,
         {"-i", "@float.exr", "-o", "@out.exr", "--depth", "8"},
         0,
         "",
         "",
         "",
         "float"},
        {"asked format",
         copy,
         {"-i", "@straight.png", "-o", "@out.exr", "-d", "half"},
         0,
         "",
         "",
         "",
         "half"},
        {"asked format the file cannot hold",
         copy,
         {"-i", "@float.exr", "-o", "@out.png", "-d", "float"},
         0,
         "png files cannot hold float channels",
         "",
         "",
         "uint16"},
        {"EXR data window", copy, {"-i", "@data_window.exr", "-o", "@out.exr"}, 0, "", "", "data_window.exr"},
        {"EXR overscan", copy, {"-i", "@overscan.exr", "-o", "@out.exr"}, 0, "", "", "overscan.exr"},
        {"named channel",
         probe,
         {"-i", "@small.png", "--clip", "Depth=@rgbaz.exr:Z", "-o", "@out.png", "--set", "pick=3,1"},
         0,
         "warning",
         "picked = 0.25"},
        {"colour instead of the named channel",
         probe,
         {"-i", "@small.png", "--clip", "Depth=@rgbaz.exr", "-o", "@out.png", "--set", "pick=3,1"},
         0,
         "warning",
         "picked = 0.75"},
        {"absent channel",
         probe,
         {"-i", "@small.png", "--clip", "Depth=@rgbaz.exr:Q", "-o", "@out.png"},
         2,
         "it has no channel 'Q' (its channels: R, G, B, A, Z)"},
        {"output names the input",
         copy,
         {"-i", "@small.png", "-o", "@small.png"},
         2,
         "is the Source input: writing it would replace the input"},
        {"Source given twice",
         copy,
         {"-i", "@small.png", "--clip", "Source=@small.png", "-o", "@out.png"},
         2,
         "the Source clip is given twice, by -i '" + file("small.png") + "' and by --clip Source='" +
             file("small.png") + "'; give one\nkv-render --help lists the options\n"},
        {"other sizes than the Source",
         probe,
         {"-i", "@small.png", "--clip", "Depth=@rgbaz.exr", "-o", "@out.png"},
         0,
         "warning: the Depth image '" + file("rgbaz.exr") + "' is 32x4, the Source image '" +
             file("small.png") + "' 13x9"},
        {"folder that takes no files",
         copy,
         {"-i", "@small.png", "-o", "/proc/out.png"},
         3,
         // Root is refused by the folder itself, another user may be refused by its permissions first.
         ::geteuid() == 0 ? "cannot write '/proc/out.png': the folder '/proc' takes no new files"
                          : "cannot write '/proc/out.png': "},
    };
    // Reading: which channels a file's image is made of, the values kv-render's own conversions hand
    // on, the memory a read takes, the headers it checks and the windows it takes. Blurred values are
    // compared within the effect's rounding.
    const auto values_are = [](std::vector<std::pair<std::string, float>> expected) {
        return [expected](const Picture& got) {
            for (const auto& [name, value] : expected) {
                const int c = got.spec.channelindex(name);
                ASSERT_GE(c, 0) << "no channel " << name;
                for (size_t i = static_cast<size_t>(c); i < got.values.size();
                     i += static_cast<size_t>(got.spec.nchannels))
                    ASSERT_NEAR(got.values[i], value, 1e-4f)
                        << name << " of pixel " << i / got.spec.nchannels;
            }
        };
    };
    // The file another run of the same arguments writes (its "-o" in the folder as "reference.exr").
    const auto same_as_run = [&](const std::string& plugin, std::vector<std::string> args) {
        return [this, plugin, args](const Picture& got) mutable {
            for (auto& a : args)
                if (a[0] == '@') a = file(a.substr(1));
            args.insert(args.end(), {"-o", file("reference.exr")});
            const Command_Result r = run(plugin, args);
            ASSERT_EQ(r.code, 0) << r.err;
            const Picture want = load(file("reference.exr"));
            ASSERT_EQ(got.values.size(), want.values.size());
            for (size_t i = 0; i < got.values.size(); ++i)
                ASSERT_EQ(got.values[i], want.values[i]) << "value " << i;
        };
    };
    const auto opaque = [](const Picture& got) {
        if (got.spec.alpha_channel < 0) return;
        for (size_t i = static_cast<size_t>(got.spec.alpha_channel); i < got.values.size();
             i += static_cast<size_t>(got.spec.nchannels))
            ASSERT_NEAR(got.values[i], 1.0f, 1e-4f) << "alpha of pixel " << i / got.spec.nchannels;
    };
    cases.insert(
        cases.end(),
        {
            {"a Z channel is no alpha",
             nebulite,
             {"-i", "@rgbz.exr", "-o", "@out.exr", "--set", "radius=3", "--set", "gamma_correction=false"},
             0,
             "",
             "",
             "",
             "float",
             [&](const Picture& got) {
                 values_are({{"R", 0.5f}, {"G", 0.25f}, {"B", 0.5f / 3}})(got);
                 opaque(got);
             }},
            {"float beyond 0 .. 1 clipped at 8 bits, and said",
             copy,
             {"-i", "@overrange.exr", "-o", "@out.exr", "--depth", "8"},
             0,
             "processing at 8 bits holds 0 .. 1: 2 values of '",
             "",
             "",
             "float",
             [&](const Picture& got) {
                 const std::vector<float> clipped = {1, 64 / 255.0f, 0, 1, 1, 128 / 255.0f, 0, 1};
                 ASSERT_EQ(got.values.size(), clipped.size());
                 for (size_t i = 0; i < clipped.size(); ++i)
                     EXPECT_EQ(got.values[i], clipped[i]) << "value " << i;
             }},
            {"float beyond 0 .. 1 processed in float, without a word",
             copy,
             {"-i", "@overrange.exr", "-o", "@out.exr"},
             0,
             "",
             "",
             "overrange.exr"},
            {"reading a tall tile takes more than the limit",
             copy,
             {"-i", "@tall_tile.exr", "-o", "@out.exr", "--max-image-memory", "16M"},
             2,
             "cannot read '" + file("tall_tile.exr") +
                 "': its 1024x1 pixels need 2.13 GiB of image memory (16.0 KiB as read, 2.13 GiB while "
                 "reading a row of its 1024x65536 tiles of all its 4 channels at once), over the limit of "
                 "16.0 MiB"},
            {"reading many channels takes more than the limit",
             copy,
             {"-i", "@many_channels.exr", "-o", "@out.exr", "--max-image-memory", "16M"},
             2,
             "while reading 1 row of all its 1000 channels at once), over the limit of 16.0 MiB"},
            {"short tiles within the limit",
             copy,
             {"-i", "@short_tiles.exr", "-o", "@out.exr", "--max-image-memory", "16M"},
             0,
             "",
             "",
             "",
             "half",
             values_are({{"R", 0.0f}, {"G", 0.125f}, {"B", 0.25f}})},
            {"some of many channels within the limit",
             copy,
             {"-i", "@some_channels.exr", "-o", "@out.exr", "--max-image-memory", "16M"},
             0,
             "",
             "",
             "",
             "half",
             [&](const Picture& got) {
                 values_are({{"R", 0.0f}, {"G", 0.125f}, {"B", 0.25f}})(got);
                 opaque(got);
             }},
            {"a header longer than a mebibyte",
             copy,
             {"-i", "@long_description.exr", "-o", "@out.exr"},
             0,
             "",
             "",
             "long_description.exr"},
            {"more tiles than a 64-bit count holds",
             copy,
             {"-i", "@tile_count.exr", "-o", "@out.exr"},
             2,
             "cannot read '" + file("tile_count.exr") +
                 "': the file is damaged: its header claims 4294967295x4294967295 pixels in "
                 "18446744065119617024 parts, more than its "},
            {"two images in one file",
             copy,
             {"-i", "@two_parts.exr", "-o", "@out.exr"},
             0,
             "holds one of the Source's 2 parts, part 'beauty' (R, G, B, A); left out: part 'diffuse' "
             "(R, G, B)",
             "",
             "two_parts.exr"},
            {"two images, the second one's header damaged",
             copy,
             {"-i", "@two_parts_damaged.exr", "-o", "@out.exr"},
             2,
             "the file is damaged: the headers of its 2 images claim 6251 parts, more than its "},
            {"deep data",
             copy,
             {"-i", "@deep.exr", "-o", "@out.exr"},
             2,
             "cannot read '" + file("deep.exr") +
                 "': it holds deep data (several samples per pixel), and kv-render reads only flat images"},
            {"origin near 2^31 in a TIFF, Nebulite",
             nebulite,
             {"-i", "@far_2g.tif", "-o", "@out.exr", "--set", "radius=0"},
             2,
             "cannot read '" + file("far_2g.tif") +
                 "': its data window (61x43 at 2147483008,2147483008) reaches "
                 "2147483069 pixels from the origin, beyond the 536870912 (2^29) kv-render takes"},
            {"origin near 2^31 in a TIFF, Zonaris",
             zonaris,
             {"-i", "@far_2g.tif", "-o", "@out.exr", "--set", "radius=0"},
             2,
             "pixels from the origin, beyond the 536870912 (2^29) kv-render takes"},
            {"origin near 2^30 in a TIFF",
             nebulite,
             {"-i", "@far_1g.tif", "-o", "@out.png", "--set", "radius=0"},
             2,
             "its data window (61x43 at 1073741824,1073741824) reaches 1073741885 pixels from the origin"},
            {"origin at 4e9 in a TIFF",
             nebulite,
             {"-i", "@far_4g.tif", "-o", "@out.exr", "--set", "radius=0"},
             2,
             "pixels from the origin, beyond the 536870912 (2^29) kv-render takes"},
            {"data window just within where a render reaches",
             nebulite,
             {"-i", "@far_1048546.exr", "-o", "@out.exr", "--set", "radius=0"},
             0,
             "",
             "",
             "far_1048546.exr"},
            {"data window beyond where a render reaches",
             nebulite,
             {"-i", "@far_1048576.exr", "-o", "@out.exr", "--set", "radius=0"},
             2,
             "cannot read '" + file("far_1048576.exr") +
                 "': its data window (30x43 at 1048576,0) reaches 1048606 pixels from the corner of its "
                 "display "
                 "window (30x43 at 0,0), beyond the 1048576 (2^20) kv-render renders"},
            {"output region beyond where a render reaches",
             nebulite,
             {"-i", "@far_1048546.exr", "-o", "@out.exr", "--set", "radius=10", "--set", "extend=true"},
             2,
             "cannot render: the plug-in's output region (1048536, -10) to (1048586, 53) reaches beyond "
             "1048576 "
             "pixels (2^20) from the corner of the display window"},
        });
    // kv-render's own conversions count a value that is not a number as 0, as the effects do: the
    // plate with a bad pixel renders as the plate with 0 there.
    for (const auto& [bad, option, value] :
         {std::tuple{"inf", "--depth", "8"}, std::tuple{"inf", "--depth", "16"},
          std::tuple{"inf", "--scale", "0.5"}, std::tuple{"nan", "--scale", "0.5"}})
        cases.push_back(
            {std::string(bad) + " at " + option + " " + value + " counts as 0",
             nebulite,
             {"-i", "@" + std::string(bad) + ".exr", "-o", "@out.exr", "--set", "radius=8", option, value},
             0,
             "",
             "",
             "",
             "float",
             same_as_run(nebulite, {"-i", "@zero.exr", "--set", "radius=8", option, value})});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file("out.png"));
        fs::remove(file("out.exr"));
        fs::remove(file("out.tif"));
        std::vector<std::string> args = c.args;
        std::string output;
        for (size_t i = 0; i < args.size(); ++i) {
            for (size_t at; (at = args[i].find('@')) != std::string::npos;)
                args[i].replace(at, 1, dir_.string() + "/");
            if (i > 0 && args[i - 1] == "-o") output = args[i];
        }
        const Command_Result r = run(c.plugin, args);
        EXPECT_EQ(r.code, c.code) << r.err;
        if (c.message.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
        EXPECT_EQ(read_bytes(file("small.png")), small_bytes) << "an input was changed";
        if (c.code != 0) {
            if (output != file("small.png")) {
                EXPECT_FALSE(fs::exists(output));
            }
            continue;
        }
        const Picture got = load(output);
        ASSERT_FALSE(got.values.empty()) << output;
        if (!c.format.empty()) {
            EXPECT_EQ(got.spec.format.c_str(), c.format);
        }
        if (c.check) c.check(got);
        if (c.reference.empty()) continue;
        const Picture want = load(file(c.reference));
        if (c.format.empty()) {
            EXPECT_EQ(got.spec.format, want.spec.format);
        }
        EXPECT_EQ(data_window(got.spec), data_window(want.spec));
        EXPECT_EQ(display_window(got.spec), display_window(want.spec));
        ASSERT_EQ(got.values.size(), want.values.size());
        for (size_t i = 0; i < got.values.size(); ++i)
            ASSERT_EQ(got.values[i], want.values[i]) << "value " << i;
    }
    // Told to, the input is replaced.
    const Command_Result allowed =
        run(copy, {"-i", file("small.png"), "-o", file("small.png"), "--overwrite-input", "-d", "uint16"});
    EXPECT_EQ(allowed.code, 0) << allowed.err;
    EXPECT_EQ(load(file("small.png")).spec.format, OIIO::TypeDesc::UINT16);
}

// The output against the Source, as the image tools keep it: channels, alpha, channel formats,
// metadata and layout, and every change said. Each row names what the written file must hold; `check`
// looks at its values (straight, as the file stores them) where a reference input cannot say it.
TEST_F(Kv_Render_Files, OutputKeepsWhatTheSourceHeld)
{
    // A straight-alpha PNG: an opaque block on a transparent frame.
    Picture block{rgba(64, 32, OIIO::TypeDesc::UINT8), std::vector<float>(64 * 32 * 4, 0.0f)};
    for (int y = 8; y < 24; ++y)
        for (int x = 16; x < 40; ++x) {
            const float v[4] = {0.9f, 0.6f, 0.2f, 1.0f};
            std::copy(v, v + 4, block.values.begin() + (y * 64 + x) * 4);
        }
    save(file("block.png"), block);
    const std::string whole = read_bytes(file("block.png"));
    // Its image data damaged within its chunk (a wrong checksum), which shows only when its pixels are read.
    std::string damaged = whole;
    damaged[whole.find("IDAT") + 10] ^= 0x55;
    std::ofstream(file("damaged_pixels.png"), std::ios::binary) << damaged;
    // Colour without alpha, grey, and half colour beyond 0 .. 1.
    save(file("rgb.exr"), pattern(OIIO::ImageSpec(16, 8, 3, OIIO::TypeDesc::HALF)));
    const Picture rgb = load(file("rgb.exr"));
    save(file("grey.png"), pattern(OIIO::ImageSpec(16, 8, 1, OIIO::TypeDesc::UINT8)));
    const Picture grey = load(file("grey.png"));
    Picture bright = pattern(OIIO::ImageSpec(16, 8, 4, OIIO::TypeDesc::HALF));
    bright.values[0] = 50.0f;
    bright.values[1] = -0.5f;
    save(file("bright.exr"), bright);
    // A render's R, G, B and Z (no alpha), and a tiled PIZ plate with half R, G, B, A, a float Z and
    // metadata; Z is 7 + x + 10 y.
    OIIO::ImageSpec rgbz_spec(16, 8, 4, OIIO::TypeDesc::HALF);
    rgbz_spec.channelnames = {"R", "G", "B", "Z"};
    rgbz_spec.channelformats = {OIIO::TypeDesc::HALF, OIIO::TypeDesc::HALF, OIIO::TypeDesc::HALF,
                                OIIO::TypeDesc::FLOAT};
    rgbz_spec.alpha_channel = -1;
    Picture depth = pattern(rgbz_spec);
    for (size_t p = 0; p < 16 * 8; ++p)
        depth.values[p * 4 + 3] = 7.0f + static_cast<float>(p % 16) + 10.0f * static_cast<float>(p / 16);
    save(file("rgbz.exr"), depth);
    const Picture rgbz = load(file("rgbz.exr"));
    OIIO::ImageSpec plate_spec(32, 16, 5, OIIO::TypeDesc::HALF);
    plate_spec.channelnames = {"R", "G", "B", "A", "Z"};
    plate_spec.channelformats = {OIIO::TypeDesc::HALF, OIIO::TypeDesc::HALF, OIIO::TypeDesc::HALF,
                                 OIIO::TypeDesc::HALF, OIIO::TypeDesc::FLOAT};
    plate_spec.alpha_channel = 3;
    plate_spec.tile_width = plate_spec.tile_height = 16;
    plate_spec.attribute("compression", "piz");
    plate_spec.attribute("Artist", "A. Compositor");
    plate_spec.attribute("studio:shot", "sh010");
    const int fps[2] = {24, 1};
    plate_spec.attribute("FramesPerSecond", OIIO::TypeRational, fps);
    Picture plate_values = pattern(plate_spec);
    for (size_t p = 0; p < 32 * 16; ++p)
        plate_values.values[p * 5 + 4] = 1000.5f + static_cast<float>(p);
    save(file("plate.exr"), plate_values);
    const Picture plate = load(file("plate.exr"));
    // The values of channel `c` of a picture of `n` channels.
    const auto channel = [](const Picture& p, int c) {
        std::vector<float> v;
        for (size_t i = static_cast<size_t>(c); i < p.values.size();
             i += static_cast<size_t>(p.spec.nchannels))
            v.push_back(p.values[i]);
        return v;
    };

    const std::string copy = KV_MINIMAL_COPY_PLUGIN, nebulite = KV_NEBULITE_PLUGIN;
    struct Case {
        std::string name;
        std::string plugin;
        std::vector<std::string> args; // "@NAME" is a file in the test's folder; the output is "-o"'s
        int code = 0;
        std::string message = {};  // part of standard error (empty: standard error is empty)
        std::string expected = {}; // part of standard output
        std::string channels = {}; // the output's channel names, "R,G,B,A" (empty: not checked)
        std::string formats = {};  // the output's channel formats, "half,half,half,float"
        std::function<void(const Picture&)> check = {};
    };
    const std::vector<Case> cases = {
        {"straight alpha blurred: no colour where the stored alpha is 0",
         nebulite,
         {"-i", "@block.png", "-o", "@out.png", "--set", "radius=5", "--set", "gamma_correction=false"},
         0,
         "",
         "",
         "R,G,B,A",
         "uint8,uint8,uint8,uint8",
         [](const Picture& p) {
             size_t clear = 0;
             for (size_t i = 0; i + 4 <= p.values.size(); i += 4)
                 if (p.values[i + 3] == 0) {
                     ++clear;
                     ASSERT_EQ(p.values[i] + p.values[i + 1] + p.values[i + 2], 0.0f) << "pixel " << i / 4;
                 }
             EXPECT_GT(clear, size_t{500});
         }},
        {"an output folder that is missing is reported before any input is read",
         copy,
         {"-i", "@damaged_pixels.png", "-o", "@missing/out.png"},
         2,
         "cannot write '" + file("missing/out.png") + "': there is no folder"},
        {"colour without alpha stays so",
         copy,
         {"-i", "@rgb.exr", "-o", "@out.exr"},
         0,
         "",
         "",
         "R,G,B",
         "half,half,half",
         [&](const Picture& p) { EXPECT_EQ(p.values, rgb.values); }},
        {"alpha the effect made is written and said",
         nebulite,
         {"-i", "@rgb.exr", "-o", "@out.exr", "--set", "radius=2", "--set", "extend=true"},
         0,
         "",
         "the render made alpha that is not 1 everywhere, where the Source has none: '" + file("out.exr") +
             "' is written with it",
         "R,G,B,A",
         "half,half,half,half",
         [&](const Picture& p) {
             EXPECT_LT(p.values[3], 0.01f) << "the corner the blur grew into";
             EXPECT_EQ(data_window(p.spec), "20x12+-2+-2");
         }},
        {"grey stays grey",
         copy,
         {"-i", "@grey.png", "-o", "@out.png"},
         0,
         "",
         "",
         "Y",
         "uint8",
         [&](const Picture& p) { EXPECT_EQ(p.values, grey.values); }},
        {"grey blurred stays grey",
         nebulite,
         {"-i", "@grey.png", "-o", "@out.png", "--set", "radius=2"},
         0,
         "",
         "",
         "Y",
         "uint8"},
        {"grey that the effect coloured is written as colour and said",
         nebulite,
         {"-i", "@grey.png", "-o", "@out.png", "--set", "radius=3", "--set", "outside_horizontal=3", "--set",
          "outside_color=1,0,0,1"},
         0,
         "",
         "the render's R, G and B differ where the Source is grey: '" + file("out.png") +
             "' is written as colour",
         "R,G,B",
         "uint8,uint8,uint8",
         [&](const Picture& p) { EXPECT_GT(p.values[0], p.values[1]) << "red from the left edge"; }},
        // Its writer would store -0.5 beside 50 as another value.
        {"HDR holds no negative values: written as 0 and said",
         copy,
         {"-i", "@bright.exr", "-o", "@out.hdr"},
         0,
         "1 values below 0 (down to -0.5) are written as 0 in '" + file("out.hdr") +
             "': its channels share an exponent and hold no negative values",
         "",
         "R,G,B",
         "float,float,float"},
        {"HDR holds no alpha: dropped and said",
         copy,
         {"-i", "@block.png", "-o", "@out.hdr"},
         0,
         "hdr files hold no alpha: '" + file("out.hdr") + "' is written without it",
         "",
         "R,G,B",
         "float,float,float"},
        {"HDR holds no grey: R = G = B, said",
         copy,
         {"-i", "@grey.png", "-o", "@out.hdr"},
         0,
         "hdr files hold about 8 significant bits",
         "hdr files hold no grey: '" + file("out.hdr") + "' is written as colour, R = G = B",
         "R,G,B",
         "float,float,float",
         [&](const Picture& p) {
             // A shared exponent over 8-bit mantissas: close, not exact.
             EXPECT_EQ(channel(p, 0), channel(p, 2));
             for (size_t i = 0; i < grey.values.size(); ++i)
                 ASSERT_NEAR(channel(p, 1)[i], grey.values[i], grey.values[i] / 128) << "value " << i;
         }},
        {"half beyond 0 .. 1 into PNG: the clipping is said",
         copy,
         {"-i", "@bright.exr", "-o", "@out.png"},
         0,
         "png files cannot hold half channels (R, G, B, A): '" + file("out.png") +
             "' is written as uint16, which holds only 0 .. 1",
         "",
         "R,G,B,A",
         "uint16,uint16,uint16,uint16",
         [&](const Picture& p) {
             EXPECT_EQ(p.values[0], 1.0f);
             EXPECT_EQ(p.values[1], 0.0f);
         }},
        {"half asked of TIFF: float, said",
         copy,
         {"-i", "@rgb.exr", "-o", "@out.tif", "-d", "half"},
         0,
         "",
         "tiff files cannot hold half channels (R, G, B): '" + file("out.tif") +
             "' is written as float, which holds every half value",
         "R,G,B",
         "float,float,float"},
        {"R, G, B and Z: no alpha, Z kept as it is",
         nebulite,
         {"-i", "@rgbz.exr", "-o", "@out.exr"},
         0,
         "",
         "kept channel Z from the Source",
         "R,G,B,Z",
         "half,half,half,float",
         [&](const Picture& p) { EXPECT_EQ(channel(p, 3), channel(rgbz, 3)); }},
        {"Z kept at its pixels, 0 where the output grew past the Source",
         nebulite,
         {"-i", "@rgbz.exr", "-o", "@out.exr", "--set", "radius=1", "--set", "extend=true"},
         0,
         "",
         "kept channel Z from the Source",
         "R,G,B,A,Z",
         "half,half,half,half,float",
         [&](const Picture& p) {
             ASSERT_EQ(data_window(p.spec), "18x10+-1+-1");
             const std::vector<float> z = channel(p, 4);
             EXPECT_EQ(z[0], 0.0f);
             EXPECT_EQ(z[18 + 1], 7.0f) << "the Source's first pixel";
             EXPECT_EQ(z[18 * 8 + 16], 7.0f + 15 + 70) << "the Source's last pixel";
             EXPECT_EQ(z[18 * 8 + 17], 0.0f);
         }},
        {"metadata, channel formats, tiles and compression kept",
         copy,
         {"-i", "@plate.exr", "-o", "@out.exr"},
         0,
         "",
         "kept channel Z from the Source",
         "R,G,B,A,Z",
         "half,half,half,half,float",
         [&](const Picture& p) {
             EXPECT_EQ(p.values, plate.values);
             EXPECT_EQ(p.spec.tile_width, 16);
             EXPECT_EQ(p.spec.tile_height, 16);
             EXPECT_EQ(p.spec.get_string_attribute("compression"), "piz");
             EXPECT_EQ(p.spec.get_string_attribute("Artist"), "A. Compositor");
             EXPECT_EQ(p.spec.get_string_attribute("studio:shot"), "sh010");
             const OIIO::ParamValue* rate = p.spec.find_attribute("FramesPerSecond", OIIO::TypeRational);
             ASSERT_TRUE(rate);
             EXPECT_EQ(static_cast<const int*>(rate->data())[0], 24);
         }},
        {"a PNG holds no Z: dropped and said",
         copy,
         {"-i", "@plate.exr", "-o", "@out.png"},
         0,
         "warning: png files hold no further channels: '" + file("out.png") +
             "' is written without Z from the Source",
         "",
         "R,G,B,A",
         "uint16,uint16,uint16,uint16",
         [&](const Picture& p) { EXPECT_EQ(p.spec.get_string_attribute("Artist"), "A. Compositor"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        std::string output;
        for (size_t i = 0; i < args.size(); ++i) {
            for (size_t at; (at = args[i].find('@')) != std::string::npos;)
                args[i].replace(at, 1, dir_.string() + "/");
            if (i > 0 && args[i - 1] == "-o") output = args[i];
        }
        fs::remove(output);
        const Command_Result r = run(c.plugin, args);
        EXPECT_EQ(r.code, c.code) << r.err;
        if (c.message.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
        if (c.code != 0) {
            EXPECT_FALSE(fs::exists(output));
            continue;
        }
        const Picture got = load(output);
        ASSERT_FALSE(got.values.empty()) << output;
        std::string names, formats;
        for (int ch = 0; ch < got.spec.nchannels; ++ch) {
            names += (ch ? "," : "") + got.spec.channelnames[static_cast<size_t>(ch)];
            formats += std::string(ch ? "," : "") + got.spec.channelformat(ch).c_str();
        }
        if (!c.channels.empty()) {
            EXPECT_EQ(names, c.channels);
        }
        if (!c.formats.empty()) {
            EXPECT_EQ(formats, c.formats);
        }
        if (c.check) c.check(got);
    }
}

using kv::test::Program_Run;
using kv::test::run_program;

// A damaged header is refused before the image library allocates what it claims: the whole run stays
// within a small fraction of the 100000 x 100000 pixels.
TEST_F(Kv_Render_Files, DamagedHeaderIsRefusedWithinTheMemoryBound)
{
    write_damaged_exr(file("damaged.exr"));
    const Program_Run r =
        run_program({"-i", file("damaged.exr"), "-o", file("out.exr"), "--max-image-memory", "16M"});
    EXPECT_EQ(r.code, 2);
    // The program with its libraries takes about 140 MB here (more under a sanitizer); the header alone
    // claimed over 40 GB.
#if KV_ADDRESS_SANITIZER
    const long most_kilobytes = 1024L * 1024;
#else
    const long most_kilobytes = 400L * 1024;
#endif
    EXPECT_LT(r.peak_kilobytes, most_kilobytes) << "kilobytes";
}

// What reading a file takes counts against --max-image-memory along with its image: a row of pixels in
// one 1024x16384 tile, or with 1000 channels, which the image library decodes whole, is refused, their
// like that fit are read, and no run takes more than the limit beyond a run on a tiny file. (The table
// has a row in one 1024x65536 tile, which takes longer to open under the address sanitizer.)
TEST_F(Kv_Render_Files, TilesAndChannelsStayWithinTheMemoryBound)
{
    save(file("tiny.png"), pattern(rgba(13, 9, OIIO::TypeDesc::UINT8)));
    write_half_exr(file("tile_16384.exr"), 1024, 1, 4, {1024, 16384});
    write_half_exr(file("short_tiles.exr"), 1024, 4, 4, {1024, 64});
    write_half_exr(file("many_channels.exr"), 8192, 1, 1000);
    write_half_exr(file("some_channels.exr"), 2048, 1, 100);
    const std::vector<std::string> limit = {"-o", file("out.exr"), "--max-image-memory", "16M"};
    const auto run_on = [&](const std::string& name) {
        std::vector<std::string> args = {"-i", file(name)};
        args.insert(args.end(), limit.begin(), limit.end());
        return run_program(args);
    };
    const Program_Run tiny = run_on("tiny.png");
    ASSERT_EQ(tiny.code, 0);
    // The limit, and as much again for what the program allocates besides images (under the address
    // sanitizer, freed memory is held back for a while).
#if KV_ADDRESS_SANITIZER
    const long most_kilobytes = tiny.peak_kilobytes + 64L * 1024;
#else
    const long most_kilobytes = tiny.peak_kilobytes + 32L * 1024;
#endif
    for (const auto& [name, code] : std::vector<std::pair<std::string, int>>{{"tile_16384.exr", 2},
                                                                             {"short_tiles.exr", 0},
                                                                             {"many_channels.exr", 2},
                                                                             {"some_channels.exr", 0}}) {
        SCOPED_TRACE(name);
        const Program_Run r = run_on(name);
        EXPECT_EQ(r.code, code);
        EXPECT_LT(r.peak_kilobytes, most_kilobytes) << "kilobytes";
    }
}

// Transparent white beside opaque blue, blurred: the white carries no coverage, so wherever the result
// has any, its straight colour is the blue alone.
TEST_F(Kv_Render_Files, StraightAlphaIsPremultipliedBeforeTheEffect)
{
    Picture in{rgba(24, 12, OIIO::TypeDesc::UINT8), std::vector<float>(24 * 12 * 4)};
    for (size_t p = 0; p < 24 * 12; ++p) {
        const bool blue = p % 24 >= 12;
        const float v[4] = {blue ? 0.0f : 1.0f, blue ? 0.0f : 1.0f, 1.0f, blue ? 1.0f : 0.0f};
        std::copy(v, v + 4, in.values.begin() + static_cast<std::ptrdiff_t>(p * 4));
    }
    save(file("edge.png"), in);
    const Command_Result r =
        run(KV_NEBULITE_PLUGIN, {"-i", file("edge.png"), "-o", file("out.png"), "--set", "radius=5"});
    ASSERT_EQ(r.code, 0) << r.err;
    const Picture got = load(file("out.png"));
    ASSERT_EQ(got.values.size(), in.values.size());
    bool spread = false;
    for (size_t p = 0; p < 24 * 12; ++p) {
        const float* v = &got.values[p * 4];
        if (v[3] == 0) continue;
        spread = spread || (p % 24 < 12 && v[3] > 0);
        EXPECT_LE(v[0], 1.0f / 255) << "pixel " << p;
        EXPECT_LE(v[1], 1.0f / 255) << "pixel " << p;
        EXPECT_GE(v[2], 254.0f / 255) << "pixel " << p;
    }
    EXPECT_TRUE(spread) << "the blur spread no coverage into the transparent half";
}

// Ranges and defaults as the plug-in declares them, digit for digit.
TEST_F(Kv_Render_Files, ListShowsEveryNumberExactly)
{
    const Command_Result r = run(KV_ZONARIS_PLUGIN, {"--list"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("range [0 .. 9999999]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("range [-1000000 .. 1000000]"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("e+"), std::string::npos) << r.out;
}

// On a terminal the phases show in place on standard error; elsewhere, or with --quiet, nothing does.
TEST_F(Kv_Render_Files, ProgressShowsOnlyOnATerminal)
{
    save(file("in.png"), pattern(rgba(13, 9, OIIO::TypeDesc::UINT8)));
    const std::vector<std::string> args = {"-i", file("in.png"), "-o", file("out.png")};
    const Command_Result shown = run(KV_MINIMAL_COPY_PLUGIN, args, true);
    ASSERT_EQ(shown.code, 0) << shown.err;
    for (const char* phase : {"\rkv-render: reading ", "\rkv-render: rendering, ", "\rkv-render: writing "})
        EXPECT_NE(shown.err.find(phase), std::string::npos) << shown.err;
    EXPECT_EQ(shown.err.substr(shown.err.size() - 4), "\r\033[K") << "the line is cleared at the end";
    EXPECT_EQ(run(KV_MINIMAL_COPY_PLUGIN, args, false).err, "");
    std::vector<std::string> quiet = args;
    quiet.push_back("--quiet");
    EXPECT_EQ(run(KV_MINIMAL_COPY_PLUGIN, quiet, true).err, "");
    // Standard output on the same terminal: each of its lines starts on a line of its own, never after
    // the progress line.
    std::vector<std::string> command = {KV_MINIMAL_COPY_PLUGIN};
    command.insert(command.end(), args.begin(), args.end());
    std::ostringstream terminal;
    ASSERT_EQ(kv::render::run_render_command(command, terminal, terminal, true), 0);
    const std::string both = terminal.str();
    for (const char* line : {"input Source: ", "rendered "}) {
        const size_t at = both.find(line);
        ASSERT_NE(at, std::string::npos) << both;
        EXPECT_TRUE(at == 0 || both[at - 1] == '\n' || (at >= 4 && both.compare(at - 4, 4, "\r\033[K") == 0))
            << both;
    }
}

// SIGINT, SIGTERM or SIGHUP (a closed terminal) during a render: the program ends with the signal's
// status and the hidden temporary file beside the target is gone; the target keeps its content.
TEST_F(Kv_Render_Files, SignalRemovesTheTemporaryFile)
{
    Picture ramp{rgba(960, 640, OIIO::TypeDesc::UINT8), std::vector<float>(960 * 640 * 4, 1.0f)};
    for (size_t i = 0; i < ramp.values.size(); ++i)
        if (i % 4 != 3) ramp.values[i] = static_cast<float>(i / 4 / 960) / 640.0f;
    save(file("ramp.png"), ramp);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const fs::path folder = dir_ / ("out_" + std::to_string(signal));
        fs::create_directories(folder);
        std::ofstream(folder / "out.png") << "old";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::execl(KV_RENDER, KV_RENDER, KV_ZONARIS_PLUGIN, "-i", file("ramp.png").c_str(), "--clip",
                    ("Depth=" + file("ramp.png")).c_str(), "-o", (folder / "out.png").c_str(), "--threads",
                    "1", "--set", "radius=150", "--quiet", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The temporary file is claimed before the render starts: wait for it however busy the machine
        // is, or until the program has ended without it.
        bool claimed = false, ended = false;
        int status = 0;
        while (!claimed && !ended) {
            for (const auto& entry : fs::directory_iterator(folder))
                claimed = claimed || entry.path().filename().string().rfind(".out.kv-render-", 0) == 0;
            ended = !claimed && ::waitpid(child, &status, WNOHANG) == child;
            if (!claimed && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(claimed) << "kv-render ended before it claimed the temporary file, exit status "
                             << WEXITSTATUS(status);
        ::kill(child, signal);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal);
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"out.png"});
        EXPECT_EQ(read_bytes(folder / "out.png"), "old");
    }
}

} // namespace
