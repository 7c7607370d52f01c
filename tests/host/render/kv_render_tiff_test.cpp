// kv-render on TIFF files made with libtiff, whose values are known from how they were made: every
// layout, sample type, compression and arrangement libtiff writes reads as made, or is refused by name
// where the image library's reader gets it wrong; and kv-render's TIFF outputs decoded with libtiff.
#include <gtest/gtest.h>

#include "command_run.h"
#include "exr_files.h"
#include "image_io.h"
#include "known_image.h"
#include "tiff_files.h"

#include <tiffio.h>

#include <Imath/half.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace kv::test;

class Kv_Render_Tiff : public Scratch_Folder_Test {};

// The step of the integer samples kv-render holds a file of `bits` in: 16-bit codes for 9 to 15 bits
// (the library widens them by repeating their top bits, which may differ from rounding by one code);
// else a float's rounding.
double held_step(int bits, int sample_format)
{
    return sample_format == 1 && bits > 8 && bits < 16 ? 2.0 / 65535 : 1e-6;
}

struct Read_Case {
    std::string name;
    std::vector<std::string> channels;
    Tiff_Layout layout;
};

Tiff_Layout layout(int bits, int format = 1)
{
    Tiff_Layout l;
    l.bits = bits;
    l.sample_format = format;
    return l;
}

Tiff_Layout with(Tiff_Layout l, int compression, int predictor = 1)
{
    l.compression = compression;
    l.predictor = predictor;
    return l;
}

