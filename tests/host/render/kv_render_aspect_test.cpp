// kv-render and a file's pixel aspect: it is read as the image library reports it (1 where it reports
// nothing usable), the effects blur an anamorphic plate as its square-pixel original squeezed, the
// output keeps the Source's size and aspect, and a point given in pixels lands on that pixel.
#include <gtest/gtest.h>

#include "command_run.h"
#include "image_io.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace kv::test;

// A float grey plate (one channel) of `aspect`, black but for the values `value` gives.
Picture plate(int width, int height, float aspect, const std::function<float(int, int)>& value)
{
    Picture p{OIIO::ImageSpec(width, height, 1, OIIO::TypeDesc::FLOAT), {}};
    if (aspect != 1) p.spec.attribute("PixelAspectRatio", aspect);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.values.push_back(value(x, y));
    return p;
}

class Kv_Render_Aspect : public kv::test::Scratch_Folder_Test {};

TEST_F(Kv_Render_Aspect, ReadsTheAspectTheLibraryReportsOrOne)
{
    const auto with = [](OIIO::ImageSpec spec, const std::vector<std::pair<const char*, float>>& attributes) {
        for (const auto& [name, value] : attributes)
            spec.attribute(name, value);
        return spec;
    };
    const OIIO::ImageSpec rgb(6, 4, 3, OIIO::TypeDesc::UINT8);
    struct Case {
        const char* name;
        OIIO::ImageSpec spec;
        double expected;
        // A byte of the written file to set to 0, or -1.
        long zeroed = -1;
    };
    // A pixel's width over its height: a resolution (pixels per inch) across over one down is the
    // reciprocal of that.
    const std::vector<Case> cases = {
        {"square.exr", rgb, 1},
        {"anamorphic.exr", with(rgb, {{"PixelAspectRatio", 2.0f}}), 2},
        {"pal.exr", with(rgb, {{"PixelAspectRatio", 1.0926f}}), double(1.0926f)},
        {"wide.tif", with(rgb, {{"XResolution", 72}, {"YResolution", 144}, {"PixelAspectRatio", 2}}),
         144.0 / 72},
        {"dpi.tif", with(rgb, {{"XResolution", 300}, {"YResolution", 300}}), 1},
        {"narrow.png", with(rgb, {{"XResolution", 144}, {"YResolution", 72}}), 72.0 / 144},
        {"square.png", rgb, 1},
        {"anamorphic.dpx", with(rgb, {{"PixelAspectRatio", 2.0f}}), 2},
        // The DPX header's aspect as 0:1 (its horizontal part, four bytes at 1628, set to 0).
        {"zero.dpx", with(rgb, {{"PixelAspectRatio", 2.0f}}), 1, 1628},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(c.name);
        save(path, Picture{c.spec, std::vector<float>(c.spec.image_pixels() * 3, 0.5f)});
        if (c.zeroed >= 0) {
            std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(c.zeroed);
            f.write("\0\0\0\0", 4);
        }
        kv::render::Image_File_Info info;
        std::string error;
        const auto image = kv::render::read_image(kv::render::parse_image_source(path), info, error);
        ASSERT_TRUE(image) << error;
        EXPECT_EQ(info.pixel_aspect, c.expected);
        EXPECT_EQ(image->pixel_aspect, c.expected);
    }
    // The output has the aspect rendered at, not one an OpenEXR cannot hold.
    const Command_Result r = run(KV_MINIMAL_COPY_PLUGIN, {"-i", file("zero.dpx"), "-o", file("out.exr")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(load(file("out.exr")).spec.get_float_attribute("PixelAspectRatio"), 1.0f);
}

// Nebulite at aspect 2 on a plate gives what it gives at aspect 1 on the plate stretched to square
// pixels (each pixel twice across), squeezed back by averaging pairs of columns: the iris is round in
// the picture, not in the file's pixels. They differ only where the iris's edge cuts pixels, drawn on
// a grid twice as coarse across; the plate taken as square pixels, as kv-render once rendered every
// plate, is far off.
TEST_F(Kv_Render_Aspect, AnamorphicBlurIsTheSquarePixelBlurSqueezed)
{
    const int width = 44, height = 40;
    const auto dots = [](int x, int y) {
        const bool dot =
            (x == 12 && y == 9) || (x == 27 && y == 20) || (x == 31 && y == 11) || (x == 17 && y == 29);
        return dot ? 8.0f : 0.0f;
    };
    save(file("anamorphic.exr"), plate(width, height, 2, dots));
    save(file("square.exr"), plate(width, height, 1, dots));
    save(file("stretched.exr"), plate(2 * width, height, 1, [&](int x, int y) { return dots(x / 2, y); }));
    for (const char* name : {"anamorphic", "square", "stretched"}) {
        const Command_Result r =
            run(KV_NEBULITE_PLUGIN,
                {"-i", file(std::string(name) + ".exr"), "-o", file(std::string(name) + "_out.exr"), "--set",
                 "radius=9", "--set", "iris_facets=6", "--set", "iris_rounded=0", "--set",
                 "gamma_correction=false"});
        ASSERT_EQ(r.code, 0) << r.err;
    }
    const Picture anamorphic = load(file("anamorphic_out.exr")), square = load(file("square_out.exr")),
                  stretched = load(file("stretched_out.exr"));
    ASSERT_EQ(anamorphic.spec.width, width);
    ASSERT_EQ(square.spec.width, width);
    EXPECT_EQ(anamorphic.spec.get_float_attribute("PixelAspectRatio"), 2.0f);
    // The differences from the squeezed reference, over the light of the dots.
    const auto difference = [&](const Picture& p) {
        double sum = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                sum += std::fabs(p.at(x, y) - 0.5 * (stretched.at(2 * x, y) + stretched.at(2 * x + 1, y)));
        return sum / (4 * 8.0);
    };
    EXPECT_LT(difference(anamorphic), 0.15);
    EXPECT_GT(difference(square), 0.5);
}

// The output has the Source's size with "extend" off, wherever the aspect makes canonical units of
// its pixels that a division does not turn back into whole pixels exactly. With "extend" on it grows
// by as many pixels on each side as a light in the Source's corner spreads: all of that light is kept,
// as a round spot in the picture, 1 / aspect times as many pixels across as down.
TEST_F(Kv_Render_Aspect, OutputKeepsTheSourceSizeAtEveryAspect)
{
    const int width = 720, height = 24;
    for (const float aspect : {1.0926f, 1.4568f, 0.2f}) {
        save(file("plate.exr"),
             plate(width, height, aspect, [](int x, int y) { return x == 0 && y == 0 ? 1.0f : 0.0f; }));
        for (const char* plugin : {KV_NEBULITE_PLUGIN, KV_ZONARIS_PLUGIN})
            for (const bool extend : {false, true}) {
                const bool nebulite = plugin == std::string(KV_NEBULITE_PLUGIN);
                if (extend && !nebulite) continue; // only Nebulite extends its output
                SCOPED_TRACE(std::string(nebulite ? "Nebulite" : "Zonaris") + " at " +
                             std::to_string(aspect) + (extend ? ", extended" : ""));
                std::vector<std::string> args = {
                    "-i",    file("plate.exr"), "-o",    file("out.exr"),
                    "--set", "radius=10",       "--set", "gamma_correction=false"};
                if (nebulite) args.insert(args.end(), {"--set", extend ? "extend=on" : "extend=off"});
                const Command_Result r = run(plugin, args);
                ASSERT_EQ(r.code, 0) << r.err;
                const Picture out = load(file("out.exr"));
                ASSERT_FALSE(out.values.empty());
                EXPECT_EQ(out.spec.get_float_attribute("PixelAspectRatio"), aspect);
                const std::string source = std::to_string(width) + "x" + std::to_string(height) + "+0+0";
                EXPECT_EQ(display_window(out.spec), source);
                if (!extend) {
                    EXPECT_EQ(data_window(out.spec), source);
                    continue;
                }
                // Grown alike on opposite sides.
                const int mx = -out.spec.x, my = -out.spec.y;
                EXPECT_EQ(data_window(out.spec), std::to_string(width + 2 * mx) + "x" +
                                                     std::to_string(height + 2 * my) + "+" +
                                                     std::to_string(-mx) + "+" + std::to_string(-my));
                // The spot's light and spread about the corner pixel's centre, in the file's pixels.
                double light = 0, xx = 0, yy = 0;
                for (int y = 0; y < out.spec.height; ++y)
                    for (int x = 0; x < out.spec.width; ++x) {
                        const double v = out.at(x, y), dx = x - mx, dy = y - my;
                        light += v;
                        xx += v * dx * dx;
                        yy += v * dy * dy;
                    }
                EXPECT_NEAR(light, 1.0, 1e-4);
                EXPECT_NEAR(std::sqrt(xx / yy) * aspect, 1.0, 0.05);
            }
    }
}

// A point given in pixels of the Source at aspect 2 picks the depth under that pixel of the frame
// (Zonaris "pick focal distance", which reads focal distance = 255 x depth there), from a Depth of the
// Source's size and aspect or from one of square pixels twice as wide, and is said back in the pixels
// given.
TEST_F(Kv_Render_Aspect, PointInPixelsPicksTheDepthUnderThatPixel)
{
    const int width = 64, height = 48;
    save(file("source.exr"), plate(width, height, 2, [](int x, int) { return float(x % 3 == 0); }));
    // Depth rising across the frame: column x holds x / (columns - 1).
    const auto ramp = [](int columns) { return [=](int x, int) { return float(x) / float(columns - 1); }; };
    save(file("depth.exr"), plate(width, height, 2, ramp(width)));
    save(file("depth_square.exr"), plate(2 * width, height, 1, ramp(2 * width)));
    const auto render = [&](const char* depth, const std::vector<std::string>& more) {
        std::vector<std::string> args = {"-i", file("source.exr"), "--clip", "Depth=" + file(depth),
                                         "-o", file("out.exr"),    "--set",  "radius=6"};
        args.insert(args.end(), more.begin(), more.end());
        return run(KV_ZONARIS_PLUGIN, args);
    };
    struct Case {
        const char* depth;
        double expected; // the focal distance picked
        std::string warning = {};
    };
    for (const Case& c : {Case{"depth.exr", 255.0 * 40 / 63}, Case{"depth_square.exr", 255.0 * 80 / 127,
                                                                   "has pixel aspect 1, the Source image"}}) {
        SCOPED_TRACE(c.depth);
        const Command_Result r = render(c.depth, {"--set", "focal_point=40,10"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("moved focal_point to 40,10;"), std::string::npos) << r.out;
        const std::string set = "the plug-in set focal_distance = ";
        const size_t at = r.out.find(set);
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_NEAR(std::stod(r.out.substr(at + set.size())), c.expected, 1e-3) << r.out;
        if (c.warning.empty())
            EXPECT_EQ(r.err, "");
        else
            EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
    }

    // Under a host name whose points are fractions of the frame no aspect applies: 0.625 across picks
    // column 40 (the effect picks as the render starts), as that column's focal distance set outright
    // does; the next column's differs.
    const auto frame = [&](const std::vector<std::string>& edit) {
        std::vector<std::string> args = {"--host", "com.blackmagicdesign.Fusion"};
        args.insert(args.end(), edit.begin(), edit.end());
        const Command_Result r = render("depth.exr", args);
        EXPECT_EQ(r.code, 0) << r.err;
        return load(file("out.exr")).values;
    };
    const auto focal = [&](int column) {
        std::ostringstream s;
        s.precision(17);
        s << "focal_distance=" << 255.0 * column / 63;
        return frame({"--set", s.str()});
    };
    const auto max_difference = [](const std::vector<float>& a, const std::vector<float>& b) {
        double most = a.size() == b.size() ? 0 : 1e9;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            most = std::max(most, double(std::fabs(a[i] - b[i])));
        return most;
    };
    const std::vector<float> picked = frame({"--set", "focal_point=0.625,0.5"});
    EXPECT_LT(max_difference(picked, focal(40)), 1e-5);
    EXPECT_GT(max_difference(picked, focal(41)), 1e-3);
}

} // namespace
