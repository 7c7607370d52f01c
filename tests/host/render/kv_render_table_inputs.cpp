#include "kv_render_table_inputs.h"

#include <gtest/gtest.h>

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tiff_entries.h"

namespace kv::test {
namespace {

using OIIO::TypeDesc;

// The code values a channel format holds exactly between 0 and 1 (0: a floating-point format).
double code_range(TypeDesc format, int bits)
{
    if (format == TypeDesc::UINT8) return 255;
    if (format == TypeDesc::UINT16) return bits > 0 && bits < 16 ? (1 << bits) - 1 : 65535;
    if (format == TypeDesc::UINT32) return 4294967295.0;
    return 0;
}

// A value of channel `c` at (x, y) that the channel's format holds: colour differs from pixel to pixel
// and channel to channel; alpha steps through 0, 0.2 ... 1; a depth grows with x and y. Floating-point
// colour reaches beyond 0 .. 1 (and below 0 in float), as renders do.
float value_at(const Part& part, int c, int x, int y)
{
    const std::string& name = part.channels[static_cast<size_t>(c)];
    const TypeDesc format = part.formats.size() > 1 ? part.formats[static_cast<size_t>(c)] : part.formats[0];
    const double range = code_range(format, part.bits);
    const int h = (x * 37 + y * 101 + c * 53 + 11) % 256;
    if (name == "A") {
        // 0, 1 and steps between; finer formats use their finer codes between the steps.
        const int step = (x + 2 * y) % 6;
        if (step == 0 || step == 5) return step / 5.0f;
        const double fine = (x + y) % 7;
        if (range == 255) return static_cast<float>(std::round(step / 5.0 * range) / range);
        if (range > 0) return static_cast<float>((std::round(step / 5.0 * range) + fine) / range);
        return static_cast<float>(step / 5.0 + fine / 1024);
    }
    if (name == "Z") return static_cast<float>(1 + x + 10 * y) / 4;
    if (format == TypeDesc::UINT32) return static_cast<float>((h * 1000 + x) / range);
    if (range == 255) return static_cast<float>(h / 255.0);
    if (range > 0) return static_cast<float>(std::fmod(h * range / 255 + x * 3 + y * 5, range + 1) / range);
    if (format == TypeDesc::HALF) return static_cast<float>(h / 64.0);
    return static_cast<float>(h / 100.0 - 0.25);
}

OIIO::ImageSpec spec_of(const Part& part)
{
    const int n = static_cast<int>(part.channels.size());
    OIIO::ImageSpec spec(part.width, part.height, n, part.formats[0]);
    if (part.formats.size() > 1) spec.channelformats = part.formats;
    spec.channelnames = part.channels;
    spec.alpha_channel = -1;
    spec.z_channel = -1;
    for (int c = 0; c < n; ++c) {
        if (part.channels[static_cast<size_t>(c)] == "A") spec.alpha_channel = c;
        if (part.channels[static_cast<size_t>(c)] == "Z") spec.z_channel = c;
    }
    spec.x = part.x;
    spec.y = part.y;
    spec.full_x = spec.full_y = 0;
    spec.full_width = part.width + 2 * part.x;
    spec.full_height = part.height + 2 * part.y;
    spec.tile_width = spec.tile_height = part.tile;
    if (part.bits) spec.attribute("oiio:BitsPerSample", part.bits);
    if (part.straight) spec.attribute("oiio:UnassociatedAlpha", 1);
    for (const auto& [name, value] : part.attributes)
        spec.attribute(name, value);
    return spec;
}

// The part's values, top-down; in a file of premultiplied alpha, colour is 0 where alpha is (as a
// render's), so that no value depends on how a writer divides by an alpha of 0.
std::vector<float> values_of(const Part& part)
{
    const size_t n = part.channels.size();
    const auto alpha = std::find(part.channels.begin(), part.channels.end(), "A") - part.channels.begin();
    std::vector<float> v(static_cast<size_t>(part.width * part.height) * n);
    for (int y = 0; y < part.height; ++y)
        for (int x = 0; x < part.width; ++x) {
            float* p = &v[(static_cast<size_t>(y * part.width + x)) * n];
            for (size_t c = 0; c < n; ++c)
                p[c] = value_at(part, static_cast<int>(c), x, y);
            if (static_cast<size_t>(alpha) < n && !part.straight && p[alpha] == 0)
                for (size_t c = 0; c < n; ++c)
                    if (part.channels[c] != "Z") p[c] = 0;
        }
    return v;
}

} // namespace

void write_input(const Input& input, const std::string& path)
{
    std::vector<OIIO::ImageSpec> specs;
    for (const Part& p : input.parts)
        specs.push_back(spec_of(p));
    if (input.mipmapped) {
        OIIO::ImageBuf top(specs[0]);
        const std::vector<float> v = values_of(input.parts[0]);
        top.set_pixels(top.roi(), TypeDesc::FLOAT, v.data());
        OIIO::ImageSpec config;
        config.tile_width = config.tile_height = input.parts[0].tile;
        config.format = specs[0].format;
        ASSERT_TRUE(OIIO::ImageBufAlgo::make_texture(OIIO::ImageBufAlgo::MakeTxTexture, top, path, config))
            << OIIO::geterror();
        return;
    }
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out) << path;
    ASSERT_TRUE(out->open(path, static_cast<int>(specs.size()), specs.data())) << out->geterror();
    for (size_t s = 0; s < specs.size(); ++s) {
        if (s > 0) {
            ASSERT_TRUE(out->open(path, specs[s], OIIO::ImageOutput::AppendSubimage)) << out->geterror();
        }
        const std::vector<float> values = values_of(input.parts[s]);
        if (!specs[s].channelformats.empty()) {
            ASSERT_TRUE(out->write_image(TypeDesc::FLOAT, values.data())) << out->geterror();
            continue;
        }
        // In the file's own format, with room for two rows more: the HEIF writer reads beyond the rows
        // it is given (and beyond its own buffer when it converts them).
        OIIO::ImageBuf native(specs[s]);
        native.set_pixels(native.roi(), TypeDesc::FLOAT, values.data());
        const auto bytes = static_cast<size_t>(specs[s].image_bytes());
        std::vector<unsigned char> padded(bytes + 2 * static_cast<size_t>(specs[s].scanline_bytes()));
        std::memcpy(padded.data(), native.localpixels(), bytes);
        ASSERT_TRUE(out->write_image(specs[s].format, padded.data())) << out->geterror();
    }
    ASSERT_TRUE(out->close()) << out->geterror();
}

