// kv-render on OpenEXR files made with the OpenEXR library, whose values are known from how they were
// made (or, for lossy compressions, from OpenEXR's own decoding of the same file), and kv-render's
// OpenEXR outputs read back with OpenEXR.
#include <gtest/gtest.h>

#include "command_run.h"
#include "exr_files.h"
#include "image_io.h"
#include "known_image.h"

#include <Imath/half.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace kv::test;

class Kv_Render_Exr : public Scratch_Folder_Test {};

// An image's values as kv-render reads them: uint channels' integers over the largest 32-bit code.
Known_Image normalised(Known_Image image, const Exr_Header& header)
{
    for (size_t c = 0; c < header.samples.size(); ++c)
        if (header.samples[c] == Exr_Sample::uint32)
            for (int y = 0; y < image.height; ++y)
                for (int x = 0; x < image.width; ++x)
                    image.at(x, y, static_cast<int>(c)) /= largest_code(32);
    return image;
}

bool lossless(const Exr_Layout& l)
{
    const bool lossy = l.compression == "b44" || l.compression == "b44a" || l.compression == "dwaa" ||
                       l.compression == "dwab" ||
                       (l.compression == "pxr24" && l.sample == Exr_Sample::float32);
    return !lossy;
}

// A picture for a file in `layout`: values exact in half in half and float channels, codes of `bits`
// as integers in uint ones (24: codes that a float holds, as kv-render's rendering does).
Known_Image exr_pattern(int width, int height, const std::vector<std::string>& channels, const Exr_Layout& l,
                        int bits = 24)
{
    Known_Image image = known_pattern(width, height, channels, 0);
    const Known_Image codes = known_pattern(width, height, channels, bits);
    for (int c = 0; c < image.count(); ++c)
        if ((static_cast<size_t>(c) < l.samples.size() ? l.samples[static_cast<size_t>(c)] : l.sample) ==
            Exr_Sample::uint32)
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    image.at(x, y, c) = std::round(codes.at(x, y, c) * largest_code(bits));
    return image;
}

struct Read_Case {
    std::string name;
    std::vector<std::string> channels;
    Exr_Layout layout;
};

Exr_Layout exr(Exr_Sample sample, const std::string& compression = "zip")
{
    Exr_Layout l;
    l.sample = sample;
    l.compression = compression;
    return l;
}

// Every layout (Y, YA, RGB, RGBA, further channels), sample type (half, float, uint, mixed) and
// compression, in scanlines and tiles, its data window within or beyond a display window of its own:
// kv-render reads each as OpenEXR decodes it, which is the image made wherever the compression keeps
// every value.
TEST_F(Kv_Render_Exr, EveryLayoutReadsAsOpenExrDecodesIt)
{
    const Exr_Sample h = Exr_Sample::half, f = Exr_Sample::float32, u = Exr_Sample::uint32;
    const std::vector<std::string> rgba{"R", "G", "B", "A"};
    const auto tiles = [](Exr_Layout l, int tile) {
        l.tile = tile;
        return l;
    };
    const auto window = [](Exr_Layout l, int x, int y, int w, int h) {
        l.data_x = x;
        l.data_y = y;
        l.display_width = w;
        l.display_height = h;
        return l;
    };
    const auto mixed = [](Exr_Layout l, std::vector<Exr_Sample> samples) {
        l.samples = std::move(samples);
        return l;
    };
    std::vector<Read_Case> cases = {
        {"y_half", {"Y"}, exr(h)},
        {"ya_half", {"Y", "A"}, exr(h)},
        {"rgb_float", {"R", "G", "B"}, exr(f)},
        {"rgba_half", rgba, exr(h)},
        {"rgba_float", rgba, exr(f)},
        {"rgb_uint", {"R", "G", "B"}, exr(u)},
        {"y_uint", {"Y"}, exr(u)},
        {"rgba_z_id", {"R", "G", "B", "A", "Z", "id"}, mixed(exr(h), {h, h, h, h, f, u})},
        {"rgb_further", {"R", "G", "B", "N.x", "N.y"}, exr(f)},
        {"tiles", rgba, tiles(exr(h), 8)},
        {"tiles_float_piz", {"R", "G", "B"}, tiles(exr(f, "piz"), 16)},
        {"window_inside", rgba, window(exr(h), 3, 2, 20, 12)},
        {"window_beyond", rgba, window(exr(h), -4, -3, 9, 5)},
        {"window_tiles", {"Y", "A"}, tiles(window(exr(f), 5, 7, 8, 8), 8)},
    };
    for (const char* c : {"none", "rle", "zips", "zip", "piz", "pxr24", "b44", "b44a", "dwaa", "dwab"})
        for (Exr_Sample s : {h, f})
            cases.push_back({std::string(c) + (s == h ? "_half" : "_float"), rgba, exr(s, c)});
    cases.push_back({"pxr24_uint", {"R", "G", "B"}, exr(u, "pxr24")});
    for (const Read_Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Known_Image image = exr_pattern(13, 7, c.channels, c.layout);
        const std::string path = file(c.name + ".exr");
        write_exr(path, image, c.layout);
        const Exr_Header header = read_exr_header(path);
        Known_Image decoded = read_exr(path);
        if (lossless(c.layout)) expect_same(decoded, image, 0, c.name + " decoded by OpenEXR");
        expect_read(path, as_rendered(normalised(decoded, header), false), 1e-7, c.name);
        // The data window where it lies in the display window.
        kv::render::Image_File_Info info;
        std::string error;
        ASSERT_TRUE(kv::render::read_image_info(kv::render::Image_Source{path, {}, false}, info, error))
            << error;
        EXPECT_EQ(info.data.x - info.display.x, c.layout.data_x);
        EXPECT_EQ(info.data.y - info.display.y, c.layout.data_y);
        EXPECT_EQ(info.display.width, c.layout.display_width > 0 ? c.layout.display_width : 13);
    }
}

