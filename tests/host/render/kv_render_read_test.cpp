// kv-render reading files: a damaged copy of every kind of file is refused with the image library's
// words and nothing written, harmless warnings of a library are no damage, the part of a multi-part
// file is chosen by its channels or by name, the image library's settings stay as they were, and
// reading codecs of many chunks stays within --max-image-memory.
#include <gtest/gtest.h>

#include "command_run.h"

#include "image_io.h"
#include "program_run.h"
#include "render_command.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace fs = std::filesystem;

using kv::test::Command_Result;

// kv-render in this process, with the plug-in that copies its Source.
Command_Result run(const std::vector<std::string>& args)
{
    return kv::test::run(KV_MINIMAL_COPY_PLUGIN, args);
}

using kv::test::Program_Run;
using kv::test::run_program;

std::string read_bytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_bytes(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

// Values every format holds exactly (k/255), varying from pixel to pixel and channel to channel, alpha
// (the last of four) never 0 so that straight colour survives.
std::vector<float> pattern(int width, int height, int channels)
{
    std::vector<float> v(static_cast<size_t>(width) * static_cast<size_t>(height) *
                         static_cast<size_t>(channels));
    for (size_t i = 0; i < v.size(); ++i) {
        const bool alpha = channels == 4 && i % 4 == 3;
        v[i] = static_cast<float>(alpha ? 1 + (i * 7) % 255 : (i * 37 + i / 97 * 11) % 256) / 255.0f;
    }
    return v;
}

using kv::test::save;

// A file of one or more parts (OpenEXR parts, TIFF pages), each holding pattern()'s values.
void save_parts(const std::string& path, const std::vector<OIIO::ImageSpec>& parts)
{
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out) << path;
    ASSERT_TRUE(out->open(path, static_cast<int>(parts.size()), parts.data())) << out->geterror();
    for (size_t p = 0; p < parts.size(); ++p) {
        if (p > 0) {
            ASSERT_TRUE(out->open(path, parts[p], OIIO::ImageOutput::AppendSubimage)) << out->geterror();
        }
        const std::vector<float> values = pattern(parts[p].width, parts[p].height, parts[p].nchannels);
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, values.data())) << out->geterror();
    }
    ASSERT_TRUE(out->close()) << out->geterror();
}

// Every channel of one part of a file as the image library reads it, with the channels' names.
struct Picture {
    std::vector<std::string> channels;
    std::vector<float> values;
    int width = 0;
    int height = 0;
};

Picture load(const std::string& path, int part = 0)
{
    Picture p;
    auto in = OIIO::ImageInput::open(path);
    if (!in || !in->seek_subimage(part, 0)) return p;
    const OIIO::ImageSpec& spec = in->spec();
    p.channels = spec.channelnames;
    p.width = spec.width;
    p.height = spec.height;
    p.values.resize(spec.image_pixels() * static_cast<size_t>(spec.nchannels));
    if (!in->read_image(part, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, p.values.data())) p.values.clear();
    return p;
}

// The values of channel `name` of a picture.
std::vector<float> channel(const Picture& p, const std::string& name)
{
    std::vector<float> v;
    const auto at = std::find(p.channels.begin(), p.channels.end(), name);
    if (at == p.channels.end()) return v;
    const size_t c = static_cast<size_t>(at - p.channels.begin()), n = p.channels.size();
    for (size_t i = c; i < p.values.size(); i += n)
        v.push_back(p.values[i]);
    return v;
}