// Every layout and sample type, in strips and tiles, contiguous and in planes, compressed every way
// libtiff writes without loss, in either byte order and as BigTIFF, 13 pixels wide so that packed
// samples end a row within a byte: kv-render reads each as made (straight alpha multiplied in).
TEST_F(Kv_Render_Tiff, EveryLayoutReadsAsMade)
{
    const std::vector<std::string> grey{"Y"}, grey_alpha{"Y", "A"}, rgb{"R", "G", "B"},
        rgba{"R", "G", "B", "A"}, rgb_x{"R", "G", "B", "X"}, grey_x{"Y", "X"},
        rgba_more{"R", "G", "B", "A", "P", "Q"};
    const auto extra = [](Tiff_Layout l, std::vector<int> kinds) {
        l.extra_samples = std::move(kinds);
        return l;
    };
    const auto photometric = [](Tiff_Layout l, int p) {
        l.photometric = p;
        return l;
    };
    const auto planes = [](Tiff_Layout l, int tile = 0) {
        l.separate_planes = true;
        l.tile = tile;
        return l;
    };
    const auto tiles = [](Tiff_Layout l, int tile) {
        l.tile = tile;
        return l;
    };
    const auto big_endian = [](Tiff_Layout l, bool big_tiff = false) {
        l.big_endian = true;
        l.big_tiff = big_tiff;
        return l;
    };
    const auto big_tiff = [](Tiff_Layout l) {
        l.big_tiff = true;
        return l;
    };
    const std::vector<Read_Case> cases = {
        {"grey_u8", grey, layout(8)},
        {"grey_u1", grey, layout(1)},
        {"grey_u1_min_is_white", grey, photometric(layout(1), PHOTOMETRIC_MINISWHITE)},
        {"grey_u8_min_is_white", grey, photometric(layout(8), PHOTOMETRIC_MINISWHITE)},
        {"grey_u2", grey, layout(2)},
        {"grey_u4", grey, layout(4)},
        {"grey_u10", grey, layout(10)},
        {"grey_u12", grey, layout(12)},
        {"grey_u16", grey, layout(16)},
        {"grey_u32", grey, layout(32)},
        {"grey_i8", grey, layout(8, 2)},
        {"grey_i16", grey, layout(16, 2)},
        {"grey_i32", grey, layout(32, 2)},
        {"grey_f16", grey, layout(16, 3)},
        {"grey_f32", grey, layout(32, 3)},
        {"grey_f64", grey, layout(64, 3)},
        {"grey_alpha_straight", grey_alpha, extra(layout(8), {EXTRASAMPLE_UNASSALPHA})},
        {"grey_alpha_associated", grey_alpha, extra(layout(16), {EXTRASAMPLE_ASSOCALPHA})},
        {"grey_unspecified", grey_x, extra(layout(8), {EXTRASAMPLE_UNSPECIFIED})},
        {"rgb_u1", rgb, layout(1)},
        {"rgb_u2", rgb, layout(2)},
        {"rgb_u4", rgb, layout(4)},
        {"rgb_u8", rgb, layout(8)},
        {"rgb_u10", rgb, layout(10)},
        {"rgb_u12", rgb, layout(12)},
        {"rgb_u16", rgb, layout(16)},
        {"rgb_u32", rgb, layout(32)},
        {"rgb_i8", rgb, layout(8, 2)},
        {"rgb_i16", rgb, layout(16, 2)},
        {"rgb_i32", rgb, layout(32, 2)},
        {"rgb_f16", rgb, layout(16, 3)},
        {"rgb_f32", rgb, layout(32, 3)},
        {"rgb_f64", rgb, layout(64, 3)},
        {"rgba_unspecified", rgb_x, extra(layout(8), {EXTRASAMPLE_UNSPECIFIED})},
        {"rgba_associated", rgba, extra(layout(8), {EXTRASAMPLE_ASSOCALPHA})},
        {"rgba_straight", rgba, extra(layout(8), {EXTRASAMPLE_UNASSALPHA})},
        {"rgba_straight_u16", rgba, extra(layout(16), {EXTRASAMPLE_UNASSALPHA})},
        {"rgba_straight_f32", rgba, extra(layout(32, 3), {EXTRASAMPLE_UNASSALPHA})},
        {"rgba_associated_u4", rgba, extra(layout(4), {EXTRASAMPLE_ASSOCALPHA})},
        {"rgba_further", rgba_more, extra(layout(16), {EXTRASAMPLE_ASSOCALPHA})},
        {"rgba_straight_further", rgba_more, extra(layout(8), {EXTRASAMPLE_UNASSALPHA})},
        {"lzw", rgba, with(extra(layout(8), {EXTRASAMPLE_ASSOCALPHA}), COMPRESSION_LZW)},
        {"lzw_predictor", rgb, with(layout(8), COMPRESSION_LZW, PREDICTOR_HORIZONTAL)},
        {"lzw_predictor_u16", rgb, with(layout(16), COMPRESSION_LZW, PREDICTOR_HORIZONTAL)},
        {"deflate", rgb, with(layout(16), COMPRESSION_ADOBE_DEFLATE)},
        {"deflate_old", grey, with(layout(8), COMPRESSION_DEFLATE)},
        {"deflate_predictor_u32", rgb, with(layout(32), COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL)},
        {"deflate_predictor_i16", rgb, with(layout(16, 2), COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL)},
        {"packbits", rgba, with(extra(layout(8), {EXTRASAMPLE_UNASSALPHA}), COMPRESSION_PACKBITS)},
        {"packbits_u1", grey, with(layout(1), COMPRESSION_PACKBITS)},
        {"fax_g4", grey, with(photometric(layout(1), PHOTOMETRIC_MINISWHITE), COMPRESSION_CCITTFAX4)},
        {"float_predictor_f16", rgb, with(layout(16, 3), COMPRESSION_LZW, PREDICTOR_FLOATINGPOINT)},
        {"float_predictor_f32", rgba,
         with(extra(layout(32, 3), {EXTRASAMPLE_ASSOCALPHA}), COMPRESSION_ADOBE_DEFLATE,
              PREDICTOR_FLOATINGPOINT)},
        {"float_predictor_f64", rgb, with(layout(64, 3), COMPRESSION_ADOBE_DEFLATE, PREDICTOR_FLOATINGPOINT)},
        {"planes", rgba, planes(extra(layout(8), {EXTRASAMPLE_UNASSALPHA}))},
        {"planes_u12", rgb, planes(layout(12))},
        {"planes_lzw_predictor", rgb, with(planes(layout(16)), COMPRESSION_LZW, PREDICTOR_HORIZONTAL)},
        {"tiles", rgba, tiles(extra(layout(8), {EXTRASAMPLE_ASSOCALPHA}), 16)},
        {"tiles_u4", rgb, tiles(layout(4), 16)},
        {"tiles_deflate_f32", rgb, with(tiles(layout(32, 3), 16), COMPRESSION_ADOBE_DEFLATE)},
        {"tiles_planes", rgba,
         with(planes(extra(layout(16), {EXTRASAMPLE_UNASSALPHA}), 16), COMPRESSION_LZW)},
        {"tiles_planes_f64", rgb, planes(layout(64, 3), 16)},
        {"big_endian_u16", rgb, big_endian(layout(16))},
        {"big_endian_u12", rgb, big_endian(layout(12))},
        {"big_endian_f32_predictor", rgb,
         with(big_endian(layout(32, 3)), COMPRESSION_ADOBE_DEFLATE, PREDICTOR_FLOATINGPOINT)},
        {"big_endian_i16_predictor", rgb,
         with(big_endian(layout(16, 2)), COMPRESSION_LZW, PREDICTOR_HORIZONTAL)},
        {"big_tiff", rgba, big_tiff(extra(layout(16), {EXTRASAMPLE_UNASSALPHA}))},
        {"big_tiff_big_endian_tiles", rgb, tiles(big_endian(layout(8), true), 16)},
    };
    for (const Read_Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int bits = c.layout.sample_format == 3 ? 0 : c.layout.bits;
        const Known_Image image = known_pattern(13, 7, c.channels, bits, c.layout.sample_format == 2);
        const std::string path = file(c.name + ".tif");
        write_tiff(path, image, c.layout);
        // The file holds what was meant, as libtiff decodes it.
        Known_Image decoded = read_tiff(path).image;
        decoded.channels = image.channels;
        expect_same(decoded, image, 1e-12, c.name + " decoded by libtiff");
        const bool straight = c.layout.extra_samples.size() > 0 && c.layout.extra_samples[0] == 2;
        expect_read(path, as_rendered(image, straight), held_step(c.layout.bits, c.layout.sample_format),
                    c.name);
    }
}

// A palette of `bits` (its 16-bit entries the 8-bit colours times 257, as writers store them) reads
// as the colours its indices pick.
TEST_F(Kv_Render_Tiff, PalettesReadAsTheirColours)
{
    for (int bits : {1, 2, 4, 8, 16}) {
        SCOPED_TRACE(bits);
        Tiff_Layout l = layout(bits);
        l.photometric = PHOTOMETRIC_PALETTE;
        const size_t entries = size_t{1} << bits;
        l.colour_map.resize(3 * entries);
        for (size_t i = 0; i < entries; ++i)
            for (size_t c = 0; c < 3; ++c)
                l.colour_map[c * entries + i] = static_cast<std::uint16_t>((i * 37 + c * 91 + 5) % 256 * 257);
        Known_Image indices(13, 7, {"P"}), colour(13, 7, {"R", "G", "B"});
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x) {
                const size_t i = static_cast<size_t>(x * 7 + y * 3) % std::min<size_t>(entries, 256);
                indices.at(x, y, 0) = static_cast<double>(i) / largest_code(bits);
                for (int c = 0; c < 3; ++c)
                    colour.at(x, y, c) = l.colour_map[static_cast<size_t>(c) * entries + i] / 65535.0;
            }
        const std::string path = file("palette" + std::to_string(bits) + ".tif");
        write_tiff(path, indices, l);
        expect_read(path, as_rendered(colour, false), 1e-6, "palette of " + std::to_string(bits) + " bits");
    }
}

