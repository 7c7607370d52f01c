// kv-render: copies through the minimal copy plug-in in every format and depth, and clear failures
// for bad input. Most runs call the command's entry in-process (the program's main only forwards to
// it), since every start of the program pays for loading the image library; two runs start the
// program itself.
#include <gtest/gtest.h>

#include "render_command.h"

#include <OpenImageIO/imageio.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

struct Command_Result {
    int code = -1;
    std::string out;
    std::string err;
};

std::string read_file(const fs::path& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Kv_Render : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("kv_render_test_" + std::to_string(::getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string file(const std::string& name) const { return (dir_ / name).string(); }

    // Runs the command in-process; arguments are split at blanks, single quotes group.
    Command_Result run(const std::string& arguments, const std::string& plugin = KV_MINIMAL_COPY_PLUGIN) const
    {
        std::vector<std::string> args{plugin};
        std::string current;
        bool quoted = false, any = false;
        for (char c : arguments) {
            if (c == '\'') {
                quoted = !quoted;
                any = true;
            } else if (c == ' ' && !quoted) {
                if (any) args.push_back(current);
                current.clear();
                any = false;
            } else {
                current += c;
                any = true;
            }
        }
        if (any) args.push_back(current);
        std::ostringstream out, err;
        Command_Result r;
        r.code = kv::render::run_render_command(args, out, err);
        r.out = out.str();
        r.err = err.str();
        return r;
    }

    // Starts the program itself.
    Command_Result run_program(const std::string& arguments,
                               const std::string& plugin = KV_MINIMAL_COPY_PLUGIN) const
    {
        const std::string cmd = std::string(KV_RENDER) + " '" + plugin + "' " + arguments + " > '" +
                                file("stdout") + "' 2> '" + file("stderr") + "'";
        Command_Result r;
        const int status = std::system(cmd.c_str());
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = read_file(file("stdout"));
        r.err = read_file(file("stderr"));
        return r;
    }

    // A 13x9 RGBA image whose every pixel differs, values k/255 so that 8 and 16 bits hold them exactly.
    static std::vector<float> pattern()
    {
        std::vector<float> v(13 * 9 * 4);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<float>((i * 37 + 11) % 256) / 255.0f;
        return v;
    }

    void write(const std::string& path, OIIO::TypeDesc type) const
    {
        auto out = OIIO::ImageOutput::create(path);
        ASSERT_TRUE(out);
        OIIO::ImageSpec spec(13, 9, 4, type);
        spec.attribute("oiio:UnassociatedAlpha", 1);
        ASSERT_TRUE(out->open(path, spec));
        const auto v = pattern();
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, v.data()));
        ASSERT_TRUE(out->close());
    }

    static std::vector<float> read(const std::string& path, int& w, int& h)
    {
        OIIO::ImageSpec config;
        config.attribute("oiio:UnassociatedAlpha", 1);
        auto in = OIIO::ImageInput::open(path, &config);
        if (!in) return {};
        w = in->spec().width;
        h = in->spec().height;
        std::vector<float> v(static_cast<size_t>(w * h * in->spec().nchannels));
        if (!in->read_image(0, 0, 0, in->spec().nchannels, OIIO::TypeDesc::FLOAT, v.data())) return {};
        return v;
    }

    fs::path dir_;
};