// A TIFF as many writers lay it out, its directory first and its uncompressed strips after it, of three
// or four 8-bit samples (the fourth an associated alpha): `pixels` as the strips hold them, cut or not.
std::string tiff_directory_first(int width, int height, int samples, int rows_per_strip,
                                 const std::string& pixels)
{
    std::string b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto u16 = [&](unsigned v) { b += {static_cast<char>(v & 255), static_cast<char>(v >> 8 & 255)}; };
    const auto u32 = [&](unsigned long v) {
        u16(static_cast<unsigned>(v & 0xffff));
        u16(static_cast<unsigned>(v >> 16 & 0xffff));
    };
    const unsigned long strips = static_cast<unsigned long>((height + rows_per_strip - 1) / rows_per_strip);
    const unsigned long strip_bytes = static_cast<unsigned long>(width) * samples * rows_per_strip;
    const unsigned entries = samples == 4 ? 11 : 10;
    const unsigned long bits_at = 8 + 2 + entries * 12 + 4, offsets_at = bits_at + 2 * samples;
    const unsigned long counts_at = offsets_at + 4 * strips, data_at = counts_at + 4 * strips;
    const auto entry = [&](unsigned tag, unsigned type, unsigned long count, unsigned long value) {
        u16(tag);
        u16(type);
        u32(count);
        u32(value);
    };
    u16(entries);
    entry(256, 4, 1, static_cast<unsigned long>(width));
    entry(257, 4, 1, static_cast<unsigned long>(height));
    entry(258, 3, static_cast<unsigned long>(samples), bits_at);
    entry(259, 3, 1, 1); // no compression
    entry(262, 3, 1, 2); // RGB
    entry(273, 4, strips, strips == 1 ? data_at - 8 : offsets_at);
    entry(277, 3, 1, static_cast<unsigned long>(samples));
    entry(278, 4, 1, static_cast<unsigned long>(rows_per_strip));
    entry(279, 4, strips, strips == 1 ? strip_bytes : counts_at);
    entry(284, 3, 1, 1);                   // samples of a pixel together
    if (samples == 4) entry(338, 3, 1, 1); // associated alpha
    u32(0);                                // no further directory
    for (int s = 0; s < samples; ++s)
        u16(8);
    if (strips > 1) {
        for (unsigned long s = 0; s < strips; ++s)
            u32(data_at + s * strip_bytes);
        for (unsigned long s = 0; s < strips; ++s)
            u32(std::min(strip_bytes,
                         static_cast<unsigned long>(width) * samples *
                             static_cast<unsigned long>(height - static_cast<int>(s) * rows_per_strip)));
    }
    return b + pixels; // one strip: its offset and count stand in the directory
}

class Kv_Render_Read : public kv::test::Scratch_Folder_Test {};