// YCbCr, which libtiff turns into colour: JPEG-compressed (libtiff converting the colour as it
// encodes), and stored as the format lays it out, its chroma over 1x1, 2x1 and 2x2 pixels. kv-render
// reads each as libtiff's own RGBA interface decodes it; and that is the colour made, within JPEG's
// loss or the 8-bit rounding of the conversion (over blocks of 2x2 pixels of one colour, so that
// chroma taken over them loses nothing).
TEST_F(Kv_Render_Tiff, YCbCrReadsAsLibtiffDecodesIt)
{
    // Smooth colour, in 8-bit codes.
    Known_Image image(13, 7, {"R", "G", "B"});
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const int bx = x / 2 * 2, by = y / 2 * 2;
            image.at(x, y, 0) = (40 + bx * 12) / 255.0;
            image.at(x, y, 1) = (200 - by * 20) / 255.0;
            image.at(x, y, 2) = (90 + bx * 5 + by * 6) / 255.0;
        }
    struct Case {
        std::string name;
        int photometric, compression, h, v;
        double bound; // from the colour made, in 8-bit steps
    };
    for (const Case& c : {Case{"ycbcr_jpeg", PHOTOMETRIC_YCBCR, COMPRESSION_JPEG, 2, 2, 16},
                          Case{"rgb_jpeg", PHOTOMETRIC_RGB, COMPRESSION_JPEG, 1, 1, 8},
                          Case{"ycbcr_1x1", PHOTOMETRIC_YCBCR, COMPRESSION_NONE, 1, 1, 2},
                          Case{"ycbcr_2x1_lzw", PHOTOMETRIC_YCBCR, COMPRESSION_LZW, 2, 1, 2},
                          Case{"ycbcr_2x2", PHOTOMETRIC_YCBCR, COMPRESSION_NONE, 2, 2, 2}}) {
        SCOPED_TRACE(c.name);
        Tiff_Layout l = layout(8);
        l.photometric = c.photometric;
        l.compression = c.compression;
        l.jpeg_quality = 95;
        l.rows_per_strip = 16;
        l.ycbcr_subsampling[0] = c.h;
        l.ycbcr_subsampling[1] = c.v;
        const std::string path = file(c.name + ".tif");
        write_tiff(path, image, l);
        const Known_Image decoded = read_tiff_rgba(path);
        expect_same(decoded, as_rendered(image, false), c.bound / 255, c.name + " decoded by libtiff");
        expect_read(path, decoded, 1e-6, c.name);
    }
}