TEST_F(Kv_Render, CopiesEveryFormatAtEveryDepth)
{
    struct Format {
        const char* extension;
        OIIO::TypeDesc type;
    };
    const Format formats[] = {{"png", OIIO::TypeDesc::UINT8}, {"png", OIIO::TypeDesc::UINT16},
                              {"tif", OIIO::TypeDesc::UINT8}, {"tif", OIIO::TypeDesc::UINT16},
                              {"tif", OIIO::TypeDesc::FLOAT}, {"exr", OIIO::TypeDesc::FLOAT},
                              {"exr", OIIO::TypeDesc::HALF}};
    for (const Format& f : formats) {
        const std::string input = file(std::string("in_") + f.type.c_str() + "." + f.extension);
        write(input, f.type);
        for (const char* depth : {"8", "16", "float"}) {
            SCOPED_TRACE(input + " at " + depth);
            const std::string output = file(std::string("out_") + depth + "." + f.extension);
            const Command_Result r = run("-i '" + input + "' -o '" + output + "' --depth " + depth);
            ASSERT_EQ(r.code, 0) << r.err;
            EXPECT_NE(r.out.find("rendered com.korvane.test.MinimalCopy"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find(" ms"), std::string::npos);
            int w = 0, h = 0, iw = 0, ih = 0;
            const auto expected = read(input, iw, ih);
            const auto got = read(output, w, h);
            ASSERT_EQ(w, 13);
            ASSERT_EQ(h, 9);
            ASSERT_EQ(got.size(), expected.size());
            // Half floats and an 8-bit pass round; a flipped row or swapped channel is off by far more.
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_NEAR(got[i], expected[i], 2e-3) << "value " << i;
        }
    }
}

TEST_F(Kv_Render, ListsParametersAndSetsThemByNameOrLabel)
{
    const Command_Result list = run("--list");
    ASSERT_EQ(list.code, 0) << list.err;
    EXPECT_NE(list.out.find("gain  \"Gain\"  double  default 1  range [0 .. 4]  display [0 .. 2]"),
              std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find("throw  \"Throw\"  choice  default 0  options: 0 \"nothing\""),
              std::string::npos);
    EXPECT_NE(list.out.find("Source  input"), std::string::npos);
    write(file("in.png"), OIIO::TypeDesc::UINT8);
    const Command_Result set =
        run("-i '" + file("in.png") + "' -o '" + file("out.png") +
            "' --set Gain=2.5 --set throw=nothing --set count=4 --set enabled=off --set tint=0.1,0.2,0.3"
            " --set centre=0.5,-3 --scale 0.5 --host DaVinciResolveLite");
    ASSERT_EQ(set.code, 0) << set.err;
    EXPECT_NE(set.out.find("set gain = 2.5"), std::string::npos) << set.out;
    int w = 0, h = 0;
    read(file("out.png"), w, h);
    EXPECT_EQ(w, 7); // 13 pixels at render scale 0.5
}

TEST_F(Kv_Render, BadInputGetsAClearMessageAndExitCode)
{
    write(file("in.png"), OIIO::TypeDesc::UINT8);
    std::ofstream(file("text.png")) << "not an image\n";
    const std::string in = " -i '" + file("in.png") + "' -o '" + file("out.png") + "'";
    struct Case {
        std::string arguments;
        int code;
        std::string message;
        std::string plugin = KV_MINIMAL_COPY_PLUGIN;
    };
    const std::vector<Case> cases = {
        {"-i '" + file("missing.png") + "' -o '" + file("out.png") + "'", 2, "no such file"},
        {"-i '" + file("text.png") + "' -o '" + file("out.png") + "'", 2, "not an image file"},
        {in + " --set nope=1", 2, "unknown parameter 'nope'"},
        {in + " --clip Depth=" + file("in.png"), 2, "unknown clip 'Depth'"},
        {in + " --set gain=abc", 2, "bad value for parameter 'gain' (double)"},
        {in + " --set gain=9", 2, "value out of range for parameter 'gain' (double): 9 (range 0 .. 4)"},
        {in + " --set count=2.5", 2, "bad value for parameter 'count' (integer)"},
        {in + " --set throw=7", 2, "value out of range for parameter 'throw' (choice)"},
        {in + " --set throw=sometimes", 2, "no option 'sometimes'"},
        {in + " --set enabled=maybe", 2, "expected true or false"},
        {in + " --set tint=1,2", 2, "expected 4 numbers"},
        {in + " --depth 12", 2, "--depth expects 8, 16 or float"},
        {"-i '" + file("in.png") + "' -o '" + file("out.unknownformat") + "'", 2, "unknown image format"},
        {"-o '" + file("out.png") + "'", 2, "no input image for the Source clip"},
        {in, 2, "cannot load", file("text.png")},
        {in, 2, "no plug-in bundle 'no_such_plugin.ofx.bundle'", "no_such_plugin"},
        {in + " --set throw=runtime_error", 1, "render failed: status 1 (kOfxStatFailed)"},
        {in + " --set throw=bad_alloc", 1, "render failed: status 8 (kOfxStatErrMemory)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Command_Result r = run(c.arguments, c.plugin);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // The lines the plug-in wrote to its log during a failed run are shown.
    {
        const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
        fs::create_directories(dir_ / "korvane");
        std::ofstream(dir_ / "korvane" / "minimal_copy.log") << "an earlier line\n";
        ::setenv("HOME", dir_.c_str(), 1);
        const Command_Result r = run(in + " --set throw=runtime_error");
        ::setenv("HOME", old_home.c_str(), 1);
        EXPECT_NE(r.err.find("log minimal_copy.log: render failed on purpose"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("an earlier line"), std::string::npos) << r.err;
    }

    // The program itself: a failure and a render.
    const Command_Result failed = run_program(in + " --set throw=3");
    EXPECT_EQ(failed.code, 1);
    EXPECT_NE(failed.err.find("render failed: status 7 (kOfxStatErrFormat)"), std::string::npos)
        << failed.err;
    const Command_Result done = run_program(in + " --set throw=nothing");
    EXPECT_EQ(done.code, 0) << done.err;
    EXPECT_NE(done.out.find("rendered com.korvane.test.MinimalCopy"), std::string::npos) << done.out;
    if (fs::exists("/lib/x86_64-linux-gnu/libm.so.6")) {
        const Command_Result r = run(in, "/lib/x86_64-linux-gnu/libm.so.6");
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find("is not an OpenFX plug-in"), std::string::npos) << r.err;
    }
}

} // namespace