// Every kind of file, whole, is read; cut at half its length or at 100 bytes it is refused, naming the
// file; through a whole run (a few of them), with the library's words or the header check's, before any
// output is made, and an existing target keeps its bytes. Some readers report a cut file only after a
// read that succeeded with made-up pixels (JPEG), some fill what is missing without a word (DPX, a
// TIFF whose directory comes first).
TEST_F(Kv_Render_Read, DamagedCopiesAreRefusedAndLeaveTheTargetAsItWas)
{
    const int w = 48, h = 40;
    const auto spec = [&](int channels, OIIO::TypeDesc type,
                          std::vector<std::pair<const char*, const char*>> a = {}) {
        OIIO::ImageSpec s(w, h, channels, type);
        for (const auto& [name, value] : a)
            s.attribute(name, value);
        return s;
    };
    const OIIO::TypeDesc u8 = OIIO::TypeDesc::UINT8, u16 = OIIO::TypeDesc::UINT16,
                         half = OIIO::TypeDesc::HALF;
    std::vector<std::pair<std::string, OIIO::ImageSpec>> made = {
        {"rgba.png", spec(4, u8)},
        {"rgb.jpg", spec(3, u8)},
        {"progressive.jpg", spec(3, u8)},
        {"strips.tif", spec(4, u8, {{"compression", "none"}})},
        {"strips_zip.tif", spec(4, u16, {{"compression", "zip"}})},
        {"strips_lzw.tif", spec(3, u8, {{"compression", "lzw"}})},
        {"tiles.tif", spec(4, u8, {{"compression", "zip"}})},
        {"tiles.exr", spec(4, half)},
        {"sixteen.dpx", spec(3, u16)},
        {"ten.dpx", spec(3, u16)},
        {"raw.tga", spec(4, u8, {{"compression", "none"}})},
        {"rle.tga", spec(4, u8, {{"compression", "rle"}})},
        {"rgb.hdr", spec(3, OIIO::TypeDesc::FLOAT)},
        {"rgba.bmp", spec(4, u8)},
        {"rgba.sgi", spec(4, u8)},
        {"rgb.ppm", spec(3, u16)},
    };
    for (const char* c : {"none", "rle", "zips", "zip", "piz", "pxr24", "b44", "b44a", "dwaa", "dwab"})
        made.emplace_back(std::string("exr_") + c + ".exr", spec(4, half, {{"compression", c}}));
    for (auto& [name, s] : made) {
        if (name == "progressive.jpg") s.attribute("jpeg:progressive", 1);
        if (name == "strips.tif") s.attribute("tiff:RowsPerStrip", 4);
        if (name.rfind("tiles.", 0) == 0) s.tile_width = s.tile_height = 16;
        if (name == "ten.dpx") s.attribute("oiio:BitsPerSample", 10);
        save(file(name), s, pattern(w, h, s.nchannels));
    }
    std::string pixels(static_cast<size_t>(w * h * 4), '\0');
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<char>(i % 4 == 3 ? 255 : (i * 37) % 256);
    write_bytes(file("directory_first.tif"), tiff_directory_first(w, h, 4, 8, pixels));
    made.emplace_back("directory_first.tif", OIIO::ImageSpec());
    // Cut at half, the part read (the first) is whole and the second is not.
    OIIO::ImageSpec first(w, h, 1, OIIO::TypeDesc::FLOAT), second = spec(4, half);
    first.attribute("name", "depth");
    second.attribute("name", "beauty");
    save_parts(file("two_parts.exr"), {first, second});
    made.emplace_back("two_parts.exr", OIIO::ImageSpec());

    // Copies also refused by a whole run, with what the library or the header check says of them.
    const std::vector<std::pair<std::string, std::string>> runs = {
        {"half_rgb.jpg", "Premature end of JPEG file"},
        {"half_progressive.jpg", "Premature end of JPEG file"},
        {"half_directory_first.tif", "the file is damaged: its header places image data up to byte"},
        {"half_ten.dpx", "the file is damaged"},
        {"half_exr_dwab.exr", "the file is damaged: its image data runs to byte"},
        {"half_two_parts.exr", "the file is damaged: its image data runs to byte"},
        {"c100_rgba.png", "the file is damaged: its chunk "},
    };
    fs::create_directories(dir_ / "out");
    const std::string target = (dir_ / "out" / "target.exr").string();
    write_bytes(target, "old");
    for (const auto& [name, s] : made) {
        SCOPED_TRACE(name);
        kv::render::Image_File_Info info;
        std::string error;
        ASSERT_TRUE(kv::render::read_image({file(name), {}, false}, info, error)) << error;
        const std::string bytes = read_bytes(file(name));
        for (const auto& [cut, length] :
             {std::pair<std::string, size_t>{"half_", bytes.size() / 2}, {"c100_", 100}}) {
            SCOPED_TRACE(cut);
            const std::string damaged = file(cut + name);
            write_bytes(damaged, bytes.substr(0, length));
            EXPECT_FALSE(kv::render::read_image({damaged, {}, false}, info, error));
            EXPECT_EQ(error.find("cannot read '" + damaged + "': "), 0u) << error;
            const std::string copy = cut + name;
            const auto run_of =
                std::find_if(runs.begin(), runs.end(), [&](const auto& r) { return r.first == copy; });
            if (run_of == runs.end()) continue;
            const Command_Result r = run({"-i", damaged, "-o", target});
            EXPECT_EQ(r.code, 2);
            EXPECT_NE(r.err.find("cannot read '" + damaged + "': "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(run_of->second), std::string::npos) << r.err;
            EXPECT_EQ(read_bytes(target), "old");
            EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "out"), fs::directory_iterator()), 1);
        }
    }
}

// A libjpeg warning about a JPEG's unknown JFIF version, or stray bytes before a marker, leaves the
// image whole: such a file reads as the image library reads it, byte for byte.
TEST_F(Kv_Render_Read, HarmlessWarningsOfALibraryAreNoDamage)
{
    save(file("plain.jpg"), OIIO::ImageSpec(32, 24, 3, OIIO::TypeDesc::UINT8), pattern(32, 24, 3));
    const std::string jpeg = read_bytes(file("plain.jpg"));
    const size_t jfif = jpeg.find(std::string("JFIF\0", 5)), scan = jpeg.find("\xff\xda");
    ASSERT_NE(jfif, std::string::npos);
    ASSERT_NE(scan, std::string::npos);
    std::string version = jpeg;
    version[jfif + 5] = 2; // JFIF 2.01
    write_bytes(file("version.jpg"), version);
    write_bytes(file("stray.jpg"), jpeg.substr(0, scan) + std::string(2, '\0') + jpeg.substr(scan));
    for (const char* name : {"version.jpg", "stray.jpg"}) {
        SCOPED_TRACE(name);
        const Command_Result r = run({"-i", file(name), "-o", file("out.png"), "--depth", "8"});
        ASSERT_EQ(r.code, 0) << r.err;
        const Picture in = load(file(name)), out = load(file("out.png"));
        ASSERT_FALSE(in.values.empty());
        EXPECT_EQ(out.values, in.values);
    }
}