// Variants the image library's TIFF reader gets wrong, each refused by name before it reads a pixel
// (on any page); what it reads right beside them is read (EveryLayoutReadsAsMade). Integer samples of
// 6 or 24 bits, and signed ones of other than 8, 16 or 32, it widens wrongly (24-bit ones with their
// bytes out of order); min-is-white grey of more than 8 bits it reads as min-is-black; 64-bit floating
// point in tiles of interleaved channels it reads as zeros (in tiles of planes, it reads them); it never
// turns rows an Orientation tag says are stored turned.
TEST_F(Kv_Render_Tiff, VariantsTheReaderGetsWrongAreRefusedByName)
{
    struct Case {
        std::string name;
        Tiff_Layout layout;
        std::string message;
    };
    const auto photometric = [](Tiff_Layout l, int p) {
        l.photometric = p;
        return l;
    };
    const auto turned = [](int orientation) {
        Tiff_Layout l = layout(8);
        l.orientation = orientation;
        return l;
    };
    const auto tiles_of = [](Tiff_Layout l) {
        l.tile = 16;
        return l;
    };
    const std::string reader = ", which the image library's TIFF reader ";
    const std::vector<Case> cases = {
        {"u6", layout(6), "its samples are 6-bit unsigned integers" + reader + "does not read as stored"},
        {"u24", layout(24), "its samples are 24-bit unsigned integers" + reader + "does not read as stored"},
        {"i4", layout(4, 2), "its samples are 4-bit signed integers" + reader + "does not read as stored"},
        {"i12", layout(12, 2), "its samples are 12-bit signed integers" + reader + "does not read as stored"},
        {"i24", layout(24, 2), "its samples are 24-bit signed integers" + reader + "does not read as stored"},
        {"white_u12", photometric(layout(12), PHOTOMETRIC_MINISWHITE),
         "its grey is stored white at 0 (MinIsWhite) in 12-bit samples" + reader + "reads as black at 0"},
        {"white_u16", photometric(layout(16), PHOTOMETRIC_MINISWHITE),
         "its grey is stored white at 0 (MinIsWhite) in 16-bit samples" + reader + "reads as black at 0"},
        {"white_f32", photometric(layout(32, 3), PHOTOMETRIC_MINISWHITE),
         "its grey is stored white at 0 (MinIsWhite) in 32-bit floating point samples" + reader +
             "reads as black at 0"},
        {"tiles_f64", tiles_of(layout(64, 3)),
         "its samples are 64-bit floating point in tiles of interleaved channels" + reader +
             "reads as zeros"},
        {"orientation_2", turned(2),
         "its Orientation tag (2) says its rows are to be shown mirrored left to right"},
        {"orientation_3", turned(3),
         "its Orientation tag (3) says its rows are to be shown turned by 180 degrees"},
        {"orientation_6", turned(6),
         "its Orientation tag (6) says its rows are to be shown turned by 90 degrees clockwise"},
        {"orientation_8", turned(8),
         "its Orientation tag (8) says its rows are to be shown turned by 90 degrees anticlockwise"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> grey{"Y"};
        const bool is_grey = c.layout.photometric == PHOTOMETRIC_MINISWHITE;
        const int bits = c.layout.sample_format == 3 ? 0 : c.layout.bits;
        const Known_Image image =
            known_pattern(13, 7, is_grey ? grey : std::vector<std::string>{"R", "G", "B"}, bits,
                          c.layout.sample_format == 2);
        const std::string path = file(c.name + ".tif");
        write_tiff(path, image, c.layout);
        kv::render::Image_File_Info info;
        std::string error;
        EXPECT_FALSE(kv::render::read_image(kv::render::Image_Source{path, {}, false}, info, error));
        EXPECT_NE(error.find("cannot read '" + path + "': " + c.message), std::string::npos) << error;
        // On a second page, the file is refused all the same, naming the page.
        const std::string second = file(c.name + "_second.tif");
        write_tiff(second, {Tiff_Page{known_pattern(13, 7, grey, 8), layout(8)}, Tiff_Page{image, c.layout}});
        error.clear();
        EXPECT_FALSE(kv::render::read_image(kv::render::Image_Source{second, {}, false}, info, error));
        EXPECT_NE(error.find("its page 1: " + c.message), std::string::npos) << error;
    }
    const Command_Result r = run(KV_MINIMAL_COPY_PLUGIN, {"-i", file("u24.tif"), "-o", file("out.exr")});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("24-bit unsigned integers"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(file("out.exr")));
}

// A separated file of inks (CMYK, as libtiff writes it) is refused unless channels are named, naming
// its inks as stored (the library's reader would otherwise turn them into R, G, B by a formula of its
// own); three named inks read as made, as does one alone as grey.
TEST_F(Kv_Render_Tiff, InksReadAsMadeWhenNamed)
{
    for (int bits : {8, 16}) {
        SCOPED_TRACE(bits);
        Tiff_Layout l = layout(bits);
        l.photometric = PHOTOMETRIC_SEPARATED;
        const Known_Image inks = known_pattern(13, 7, {"C", "M", "Y", "K"}, bits);
        const std::string path = file("cmyk" + std::to_string(bits) + ".tif");
        write_tiff(path, inks, l);
        kv::render::Image_File_Info info;
        std::string error;
        EXPECT_FALSE(kv::render::read_image(kv::render::Image_Source{path, {}, false}, info, error));
        EXPECT_NE(error.find("it holds inks (C, M, Y, K) of a separated print"), std::string::npos) << error;
        Known_Image three(13, 7, {"R", "G", "B"}), black(13, 7, {"Y"});
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x) {
                for (int c = 0; c < 3; ++c)
                    three.at(x, y, c) = inks.at(x, y, c);
                black.at(x, y, 0) = inks.at(x, y, 3);
            }
        expect_read(path + ":C,M,Y", as_rendered(three, false), 1e-6, "three inks");
        expect_read(path + ":K", as_rendered(black, false), 1e-6, "one ink");
    }
}

// Pages: the first is read, or the one numbered.
TEST_F(Kv_Render_Tiff, FirstPageIsReadOrTheOneNumbered)
{
    const Known_Image first = known_pattern(13, 7, {"R", "G", "B"}, 8),
                      second = known_pattern(11, 5, {"Y", "A"}, 16);
    Tiff_Layout straight = layout(16);
    straight.extra_samples = {EXTRASAMPLE_UNASSALPHA};
    write_tiff(file("pages.tif"), {Tiff_Page{first, layout(8)}, Tiff_Page{second, straight}});
    expect_read(file("pages.tif"), as_rendered(first, false), 1e-6, "page 0");
    expect_read(file("pages.tif@1"), as_rendered(second, true), 1e-6, "page 1");
}

// Copies cut short, in strips or tiles, compressed or not, are refused, never read with made-up
// pixels.
TEST_F(Kv_Render_Tiff, CutCopiesAreRefused)
{
    Tiff_Layout tiles = with(layout(16), COMPRESSION_LZW);
    tiles.tile = 16;
    Tiff_Layout planes = with(layout(8), COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL);
    planes.separate_planes = true;
    Tiff_Layout big = layout(16);
    big.big_tiff = true;
    big.big_endian = true;
    const Known_Image image = known_pattern(40, 40, {"R", "G", "B"}, 8);
    for (const auto& [name, l] :
         {std::pair{"strips", layout(8)}, std::pair{"packbits", with(layout(8), COMPRESSION_PACKBITS)},
          std::pair{"tiles", tiles}, std::pair{"planes", planes}, std::pair{"big", big}}) {
        const std::string path = file(std::string(name) + ".tif");
        write_tiff(path, image, l);
        expect_cut_copies_refused(path, {0.5, 0.9}, name);
    }
}