// Luminance and chroma (Y, RY, BY, the chroma at half resolution), as OpenEXR's RGBA interface writes
// them: the image library's reader takes no channel of another resolution, and says so; never read as
// grey beside two further channels.
TEST_F(Kv_Render_Exr, LuminanceAndChromaAreRefused)
{
    write_exr_luminance_chroma(file("yc.exr"), known_pattern(14, 8, {"R", "G", "B", "A"}, 0));
    ASSERT_EQ(read_exr_header(file("yc.exr")).channels, (std::vector<std::string>{"Y", "A", "BY", "RY"}));
    const Command_Result r = run(KV_MINIMAL_COPY_PLUGIN, {"-i", file("yc.exr"), "-o", file("out.exr")});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("cannot read '" + file("yc.exr") + "': Subsampled channels are not supported"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(file("out.exr")));
}

// The parts of a multi-part file: the first is read, or the one named or numbered, or the first that
// holds the channels named.
TEST_F(Kv_Render_Exr, PartsAreReadAsNamed)
{
    const Known_Image beauty = known_pattern(13, 7, {"R", "G", "B", "A"}, 0),
                      depth = known_pattern(9, 5, {"Z"}, 0);
    Exr_Layout first = exr(Exr_Sample::half), second = exr(Exr_Sample::float32, "piz");
    first.name = "beauty";
    second.name = "depth";
    second.tile = 16;
    second.display_width = 13; // the parts of a file share a display window
    second.display_height = 7;
    write_exr(file("parts.exr"), {Exr_Part{beauty, first}, Exr_Part{depth, second}});
    ASSERT_EQ(read_exr_header(file("parts.exr")).parts, 2);
    expect_read(file("parts.exr"), as_rendered(beauty, false), 1e-7, "the first part");
    for (const char* named : {"@depth", "@1", ":Z", "@depth:Z"})
        expect_read(file("parts.exr") + named, as_rendered(depth, false), 1e-7, named);
}

// Copies cut short are refused, never read with made-up pixels.
TEST_F(Kv_Render_Exr, CutCopiesAreRefused)
{
    const Known_Image image = known_pattern(40, 40, {"R", "G", "B", "A"}, 0);
    Exr_Layout tiled = exr(Exr_Sample::float32, "zip");
    tiled.tile = 16;
    Exr_Layout second = exr(Exr_Sample::half, "piz");
    second.name = "second";
    Exr_Layout first = exr(Exr_Sample::half, "none");
    first.name = "first";
    write_exr(file("none.exr"), image, exr(Exr_Sample::half, "none"));
    write_exr(file("dwaa.exr"), image, exr(Exr_Sample::half, "dwaa"));
    write_exr(file("tiled.exr"), image, tiled);
    write_exr(file("parts.exr"), {Exr_Part{image, first}, Exr_Part{image, second}});
    for (const char* name : {"none.exr", "dwaa.exr", "tiled.exr", "parts.exr"})
        expect_cut_copies_refused(file(name), {0.5, 0.9}, name);
}

} // namespace

namespace {

// `image` as OpenEXR stores it in `samples` (one for all, or one for each channel): half rounded to
// half, float to float, uint kept.
Known_Image stored_as(Known_Image image, const std::vector<Exr_Sample>& samples)
{
    for (int c = 0; c < image.count(); ++c) {
        const Exr_Sample s = samples[std::min(static_cast<size_t>(c), samples.size() - 1)];
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                double& v = image.at(x, y, c);
                v = s == Exr_Sample::half
                        ? static_cast<double>(static_cast<float>(half(static_cast<float>(v))))
                    : s == Exr_Sample::float32 ? static_cast<double>(static_cast<float>(v))
                                               : v;
            }
    }
    return image;
}