// A 188-byte TIFF whose header claims 10000 x 10000 pixels in one strip is refused from its header,
// before any of it is allocated or read.
TEST_F(Kv_Render_Read, HeaderClaimingMoreThanTheFileHoldsIsRefusedAtOnce)
{
    const std::string bytes = tiff_directory_first(10000, 10000, 3, 10000, std::string(48, '\x7f'));
    ASSERT_EQ(bytes.size(), 188u);
    write_bytes(file("claims.tif"), bytes);
    const Command_Result r = run({"-i", file("claims.tif"), "-o", file("out.exr")});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("cannot read '" + file("claims.tif") +
                         "': the file is damaged: its header places image data up to byte 300000140, beyond "
                         "its 188 bytes"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(file("out.exr")));
    // The same claim (width, height and rows in a strip) over the one byte of a 1x1 image, its strip's
    // byte count kept.
    OIIO::ImageSpec pixel(1, 1, 1, OIIO::TypeDesc::UINT8);
    pixel.attribute("compression", "none");
    save(file("one.tif"), pixel, {0.5f});
    std::string one = read_bytes(file("one.tif"));
    ASSERT_EQ(one.substr(0, 2), "II");
    std::uint32_t directory = 0;
    std::uint16_t entries = 0;
    std::memcpy(&directory, one.data() + 4, 4);
    std::memcpy(&entries, one.data() + directory, 2);
    for (size_t e = 0; e < entries; ++e) {
        const size_t entry = directory + 2 + 12 * e;
        std::uint16_t tag = 0;
        std::memcpy(&tag, one.data() + entry, 2);
        const std::uint16_t claim = 10000; // a short, or the low half of a long of 1
        if (tag == 256 || tag == 257 || tag == 278) std::memcpy(one.data() + entry + 8, &claim, 2);
    }
    write_bytes(file("claims_one_byte.tif"), one);
    const Command_Result one_byte = run({"-i", file("claims_one_byte.tif"), "-o", file("out.exr")});
    EXPECT_EQ(one_byte.code, 2);
    EXPECT_NE(one_byte.err.find(
                  "the file is damaged: its header gives a strip 1 byte where its pixels take 100000000"),
              std::string::npos)
        << one_byte.err;
    // The program with its libraries takes about 140 MB here (about 240 MB under the address
    // sanitizer); the header claims 286 MiB of pixels, and the render would take several times that.
    const Program_Run program = run_program({"-i", file("claims.tif"), "-o", file("out.exr")});
    EXPECT_EQ(program.code, 2);
#if KV_ADDRESS_SANITIZER
    EXPECT_LT(program.peak_kilobytes, 400L * 1024) << "kilobytes";
#else
    EXPECT_LT(program.peak_kilobytes, 300L * 1024) << "kilobytes";
#endif
}