// A camera's raw file is a TIFF in form, but its image is the sensor's mosaic: one with a DNG version,
// and one whose first image is a preview beside the mosaic in a sub-image (as a NEF file lays it out),
// are refused as what they are.
TEST_F(Kv_Render_Tiff, CameraRawFilesAreRefused)
{
    const auto page = [](TIFF* t, int photometric) {
        const std::vector<std::uint8_t> pixels(8 * 4, 128);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 8u);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 4u);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t{1});
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, std::uint16_t{8});
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, static_cast<std::uint16_t>(photometric));
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4u);
        TIFFWriteEncodedStrip(t, 0, const_cast<std::uint8_t*>(pixels.data()), 32);
    };
    {
        TIFF* t = TIFFOpen(file("dng_like.tif").c_str(), "wl");
        ASSERT_TRUE(t);
        const std::uint8_t version[4] = {1, 4, 0, 0};
        TIFFSetField(t, TIFFTAG_DNGVERSION, version);
        page(t, PHOTOMETRIC_MINISBLACK);
        TIFFClose(t);
    }
    {
        TIFF* t = TIFFOpen(file("nef_like.tif").c_str(), "wl");
        ASSERT_TRUE(t);
        std::uint64_t sub[1] = {0};
        TIFFSetField(t, TIFFTAG_SUBIFD, std::uint16_t{1}, sub);
        page(t, PHOTOMETRIC_MINISBLACK); // the preview
        TIFFWriteDirectory(t);
        page(t, 32803); // the colour filter array, in the sub-image
        TIFFWriteDirectory(t);
        TIFFClose(t);
    }
    for (const char* name : {"dng_like.tif", "nef_like.tif"}) {
        SCOPED_TRACE(name);
        const Command_Result r = run(KV_MINIMAL_COPY_PLUGIN, {"-i", file(name), "-o", file("out.exr")});
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find("cannot read '" + file(name) + "': it is a camera's raw file"),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(std::filesystem::exists(file("out.exr")));
    }
}

// One run end to end: a straight 16-bit TIFF with a further channel, copied into OpenEXR, holds its
// colour premultiplied, its alpha and the further channel as made (in float, which holds 16 bits).
TEST_F(Kv_Render_Tiff, RunIntoOpenExrKeepsTheValuesMade)
{
    Tiff_Layout l = with(layout(16), COMPRESSION_LZW, PREDICTOR_HORIZONTAL);
    l.extra_samples = {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_UNSPECIFIED};
    const Known_Image image = known_pattern(13, 7, {"R", "G", "B", "A", "Z"}, 16);
    write_tiff(file("in.tif"), image, l);
    const Command_Result r = run(KV_MINIMAL_COPY_PLUGIN, {"-i", file("in.tif"), "-o", file("out.exr")});
    ASSERT_EQ(r.code, 0) << r.err;
    const Known_Image out = read_exr(file("out.exr"));
    Known_Image expected = as_rendered(image, true);
    Known_Image with_z(13, 7, {"R", "G", "B", "A", "channel4"});
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x) {
            for (int c = 0; c < 4; ++c)
                with_z.at(x, y, c) = expected.at(x, y, c);
            // Channels beside straight alpha are premultiplied with the colour.
            with_z.at(x, y, 4) = image.at(x, y, 4) * image.at(x, y, 3);
        }
    expect_same(out, with_z, 1e-6, "the OpenEXR output");
}

} // namespace

namespace {

// A Source's values as a TIFF of `bits` and `format` stores them: unsigned codes rounded and clamped to
// 0 .. 1, signed ones to -1 .. 1, half rounded to half, float to float.
Known_Image stored_as(const Known_Image& source, int bits, int format)
{
    Known_Image k = source;
    for (double& v : k.values) {
        if (format == 3) {
            v = bits == 16   ? static_cast<double>(static_cast<float>(half(static_cast<float>(v))))
                : bits == 32 ? static_cast<double>(static_cast<float>(v))
                             : v;
        } else {
            const double most = largest_code(bits, format == 2);
            v = std::round(std::clamp(v, format == 2 ? -1.0 : 0.0, 1.0) * most) / most;
        }
    }
    return k;
}

// What a TIFF output must be, as libtiff decodes it.
struct Tiff_Output {
    int bits;
    int format;
    int photometric;
    std::vector<int> extra_samples;
};

void expect_tiff(const std::string& path, const Tiff_Output& want, const Known_Image& values,
                 double tolerance, const std::string& what)
{
    const Tiff_Contents got = read_tiff(path);
    EXPECT_EQ(got.bits, want.bits) << what;
    EXPECT_EQ(got.sample_format, want.format) << what;
    EXPECT_EQ(got.photometric, want.photometric) << what;
    EXPECT_EQ(got.extra_samples, want.extra_samples) << what;
    Known_Image decoded = got.image;
    if (decoded.channels.size() == values.channels.size()) decoded.channels = values.channels;
    expect_same(decoded, values, tolerance, what + " decoded by libtiff");
}

} // namespace