// kv-render's OpenEXR outputs, read back with OpenEXR: each channel in the Source's sample type (per
// channel: half colour beside a float depth and a uint id), or as -d asks where OpenEXR holds it (else
// the nearest that holds its values); the data window where the Source's lies in its display window,
// within it or beyond it; the Source's tiles and compression; its further channels kept; every value
// the Source's as the output's samples store it.
TEST_F(Kv_Render_Exr, OutputsHoldTheSourcesValuesAndLayout)
{
    const Exr_Sample h = Exr_Sample::half, f = Exr_Sample::float32, u = Exr_Sample::uint32;
    const std::vector<std::string> rgba{"R", "G", "B", "A"};
    struct Case {
        std::string name;
        std::vector<std::string> channels;
        Exr_Layout layout;
        std::vector<std::string> args;   // beyond -i and -o
        std::vector<Exr_Sample> written; // each channel's, in read_exr's order
    };
    const auto with = [](Exr_Layout l, int tile, int x = 0, int y = 0, int w = 0, int hh = 0) {
        l.tile = tile;
        l.data_x = x;
        l.data_y = y;
        l.display_width = w;
        l.display_height = hh;
        return l;
    };
    Exr_Layout mixed = exr(h, "piz");
    mixed.samples = {h, h, h, h, f, u};
    const std::vector<Case> cases = {
        {"rgba_half", rgba, exr(h), {}, {h, h, h, h}},
        {"rgb_float", {"R", "G", "B"}, exr(f, "none"), {}, {f, f, f}},
        {"y_half", {"Y"}, exr(h, "rle"), {}, {h}},
        {"ya_float", {"Y", "A"}, exr(f, "zips"), {}, {f, f}},
        {"rgba_z_id", {"R", "G", "B", "A", "Z", "id"}, mixed, {}, {h, h, h, h, f, u}},
        {"rgb_uint", {"R", "G", "B"}, exr(u), {}, {u, u, u}},
        {"tiles_window_inside", rgba, with(exr(h, "pxr24"), 16, 3, 2, 20, 12), {}, {h, h, h, h}},
        {"window_beyond", rgba, with(exr(f), 0, -4, -3, 9, 5), {}, {f, f, f, f}},
        {"d_float", rgba, exr(h), {"-d", "float"}, {f, f, f, f}},
        {"d_half", rgba, exr(f), {"-d", "half"}, {h, h, h, h}},
        {"d_uint16", rgba, exr(h), {"-d", "uint16"}, {f, f, f, f}},
        {"d_uint8", rgba, exr(f), {"-d", "uint8"}, {h, h, h, h}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Known_Image image = exr_pattern(13, 7, c.channels, c.layout);
        const std::string in = file(c.name + ".exr"), out = file(c.name + "_out.exr");
        write_exr(in, image, c.layout);
        std::vector<std::string> args{"-i", in, "-o", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Command_Result r = run(KV_MINIMAL_COPY_PLUGIN, args);
        ASSERT_EQ(r.code, 0) << r.err;
        const Exr_Header source = read_exr_header(in), got = read_exr_header(out);
        EXPECT_EQ(got.channels, source.channels);
        EXPECT_EQ(got.samples, c.written);
        EXPECT_EQ(got.compression, c.layout.compression);
        EXPECT_EQ(got.tile_width, c.layout.tile);
        EXPECT_EQ(got.data_x - got.display_x, c.layout.data_x);
        EXPECT_EQ(got.data_y - got.display_y, c.layout.data_y);
        EXPECT_EQ(got.display_width, source.display_width);
        EXPECT_EQ(got.display_height, source.display_height);
        // The Source as OpenEXR holds it, then as the output does (-d uint8 is half, which holds every
        // 8-bit value: the values rendered, as half holds them).
        const Known_Image want = stored_as(read_exr(in), source.samples);
        expect_same(read_exr(out), stored_as(want, c.written), 0, c.name + " read back by OpenEXR");
    }
}

// A uint channel beside colour (an object id) is copied through as its 32-bit codes, codes above 2^24
// too, which float does not hold (id 2863311530 would come back as 2863311615): in scanlines, and in
// tiles that the image covers in part.
TEST_F(Kv_Render_Exr, KeptUintChannelsKeepEveryCode)
{
    for (const int tile : {0, 8}) {
        SCOPED_TRACE(tile);
        Exr_Layout l = exr(Exr_Sample::half, tile ? "piz" : "zip");
        l.samples = {Exr_Sample::half, Exr_Sample::half, Exr_Sample::half, Exr_Sample::uint32};
        l.tile = tile;
        const Known_Image image = exr_pattern(13, 7, {"R", "G", "B", "id"}, l, 32);
        write_exr(file("id.exr"), image, l);
        const Command_Result r = run(KV_MINIMAL_COPY_PLUGIN, {"-i", file("id.exr"), "-o", file("out.exr")});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(read_exr_header(file("out.exr")).tile_width, tile);
        expect_same(read_exr(file("out.exr")), read_exr(file("id.exr")), 0, "the ids");
    }
}

} // namespace