// Multi-part files: without names the first part is read, as the image library's own tool does; named
// channels choose the part that holds them all, in whichever order the parts come; FILE@PART picks one
// by name or number. A file's parts, their channels and levels are all told, and a missing channel or
// part is refused naming every part's channels.
TEST_F(Kv_Render_Read, PartsAreChosenByTheirChannelsOrByName)
{
    const int w = 12, h = 10;
    OIIO::ImageSpec beauty(w, h, 4, OIIO::TypeDesc::HALF), depth(w, h, 1, OIIO::TypeDesc::FLOAT);
    beauty.attribute("name", "beauty");
    depth.attribute("name", "depth");
    depth.channelnames = {"Z"};
    save_parts(file("beauty_first.exr"), {beauty, depth});
    save_parts(file("depth_first.exr"), {depth, beauty});
    OIIO::ImageSpec page0(w, h, 4, OIIO::TypeDesc::UINT8), page1(w, h, 3, OIIO::TypeDesc::UINT8);
    save_parts(file("pages.tif"), {page0, page1});
    OIIO::ImageBuf level0(OIIO::ImageSpec(16, 8, 4, OIIO::TypeDesc::HALF));
    level0.set_pixels(level0.roi(), OIIO::TypeDesc::FLOAT, pattern(16, 8, 4).data());
    ASSERT_TRUE(OIIO::ImageBufAlgo::make_texture(OIIO::ImageBufAlgo::MakeTxTexture, level0,
                                                 file("levels.exr"), OIIO::ImageSpec()))
        << OIIO::geterror();

    struct Case {
        std::string source;
        std::string file;    // the file it names
        int part;            // the part read, which the output must equal
        std::string refusal; // or what the refusal says
    };
    const std::string beauty_and_depth = "(part 'beauty': R, G, B, A; part 'depth': Z";
    const std::vector<Case> cases = {
        {"beauty_first.exr", "beauty_first.exr", 0, ""},
        {"depth_first.exr", "depth_first.exr", 0, ""},
        {"beauty_first.exr:Z", "beauty_first.exr", 1, ""},
        {"depth_first.exr:Z", "depth_first.exr", 0, ""},
        {"depth_first.exr:R,G,B,A", "depth_first.exr", 1, ""},
        {"depth_first.exr@beauty", "depth_first.exr", 1, ""},
        {"beauty_first.exr@1", "beauty_first.exr", 1, ""},
        {"pages.tif@1", "pages.tif", 1, ""},
        {"levels.exr", "levels.exr", 0, ""},
        {"beauty_first.exr:Q", "", 0, "it has no channel 'Q' " + beauty_and_depth + ")"},
        {"beauty_first.exr:R,Z", "", 0, "no part of it holds all of R, Z " + beauty_and_depth + ")"},
        {"beauty_first.exr@2", "", 0, "it has no part '2' " + beauty_and_depth + ";"},
        {"pages.tif@colour", "", 0, "it has no part 'colour' (page 0: R, G, B, A; page 1: R, G, B;"},
        {"missing.exr@1", "", 0, "missing.exr@1': no such file"}, // named as given
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // Written in the format read, which holds its channels as they are (a TIFF for the levels,
        // which an OpenEXR output would be asked to keep).
        const std::string out =
            file(c.file == "levels.exr" || c.file.empty() ? "out.tif"
                                                          : "out" + fs::path(c.file).extension().string());
        const Command_Result r = run({"-i", file(c.source), "-o", out});
        if (!c.refusal.empty()) {
            EXPECT_EQ(r.code, 2);
            EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
            continue;
        }
        ASSERT_EQ(r.code, 0) << r.err;
        kv::render::Image_File_Info info;
        std::string error;
        ASSERT_TRUE(kv::render::read_image_info(kv::render::parse_image_source(file(c.source)), info, error))
            << error;
        EXPECT_EQ(info.part, c.part);
        const Picture expected = load(file(c.file), c.part), got = load(out);
        ASSERT_EQ(got.width, expected.width);
        ASSERT_EQ(got.height, expected.height);
        for (const std::string& name : got.channels)
            EXPECT_EQ(channel(got, name), channel(expected, name)) << "channel " << name;
    }

    // What a file's parts are.
    const auto parts_of = [&](const std::string& name) {
        kv::render::Image_File_Info info;
        std::string error;
        EXPECT_TRUE(kv::render::read_image_info({file(name), {}, false}, info, error)) << error;
        std::string text;
        for (size_t p = 0; p < info.parts.size(); ++p) {
            text += (text.empty() ? "" : "; ") + kv::render::part_text(info, static_cast<int>(p)) + ":";
            for (const std::string& c : info.parts[p].channel_names)
                text += " " + c;
            text += " (" + std::to_string(info.parts[p].levels) + ")";
        }
        return text;
    };
    EXPECT_EQ(parts_of("depth_first.exr"), "part 'depth': Z (1); part 'beauty': R G B A (1)");
    EXPECT_EQ(parts_of("pages.tif"), "page 0: R G B A (1); page 1: R G B (1)");
    EXPECT_EQ(parts_of("levels.exr"), "part 0: R G B A (5)"); // 16x8 down to 1x1
}