namespace {

// kv-render's TIFF outputs, decoded with libtiff: each layout (grey, grey and alpha, colour, colour and
// alpha, further channels) and sample type it writes from Sources made with OpenEXR and libtiff, and as
// -d asks, holds the Source's values as the file's samples store them, including every row's closing
// run; alpha associated where the Source's is, straight where a straight Source's is (colour 0 under
// alpha 0, which holds none); kept channels as unspecified extra samples.
TEST_F(Kv_Render_Tiff, OutputsHoldTheSourcesValues)
{
    const std::vector<std::string> rgba{"R", "G", "B", "A"};
    struct Case {
        std::string name;
        Known_Image source;
        std::string source_file; // .exr: made with OpenEXR; .tif: with libtiff in `layout`
        Tiff_Layout layout;
        std::vector<std::string> args; // beyond -i and -o
        Tiff_Output want;
        bool straight = false; // the Source's alpha, kept straight
    };
    const auto tiff_layout = [](int bits, int format, std::vector<int> extra = {}) {
        Tiff_Layout l = layout(bits, format);
        l.extra_samples = std::move(extra);
        return l;
    };
    const Known_Image half_rgba = known_pattern(13, 7, rgba, 0);
    const std::vector<Case> cases = {
        // The library's writer writes half as float (unless told), which holds every half value.
        {"exr_half_rgba", half_rgba, ".exr", {}, {}, {32, 3, PHOTOMETRIC_RGB, {EXTRASAMPLE_ASSOCALPHA}}},
        {"exr_float_rgb",
         known_pattern(13, 7, {"R", "G", "B"}, 0),
         ".exr",
         {},
         {},
         {32, 3, PHOTOMETRIC_RGB, {}}},
        {"exr_half_y", known_pattern(13, 7, {"Y"}, 0), ".exr", {}, {}, {32, 3, PHOTOMETRIC_MINISBLACK, {}}},
        {"exr_half_ya",
         known_pattern(13, 7, {"Y", "A"}, 0),
         ".exr",
         {},
         {},
         {32, 3, PHOTOMETRIC_MINISBLACK, {EXTRASAMPLE_ASSOCALPHA}}},
        {"exr_half_rgba_z",
         known_pattern(13, 7, {"R", "G", "B", "A", "Z"}, 0),
         ".exr",
         {},
         {},
         {32, 3, PHOTOMETRIC_RGB, {EXTRASAMPLE_ASSOCALPHA, EXTRASAMPLE_UNSPECIFIED}}},
        {"d_uint8",
         half_rgba,
         ".exr",
         {},
         {"-d", "uint8"},
         {8, 1, PHOTOMETRIC_RGB, {EXTRASAMPLE_ASSOCALPHA}}},
        {"d_uint16",
         half_rgba,
         ".exr",
         {},
         {"-d", "uint16"},
         {16, 1, PHOTOMETRIC_RGB, {EXTRASAMPLE_ASSOCALPHA}}},
        {"d_float",
         half_rgba,
         ".exr",
         {},
         {"-d", "float"},
         {32, 3, PHOTOMETRIC_RGB, {EXTRASAMPLE_ASSOCALPHA}}},
        {"d_half",
         known_pattern(13, 7, rgba, 16),
         ".tif",
         tiff_layout(16, 1, {EXTRASAMPLE_ASSOCALPHA}),
         {"-d", "half"},
         {32, 3, PHOTOMETRIC_RGB, {EXTRASAMPLE_ASSOCALPHA}}},
        {"u8_straight",
         known_pattern(13, 7, rgba, 8),
         ".tif",
         tiff_layout(8, 1, {EXTRASAMPLE_UNASSALPHA}),
         {},
         {8, 1, PHOTOMETRIC_RGB, {EXTRASAMPLE_UNASSALPHA}},
         true},
        {"u16_straight_grey",
         known_pattern(13, 7, {"Y", "A"}, 16),
         ".tif",
         tiff_layout(16, 1, {EXTRASAMPLE_UNASSALPHA}),
         {},
         {16, 1, PHOTOMETRIC_MINISBLACK, {EXTRASAMPLE_UNASSALPHA}},
         true},
        {"u8_associated_further",
         known_pattern(13, 7, {"R", "G", "B", "A", "P"}, 8),
         ".tif",
         tiff_layout(8, 1, {EXTRASAMPLE_ASSOCALPHA, EXTRASAMPLE_UNSPECIFIED}),
         {},
         {8, 1, PHOTOMETRIC_RGB, {EXTRASAMPLE_ASSOCALPHA, EXTRASAMPLE_UNSPECIFIED}}},
        {"u1_grey",
         known_pattern(13, 7, {"Y"}, 1),
         ".tif",
         tiff_layout(1, 1),
         {},
         {1, 1, PHOTOMETRIC_MINISBLACK, {}}},
        {"u2_rgb",
         known_pattern(13, 7, {"R", "G", "B"}, 2),
         ".tif",
         tiff_layout(2, 1),
         {},
         {2, 1, PHOTOMETRIC_RGB, {}}},
        {"u4_rgba",
         known_pattern(13, 7, rgba, 4),
         ".tif",
         tiff_layout(4, 1, {EXTRASAMPLE_ASSOCALPHA}),
         {},
         {4, 1, PHOTOMETRIC_RGB, {EXTRASAMPLE_ASSOCALPHA}}},
        {"u10_rgb",
         known_pattern(13, 7, {"R", "G", "B"}, 10),
         ".tif",
         tiff_layout(10, 1),
         {},
         {10, 1, PHOTOMETRIC_RGB, {}}},
        {"u12_grey",
         known_pattern(13, 7, {"Y"}, 12),
         ".tif",
         tiff_layout(12, 1),
         {},
         {12, 1, PHOTOMETRIC_MINISBLACK, {}}},
        {"u14_rgb",
         known_pattern(13, 7, {"R", "G", "B"}, 14),
         ".tif",
         tiff_layout(14, 1),
         {},
         {14, 1, PHOTOMETRIC_RGB, {}}},
        {"u32_rgb",
         known_pattern(13, 7, {"R", "G", "B"}, 32),
         ".tif",
         tiff_layout(32, 1),
         {},
         {32, 1, PHOTOMETRIC_RGB, {}}},
        {"i8_rgb",
         known_pattern(13, 7, {"R", "G", "B"}, 8, true),
         ".tif",
         tiff_layout(8, 2),
         {},
         {8, 2, PHOTOMETRIC_RGB, {}}},
        {"i16_grey",
         known_pattern(13, 7, {"Y"}, 16, true),
         ".tif",
         tiff_layout(16, 2),
         {},
         {16, 2, PHOTOMETRIC_MINISBLACK, {}}},
        {"i32_rgb",
         known_pattern(13, 7, {"R", "G", "B"}, 32, true),
         ".tif",
         tiff_layout(32, 2),
         {},
         {32, 2, PHOTOMETRIC_RGB, {}}},
        {"f64_rgb",
         known_pattern(13, 7, {"R", "G", "B"}, 0),
         ".tif",
         tiff_layout(64, 3),
         {},
         {64, 3, PHOTOMETRIC_RGB, {}}},
        {"f16_rgba_straight",
         known_pattern(13, 7, rgba, 0),
         ".tif",
         tiff_layout(16, 3, {EXTRASAMPLE_UNASSALPHA}),
         {},
         {32, 3, PHOTOMETRIC_RGB, {EXTRASAMPLE_UNASSALPHA}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = file(c.name + c.source_file), out = file(c.name + "_out.tif");
        if (c.source_file == ".exr")
            write_exr(in, c.source,
                      c.source.alpha() >= 0 || c.name == "exr_half_y" || c.name == "exr_half_rgba_z"
                          ? Exr_Sample::half
                          : Exr_Sample::float32);
        else
            write_tiff(in, c.source, c.layout);
        std::vector<std::string> args{"-i", in, "-o", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Command_Result r = run(KV_MINIMAL_COPY_PLUGIN, args);
        ASSERT_EQ(r.code, 0) << r.err;
        Known_Image source = c.source;
        if (c.straight) // colour under alpha 0 holds none
            for (int y = 0; y < source.height; ++y)
                for (int x = 0; x < source.width; ++x)
                    if (source.at(x, y, source.alpha()) == 0)
                        for (int ch = 0; ch < source.count(); ++ch)
                            if (ch != source.alpha()) source.at(x, y, ch) = 0;
        if (c.source_file == ".exr") source = stored_as(source, 16, 3); // as OpenEXR holds it
        expect_tiff(out, c.want, stored_as(source, c.want.bits, c.want.format), 1e-7, c.name);
    }
}

} // namespace

namespace {

// A tiled Source gives a TIFF in its tiles; three named inks give a separated TIFF that names them, as
// libtiff decodes both.
TEST_F(Kv_Render_Tiff, OutputsKeepTilesAndInks)
{
    Tiff_Layout tiles = with(layout(16), COMPRESSION_LZW);
    tiles.tile = 32;
    tiles.extra_samples = {EXTRASAMPLE_ASSOCALPHA};
    const Known_Image tiled = known_pattern(45, 37, {"R", "G", "B", "A"}, 16);
    write_tiff(file("tiles.tif"), tiled, tiles);
    ASSERT_EQ(run(KV_MINIMAL_COPY_PLUGIN, {"-i", file("tiles.tif"), "-o", file("tiles_out.tif")}).code, 0);
    const Tiff_Contents got = read_tiff(file("tiles_out.tif"));
    EXPECT_EQ(got.tile_width, 32);
    EXPECT_EQ(got.tile_height, 32);
    expect_tiff(file("tiles_out.tif"), {16, 1, PHOTOMETRIC_RGB, {EXTRASAMPLE_ASSOCALPHA}}, tiled, 1e-7,
                "tiles");

    Tiff_Layout separated = layout(8);
    separated.photometric = PHOTOMETRIC_SEPARATED;
    const Known_Image inks = known_pattern(13, 7, {"C", "M", "Y", "K"}, 8);
    write_tiff(file("cmyk.tif"), inks, separated);
    const Command_Result r =
        run(KV_MINIMAL_COPY_PLUGIN, {"-i", file("cmyk.tif") + ":C,M,Y", "-o", file("inks_out.tif")});
    ASSERT_EQ(r.code, 0) << r.err;
    Known_Image three(13, 7, {"C", "M", "Y"});
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x)
            for (int c = 0; c < 3; ++c)
                three.at(x, y, c) = inks.at(x, y, c);
    expect_tiff(file("inks_out.tif"), {8, 1, PHOTOMETRIC_SEPARATED, {}}, three, 1e-7, "inks");
    EXPECT_EQ(read_tiff(file("inks_out.tif")).ink_names, std::string("C\0M\0Y\0", 6));
}

} // namespace

namespace {

// The values of a kept channel that float does not hold, different at every pixel `i`: 32-bit codes
// over their whole range (the lowest and highest first, then from 2863311530, 0xAAAAAAAA, in steps
// finer than float's there), or doubles beyond float's range and apart by less than its precision.
double unheld_value(int bits, bool is_signed, int i)
{
    if (bits == 0) {
        const double special[] = {1e300, -1e-300, 1.0 / 3};
        return i < 3 ? special[i] : 1.0 / 3 + i * 1e-12;
    }
    const double most = largest_code(32, is_signed);
    if (i < 2) return i == 0 ? (is_signed ? -(most + 1) / most : 0.0) : 1.0;
    const std::uint32_t code = 2863311530u + 16777259u * static_cast<std::uint32_t>(i);
    return (is_signed ? static_cast<double>(static_cast<std::int32_t>(code)) : static_cast<double>(code)) /
           most;
}

// A TIFF of R, G, B and a further channel in `l`, its further channel's values unheld_value's.
Known_Image with_unheld_channel(const Tiff_Layout& l, const std::vector<std::string>& channels)
{
    const int bits = l.sample_format == 3 ? 0 : l.bits;
    Known_Image image = known_pattern(13, 7, channels, bits, l.sample_format == 2);
    const int last = image.count() - 1;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            image.at(x, y, last) = unheld_value(bits, l.sample_format == 2, y * image.width + x);
    return image;
}

// A kept channel of a type float does not hold (an id of 32 bits, unsigned or signed; a double depth)
// goes into a TIFF as its every value, as libtiff decodes it, in strips and tiles, while the colour
// beside it is rendered in float.
TEST_F(Kv_Render_Tiff, KeptChannelsKeepEveryValueOfTheirType)
{
    const auto kept = [](int bits, int format, int tile = 0) {
        Tiff_Layout l = with(layout(bits, format), COMPRESSION_ADOBE_DEFLATE);
        l.extra_samples = {EXTRASAMPLE_UNSPECIFIED};
        l.tile = tile;
        return l;
    };
    for (const auto& [name, l] : std::vector<std::pair<std::string, Tiff_Layout>>{
             {"u32", kept(32, 1)}, {"i32_tiles", kept(32, 2, 16)}, {"f64", kept(64, 3)}}) {
        SCOPED_TRACE(name);
        const Known_Image image = with_unheld_channel(l, {"R", "G", "B", "X"});
        write_tiff(file(name + ".tif"), image, l);
        const Command_Result r =
            run(KV_MINIMAL_COPY_PLUGIN, {"-i", file(name + ".tif"), "-o", file(name + "_out.tif")});
        ASSERT_EQ(r.code, 0) << r.err;
        const Tiff_Contents got = read_tiff(file(name + "_out.tif"));
        EXPECT_EQ(got.bits, l.bits);
        EXPECT_EQ(got.sample_format, l.sample_format);
        EXPECT_EQ(got.tile_width, l.tile);
        EXPECT_EQ(got.extra_samples, l.extra_samples);
        ASSERT_EQ(got.image.count(), 4);
        Known_Image decoded = got.image;
        decoded.channels = image.channels;
        expect_same(channels_of(decoded, 0, 3), stored_as(channels_of(image, 0, 3), l.bits, l.sample_format),
                    1e-7, name + " colour");
        expect_same(channels_of(decoded, 3, 1), channels_of(image, 3, 1), 0, name + " kept channel");
    }
}

// A Source of 64-bit floating point in tiles (of planes, which the library reads) goes into TIFF in
// scanlines, said: the library reads tiles of interleaved 64-bit floating point, as it writes them, as
// zeros, so that the written file could not be checked. Every value as made.
TEST_F(Kv_Render_Tiff, DoublesGoIntoTiffInScanlines)
{
    Tiff_Layout l = layout(64, 3);
    l.separate_planes = true;
    l.tile = 16;
    const Known_Image image = known_pattern(37, 21, {"R", "G", "B"}, 0);
    write_tiff(file("tiles.tif"), image, l);
    const Command_Result r = run(KV_MINIMAL_COPY_PLUGIN, {"-i", file("tiles.tif"), "-o", file("out.tif")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("is written in scanlines: the image library reads tiff tiles of 64-bit floating "
                         "point as zeros"),
              std::string::npos)
        << r.out;
    const Tiff_Contents got = read_tiff(file("out.tif"));
    EXPECT_EQ(got.bits, 64);
    EXPECT_EQ(got.tile_width, 0);
    expect_same(got.image, image, 0, "doubles");
}

// Ids of 32 bits kept from a TIFF go into OpenEXR's uint as their codes, as OpenEXR reads them. Beside
// straight alpha they are multiplied by it, as the colour is, in the premultiplied output: to within a
// code of the product's exact rounding, which takes it once from double's 53 bits.
TEST_F(Kv_Render_Tiff, KeptIdsGoIntoOpenExrAsTheirCodes)
{
    for (const int alpha : {EXTRASAMPLE_ASSOCALPHA, EXTRASAMPLE_UNASSALPHA}) {
        const bool straight = alpha == EXTRASAMPLE_UNASSALPHA;
        SCOPED_TRACE(straight ? "straight" : "associated");
        Tiff_Layout l = layout(32);
        l.extra_samples = {alpha, EXTRASAMPLE_UNSPECIFIED};
        const Known_Image image = with_unheld_channel(l, {"R", "G", "B", "A", "X"});
        write_tiff(file("ids.tif"), image, l);
        const Command_Result r = run(KV_MINIMAL_COPY_PLUGIN, {"-i", file("ids.tif"), "-o", file("ids.exr")});
        ASSERT_EQ(r.code, 0) << r.err;
        const Exr_Header header = read_exr_header(file("ids.exr"));
        ASSERT_EQ(header.samples.size(), 5u);
        EXPECT_EQ(header.samples[4], Exr_Sample::uint32);
        const Known_Image out = read_exr(file("ids.exr"));
        const std::uint64_t most = 4294967295u;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const auto id = static_cast<std::uint64_t>(code_of(image.at(x, y, 4), 32)),
                           a = static_cast<std::uint64_t>(code_of(image.at(x, y, 3), 32));
                // id * a / most, rounded to the nearest code (most is odd: never halfway).
                const std::uint64_t product = id * a,
                                    premultiplied = product / most + (2 * (product % most) >= most);
                const double want = static_cast<double>(straight ? premultiplied : id);
                EXPECT_NEAR(out.at(x, y, 4), want, straight ? 1.0 : 0.0) << "pixel " << x << "," << y;
            }
    }
}

} // namespace