std::string file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file_bytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

void write_tiff_claiming(const std::string& path, std::uint32_t size)
{
    Part one;
    one.channels = {"Y"};
    one.width = one.height = 1;
    one.attributes = {{"compression", "none"}};
    write_input({"", "", {one}}, path);
    std::string bytes = file_bytes(path);
    int patched = 0;
    for (const Tiff_Entry& e : tiff_entries(bytes)) {
        if (e.tag != 256 && e.tag != 257 && e.tag != 278) continue; // width, length, rows per strip
        if (e.type == 3) {
            const auto s = static_cast<std::uint16_t>(size);
            std::memcpy(bytes.data() + e.at + 8, &s, 2);
        } else {
            std::memcpy(bytes.data() + e.at + 8, &size, 4);
        }
        ++patched;
    }
    ASSERT_GE(patched, 2);
    write_file_bytes(path, bytes);
}

std::vector<Input> table_inputs()
{
    const TypeDesc u8 = TypeDesc::UINT8, u16 = TypeDesc::UINT16, half = TypeDesc::HALF, f32 = TypeDesc::FLOAT,
                   u32 = TypeDesc::UINT32;
    std::vector<Input> rows;
    const auto add = [&](std::string name, std::string file, Part part) {
        rows.push_back({std::move(name), std::move(file), {std::move(part)}});
    };
    const auto with = [](Part p, std::pair<std::string, std::string> attribute) {
        p.attributes.push_back(std::move(attribute));
        return p;
    };
    const std::vector<std::string> grey = {"Y"}, grey_alpha = {"Y", "A"}, rgb = {"R", "G", "B"},
                                   rgba = {"R", "G", "B", "A"};

    // OpenEXR: half RGBA, every compression; float, uint32, without alpha, grey; tiled, MIP-mapped, a
    // data window within the display window; R,G,B,Z; mixed channel formats; two parts both ways.
    Part exr;
    exr.formats = {half};
    add("exr_half_rgba", "in.exr", exr);
    for (const char* compression : {"none", "rle", "zips", "piz", "pxr24", "b44", "b44a", "dwaa", "dwab"})
        add(std::string("exr_") + compression, "in.exr", with(exr, {"compression", compression}));
    Part exr_float = exr;
    exr_float.formats = {f32};
    add("exr_float_rgba", "in.exr", exr_float);
    Part exr_uint = exr;
    exr_uint.channels = rgb;
    exr_uint.formats = {u32};
    add("exr_uint32_rgb", "in.exr", exr_uint);
    Part exr_rgb = exr;
    exr_rgb.channels = rgb;
    add("exr_half_rgb", "in.exr", exr_rgb);
    Part exr_grey = exr;
    exr_grey.channels = grey;
    add("exr_half_grey", "in.exr", exr_grey);
    Part exr_tiled = exr;
    exr_tiled.width = 40;
    exr_tiled.height = 24;
    exr_tiled.tile = 16;
    add("exr_tiled", "in.exr", exr_tiled);
    rows.push_back({"exr_mipmapped", "in.exr", {exr_tiled}, true});
    Part exr_window = exr;
    exr_window.x = 5;
    exr_window.y = 3;
    add("exr_data_window", "in.exr", exr_window);
    Part exr_rgbz = exr;
    exr_rgbz.channels = {"R", "G", "B", "Z"};
    exr_rgbz.formats = {half, half, half, f32};
    add("exr_rgbz", "in.exr", exr_rgbz);
    Part exr_mixed = exr;
    exr_mixed.channels = {"R", "G", "B", "A", "Z", "id"};
    exr_mixed.formats = {half, half, half, half, f32, u32};
    add("exr_rgba_z_id", "in.exr", exr_mixed);
    Part beauty = with(exr, {"name", "beauty"}), depth = exr;
    depth.channels = {"Z"};
    depth.formats = {f32};
    depth.attributes = {{"name", "depth"}};
    rows.push_back({"exr_two_parts", "in.exr", {beauty, depth}});
    rows.push_back({"exr_two_parts_depth_first", "in.exr", {depth, beauty}});

    // TIFF: 8, 16 and float bits; strips and tiles; premultiplied and straight alpha; colour, grey;
    // with and without a colour space; two pages.
    Part tif;
    for (const auto& [bits, format] : {std::pair{"8", u8}, std::pair{"16", u16}, std::pair{"float", f32}}) {
        tif.formats = {format};
        add("tif_" + std::string(bits) + "_rgba", "in.tif", tif);
    }
    tif.formats = {u8};
    add("tif_8_rgba_srgb", "in.tif", with(tif, {"oiio:ColorSpace", "sRGB"}));
    Part tif_tiled = tif;
    tif_tiled.width = 40;
    tif_tiled.height = 24;
    tif_tiled.tile = 16;
    add("tif_8_tiled", "in.tif", tif_tiled);
    Part tif_straight = tif;
    tif_straight.straight = true;
    add("tif_8_straight", "in.tif", tif_straight);
    add("tif_8_straight_srgb", "in.tif", with(tif_straight, {"oiio:ColorSpace", "sRGB"}));
    Part tif_rgb = tif;
    tif_rgb.channels = rgb;
    add("tif_8_rgb", "in.tif", tif_rgb);
    Part tif_grey = tif;
    tif_grey.channels = grey;
    tif_grey.formats = {u16};
    add("tif_16_grey", "in.tif", tif_grey);
    add("tif_8_uncompressed", "in.tif", with(tif, {"compression", "none"}));
    Part page2 = tif_rgb;
    page2.width = 12;
    page2.height = 10;
    rows.push_back({"tif_two_pages", "in.tif", {tif, page2}});

    // PNG: grey, grey and alpha, colour, colour and alpha at 8 and 16 bits; as read from a file, each
    // carries the colour space sRGB; two carry linear instead, as a file says with its gamma.
    for (const auto& [layout, channels] : {std::pair{"grey", grey}, std::pair{"grey_alpha", grey_alpha},
                                           std::pair{"rgb", rgb}, std::pair{"rgba", rgba}})
        for (const auto& [bits, format] : {std::pair{"8", u8}, std::pair{"16", u16}}) {
            Part png;
            png.channels = channels;
            png.formats = {format};
            png.straight = true;
            const std::string name = "png_" + std::string(layout) + "_" + bits;
            add(name, "in.png", png);
            if (name == "png_rgba_8" || name == "png_grey_alpha_16")
                add(name + "_linear", "in.png", with(png, {"oiio:ColorSpace", "linear"}));
        }

    // JPEG (always sRGB as read), DPX at 8, 10, 12 and 16 bits (with and without a colour space), and
    // every other format the image library both writes and reads here.
    Part jpg;
    jpg.channels = rgb;
    add("jpg_rgb", "in.jpg", jpg);
    jpg.channels = grey;
    add("jpg_grey", "in.jpg", jpg);
    Part dpx;
    dpx.channels = rgb;
    for (const auto& [bits, format] :
         {std::pair{8, u8}, std::pair{10, u16}, std::pair{12, u16}, std::pair{16, u16}}) {
        dpx.formats = {format};
        dpx.bits = bits == 8 || bits == 16 ? 0 : bits;
        add("dpx_" + std::to_string(bits) + "_rgb", "in.dpx", dpx);
    }
    dpx.formats = {u16};
    dpx.bits = 10;
    add("dpx_10_rgb_linear", "in.dpx", with(dpx, {"oiio:ColorSpace", "linear"}));
    dpx.channels = rgba;
    add("dpx_10_rgba", "in.dpx", dpx);
    Part straight;
    straight.straight = true;
    add("tga_rgba", "in.tga", straight);
    Part colour;
    colour.channels = rgb;
    add("tga_rgb", "in.tga", colour);
    Part hdr = colour;
    hdr.formats = {f32};
    add("hdr_rgb", "in.hdr", hdr);
    add("bmp_rgb", "in.bmp", colour);
    add("bmp_rgba", "in.bmp", Part{});
    add("ppm_rgb", "in.ppm", colour);
    Part pgm;
    pgm.channels = grey;
    pgm.formats = {u16};
    add("pgm_grey_16", "in.pgm", pgm);
    add("sgi_rgba", "in.sgi", Part{});
    Part sgi16 = colour;
    sgi16.formats = {u16};
    add("sgi_16_rgb", "in.sgi", sgi16);
    Part fits = pgm;
    fits.formats = {f32};
    add("fits_float_grey", "in.fits", fits);
    add("gif_rgb", "in.gif", colour);
    add("ico_rgba", "in.ico", straight);
    add("iff_rgba", "in.iff", Part{});
    add("rla_rgba", "in.rla", Part{});
    add("rla_rgba_linear", "in.rla", with(Part{}, {"oiio:ColorSpace", "linear"}));
    add("webp_rgba", "in.webp", straight);
    add("heic_rgb", "in.heic", colour);
    add("avif_rgb", "in.avif", colour);
    Part z;
    z.channels = {"Z"};
    z.formats = {f32};
    add("zfile_z", "in.zfile", z);
    return rows;
}

} // namespace kv::test

// The HEIF writer's H.265 encoder leaks a block each time it is opened, as writing the table's HEIC
// input opens it: that frame alone goes unreported by the leak checker of a sanitizer build.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:x265_encoder_open\n";
}