// Reading leaves the image library's settings as they were: --max-image-memory is kv-render's own
// count, checked before anything is read, and a TIFF over it is refused naming it (the library's own
// bound on a TIFF's size is one setting for the whole process).
TEST_F(Kv_Render_Read, ReadingLeavesTheLibrarysSettingsAlone)
{
    OIIO::ImageSpec big(512, 512, 4, OIIO::TypeDesc::UINT16);
    save(file("big.tif"), big, std::vector<float>(512 * 512 * 4, 0.5f));
    const int before = 32768; // the library's own default
    OIIO::attribute("limits:imagesize_MB", before);
    const Command_Result r = run({"-i", file("big.tif"), "-o", file("out.exr"), "--max-image-memory", "1M"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("cannot read '" + file("big.tif") + "': its 512x512 pixels need "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("--max-image-memory SIZE raises it"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("limits:"), std::string::npos) << r.err;
    ASSERT_EQ(run({"-i", file("big.tif"), "-o", file("out.exr")}).code, 0);
    int after = 0;
    ASSERT_TRUE(OIIO::getattribute("limits:imagesize_MB", after));
    EXPECT_EQ(after, before);
}

// What kv-render allocates besides images, beyond a run on a tiny file: a memory bound allows as much
// again (under the address sanitizer, which holds freed memory back a while, more).
#if KV_ADDRESS_SANITIZER
constexpr long besides_images_kilobytes = 64L * 1024;
#else
constexpr long besides_images_kilobytes = 32L * 1024;
#endif

// An OpenEXR of `channels` float channels in `compression`, `rows` high, in square tiles of `tile` pixels
// (0: scanlines); its values change along the rows and across the channels.
void write_float_exr(const std::string& path, int width, int rows, int channels, const char* compression,
                     int tile = 0)
{
    OIIO::ImageSpec spec(width, rows, channels, OIIO::TypeDesc::FLOAT);
    spec.attribute("compression", compression);
    spec.tile_width = spec.tile_height = tile;
    std::vector<float> values(spec.image_pixels() * static_cast<size_t>(channels));
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float>((i / static_cast<size_t>(channels)) % 4099) / 4099.0f +
                    static_cast<float>(i % static_cast<size_t>(channels)) * 0.25f;
    save(path, spec, values);
}

// OpenEXR decodes up to two chunks per thread of its own at once and keeps each buffer until the file
// is closed; read as R,G,B,A from files of many chunks of every channel, each run under a tight and a
// roomy --max-image-memory is refused or stays within it, at the library's default thread count (the
// roomy one renders). The bound: the limit beyond a run on a tiny file, and 32 MiB for what the program
// allocates besides images (64 under the address sanitizer, which holds freed memory back a while).
TEST_F(Kv_Render_Read, ReadingManyChunksStaysWithinTheMemoryBound)
{
    save(file("tiny.png"), OIIO::ImageSpec(13, 9, 4, OIIO::TypeDesc::UINT8), pattern(13, 9, 4));
    const Program_Run tiny = run_program({"-i", file("tiny.png"), "-o", file("tiny_out.png")});
    ASSERT_EQ(tiny.code, 0);
    // Two chunks for each of the library's threads (one per core), so that every buffer it keeps is
    // used: DWAB compresses 256 rows together, the others 32.
    const int chunks = 2 * static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    struct File {
        const char* compression;
        int width;
        int rows;
    };
    const long roomy_megabytes = 200;
    for (const File& f : {File{"dwab", 128, 256 * chunks}, File{"dwaa", 256, 32 * chunks},
                          File{"piz", 256, 32 * chunks}, File{"b44", 256, 32 * chunks}}) {
        SCOPED_TRACE(f.compression);
        const std::string in = file(std::string(f.compression) + ".exr");
        write_float_exr(in, f.width, f.rows, 24, f.compression);
        for (const long megabytes : {48L, roomy_megabytes}) {
            SCOPED_TRACE(megabytes);
            const std::vector<std::string> args = {"-i",
                                                   in + ":R,G,B,A",
                                                   "-o",
                                                   file("out.tif"),
                                                   "--max-image-memory",
                                                   std::to_string(megabytes) + "M"};
            // A refusal is as good in this process, and quicker; a render is measured in a program.
            if (megabytes != roomy_megabytes && run(args).code == 2) continue;
            const Program_Run r = run_program(args);
            EXPECT_EQ(r.code, 0);
            EXPECT_LT(r.peak_kilobytes, tiny.peak_kilobytes + megabytes * 1024 + besides_images_kilobytes)
                << "kilobytes";
        }
        fs::remove(in);
    }
}

// Where the codec's buffers for every thread of its own do not fit the image memory, the file is read on
// fewer (said), to the same pixels, rather than refused; where even none do not fit, it is refused.
TEST_F(Kv_Render_Read, OpenExrIsReadOnFewerThreadsWhereTheirBuffersDoNotFit)
{
    // Chunks of 256 rows of 24 float channels, 3 MiB each: two per thread take 84 MiB on four threads,
    // a tenth of that on none, beside 4 MiB of R,G,B,A as read.
    const std::string in = file("dwab.exr");
    write_float_exr(in, 128, 2048, 24, "dwab");
    int before = 0;
    OIIO::getattribute("exr_threads", before);
    OIIO::attribute("exr_threads", 4);
    const auto args = [&](const std::string& out, const char* limit) {
        return std::vector<std::string>{"-i", in + ":R,G,B,A", "-o", file(out), "--max-image-memory", limit};
    };
    const Command_Result roomy = run(args("roomy.exr", "1G"));
    const Command_Result tight = run(args("tight.exr", "40M"));
    const Command_Result too_tight = run(args("too_tight.exr", "10M"));
    int during = 0;
    OIIO::getattribute("exr_threads", during);
    OIIO::attribute("exr_threads", before);
    EXPECT_EQ(during, 4) << "the library's setting is left as it was";
    ASSERT_EQ(roomy.code, 0) << roomy.err;
    EXPECT_EQ(roomy.out.find("is read on"), std::string::npos) << roomy.out;
    ASSERT_EQ(tight.code, 0) << tight.err;
    EXPECT_NE(tight.out.find("'" + in + "' is read on "), std::string::npos) << tight.out;
    EXPECT_NE(tight.out.find(" of OpenEXR's 4 threads"), std::string::npos) << tight.out;
    EXPECT_EQ(too_tight.code, 2);
    EXPECT_NE(too_tight.err.find("cannot read '" + in + "'"), std::string::npos) << too_tight.err;
    EXPECT_FALSE(fs::exists(file("too_tight.exr")));
    OIIO::ImageBuf a(file("roomy.exr")), b(file("tight.exr"));
    EXPECT_EQ(OIIO::ImageBufAlgo::compare(a, b, 0, 0).nfail, 0u);
}

// A run that does not fit its image memory is refused before any pixel is read, whatever needs the
// memory: the input itself (its header), the output's pixels, or the Source's other channels copied into
// the output (here 12 of a file of 16 float channels compressed as DWAA, which was once read whole before
// the last two were counted). Nothing is read (kv-render says an input only once it has read it: here it
// says none), nothing is written, and kv-render holds no more at its peak than it does refusing at the
// input's header; reading the input would add 16 MiB and more.
TEST_F(Kv_Render_Read, MemoryIsRefusedBeforeAnyPixelIsRead)
{
    const std::string in = file("channels16.exr");
    write_float_exr(in, 256, 4096, 16, "dwaa");
    struct Case {
        const char* limit;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        // 16 MiB as read, 16 MiB at float: the first refusal, at the header.
        {"16M",
         {"cannot read '" + in +
          "': its 256x4096 pixels need 32.0 MiB of image memory (16.0 MiB as read, 16.0 MiB at float for "
          "processing), over the limit of 16.0 MiB; --max-image-memory SIZE raises it"}},
        {"40M",
         {"cannot render: the output's 256x4096 pixels at float need 16.0 MiB of image memory (48.0 MiB with "
          "the images before), over the limit of 40.0 MiB; --max-image-memory SIZE raises it"}},
        {"54M",
         {"cannot write '" + file("out.exr") + "': the Source's other channels (channel10, channel11, ",
          "), copied into the output a band of ",
          " over the limit of 54.0 MiB; --max-image-memory SIZE raises it; "
          "or name the Source's channels to read (-i FILE:R,G,B,A) to keep no others"}},
    };
    long at_the_header = 0;
#if KV_ADDRESS_SANITIZER
    const long slack_kilobytes = 8L * 1024; // the sanitizer's own bookkeeping grows with what a run does
#else
    const long slack_kilobytes = 4L * 1024;
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        const std::vector<std::string> args = {"-i",   in, "-o", file("out.exr"), "--max-image-memory",
                                               c.limit};
        const Command_Result r = run(args);
        EXPECT_EQ(r.code, 2);
        for (const std::string& said : c.said)
            EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("input Source"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(file("out.exr")));
        const Program_Run program = run_program(args);
        EXPECT_EQ(program.code, 2);
        if (at_the_header == 0) at_the_header = program.peak_kilobytes;
        EXPECT_LT(program.peak_kilobytes, at_the_header + slack_kilobytes) << "kilobytes";
    }
}

// Writing ends by reading the written file back, which for a format the library decodes whole (JPEG
// 2000, six copies of it) takes more than writing its rows: that is planned too, and a run it does not fit
// is refused before any pixel is read.
TEST_F(Kv_Render_Read, ReadingTheWrittenFileBackIsPlanned)
{
    save(file("in.png"), OIIO::ImageSpec(512, 512, 4, OIIO::TypeDesc::UINT8), pattern(512, 512, 4));
    const Command_Result tight =
        run({"-i", file("in.png"), "-o", file("out.jp2"), "--max-image-memory", "14M"});
    EXPECT_EQ(tight.code, 2);
    EXPECT_NE(tight.err.find("': the written file's rows, read back to check it, need "), std::string::npos)
        << tight.err;
    EXPECT_EQ(tight.out.find("input Source"), std::string::npos) << tight.out;
    EXPECT_FALSE(fs::exists(file("out.jp2")));
    const Command_Result roomy =
        run({"-i", file("in.png"), "-o", file("out.jp2"), "--max-image-memory", "24M"});
    EXPECT_EQ(roomy.code, 0) << roomy.err;
}

// Every input's copy at the processing depth is planned once: a render (and an edit) prepares it as
// one copy at full scale, not a copy of a copy. A 2048x2048 float Depth image beside a tiny Source (64 MiB
// as read, 64 MiB copied, where the output is tiny) fits 140 MiB and stays within it, beyond a run on the
// tiny Source alone, and as much again for what the program allocates besides images (a second copy
// would take 64 MiB more).
TEST_F(Kv_Render_Read, AnInputIsCopiedOnceForTheRender)
{
    save(file("tiny.png"), OIIO::ImageSpec(13, 9, 4, OIIO::TypeDesc::UINT8), pattern(13, 9, 4));
    write_float_exr(file("depth.exr"), 2048, 2048, 1, "zip");
    const auto run_probe = [&](std::vector<std::string> args) {
        args.insert(args.begin(), KV_ACTION_PROBE_PLUGIN);
        return kv::test::run_measured(KV_RENDER, args);
    };
    const Program_Run tiny = run_probe({"-i", file("tiny.png"), "-o", file("tiny_out.png")});
    ASSERT_EQ(tiny.code, 0);
    const Program_Run r = run_probe({"-i", file("tiny.png"), "--clip", "Depth=" + file("depth.exr"), "-o",
                                     file("out.png"), "--max-image-memory", "140M"});
    EXPECT_EQ(r.code, 0);
    EXPECT_LT(r.peak_kilobytes, tiny.peak_kilobytes + 140L * 1024 + besides_images_kilobytes) << "kilobytes";
}

// A run that fits is written as planned and loses nothing: from a Source in 64x64 tiles of 16 float
// channels (PIZ, lossless), the output keeps the tiles and every channel's values, the 12 further ones
// read a band at a time beside the rows written; where the image memory holds none of OpenEXR's 4
// threads beyond the first for the writer and that reading, it says so and writes the same file.
TEST_F(Kv_Render_Read, AFittingRunKeepsTilesAndEveryChannelOnFewerThreads)
{
    const std::string in = file("tiled16.exr");
    write_float_exr(in, 256, 1024, 16, "piz", 64);
    int before = 0;
    OIIO::getattribute("exr_threads", before);
    OIIO::attribute("exr_threads", 4);
    const Command_Result roomy = run({"-i", in, "-o", file("roomy.exr")});
    const Command_Result tight = run({"-i", in, "-o", file("tight.exr"), "--max-image-memory", "31M"});
    OIIO::attribute("exr_threads", before);
    ASSERT_EQ(roomy.code, 0) << roomy.err;
    ASSERT_EQ(tight.code, 0) << tight.err;
    EXPECT_EQ(roomy.out.find("is written on"), std::string::npos) << roomy.out;
    // Appended: some optimisers see a false overlap in "'" + path.
    EXPECT_NE(
        tight.out.find(
            std::string("'").append(file("tight.exr")).append("' is written on 1 of OpenEXR's 4 threads")),
        std::string::npos)
        << tight.out;
    EXPECT_EQ(tight.out.find("in scanlines"), std::string::npos) << tight.out;
    const Picture source = load(in);
    ASSERT_EQ(source.channels.size(), 16u);
    for (const char* out : {"roomy.exr", "tight.exr"}) {
        SCOPED_TRACE(out);
        auto written = OIIO::ImageInput::open(file(out));
        ASSERT_TRUE(written);
        EXPECT_EQ(written->spec().tile_width, 64);
        EXPECT_EQ(written->spec().tile_height, 64);
        const Picture got = load(file(out));
        ASSERT_EQ(got.channels, source.channels);
        for (const std::string& name : source.channels)
            EXPECT_EQ(channel(got, name), channel(source, name)) << name;
    }
}

} // namespace
