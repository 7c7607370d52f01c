#pragma once
// What the kv-render tests of files share: the command run in this process (its exit code, standard
// output and error), a scratch folder for each test, and an image as its file holds it.

#include <gtest/gtest.h>

#include "render_command.h"

#include <OpenImageIO/imageio.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace kv::test {

struct Command_Result {
    int code = -1;
    std::string out;
    std::string err;
};

// kv-render in this process with `plugin` and `args`; `terminal`: standard error is a terminal.
inline Command_Result run(const std::string& plugin, std::vector<std::string> args, bool terminal = false)
{
    args.insert(args.begin(), plugin);
    std::ostringstream out, err;
    Command_Result r;
    r.code = kv::render::run_render_command(args, out, err, terminal);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// A test with a folder of its own, removed after it.
class Scratch_Folder_Test : public testing::Test {
protected:
    void SetUp() override
    {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               (std::string(test->test_suite_name()) + "_" + std::to_string(::getpid()) + "_" + test->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string file(const std::string& name) const { return (dir_ / name).string(); }

    std::filesystem::path dir_;
};

// An image as a file stores it: its header and its values (straight where the file is), top-down
// over the data window.
struct Picture {
    OIIO::ImageSpec spec;
    std::vector<float> values;

    // Channel `c` of the pixel `x` across and `y` down from the data window's corner.
    float at(int x, int y, int c = 0) const
    {
        const size_t pixel =
            static_cast<size_t>(y) * static_cast<size_t>(spec.width) + static_cast<size_t>(x);
        return values[pixel * static_cast<size_t>(spec.nchannels) + static_cast<size_t>(c)];
    }
};

// The picture in a file, at its first part, straight alpha as stored (`as_stored`) or premultiplied by
// the image library's own convention; no values when it cannot be read.
inline Picture load(const std::string& path, bool as_stored = true)
{
    Picture p;
    OIIO::ImageSpec config;
    if (as_stored) config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &config);
    if (!in) return p;
    p.spec = in->spec();
    p.values.resize(p.spec.image_pixels() * static_cast<size_t>(p.spec.nchannels));
    if (!in->read_image(0, 0, 0, p.spec.nchannels, OIIO::TypeDesc::FLOAT, p.values.data())) p.values.clear();
    return p;
}

// `values` (float, top-down) written as `spec` describes the file.
inline void save(const std::string& path, const OIIO::ImageSpec& spec, const std::vector<float>& values)
{
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out) << path;
    ASSERT_TRUE(out->open(path, spec)) << out->geterror();
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, values.data())) << out->geterror();
    ASSERT_TRUE(out->close()) << out->geterror();
}

inline void save(const std::string& path, const Picture& p)
{
    save(path, p.spec, p.values);
}

// A window as "WxH+X+Y".
inline std::string data_window(const OIIO::ImageSpec& s)
{
    return std::to_string(s.width) + "x" + std::to_string(s.height) + "+" + std::to_string(s.x) + "+" +
           std::to_string(s.y);
}
inline std::string display_window(const OIIO::ImageSpec& s)
{
    return std::to_string(s.full_width) + "x" + std::to_string(s.full_height) + "+" +
           std::to_string(s.full_x) + "+" + std::to_string(s.full_y);
}

} // namespace kv::test
