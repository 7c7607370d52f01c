// kv-render: copies through the minimal copy plug-in in every format and depth, and clear failures
// for bad input. Most runs call the command's entry in-process (the program's main only forwards to
// it), since every start of the program pays for loading the image library; two runs start the
// program itself.
#include <gtest/gtest.h>

#include "render_command.h"

#include <OpenImageIO/imageio.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#if KV_ADDRESS_SANITIZER
// The leak suppression for the image library (.ci/lsan.supp) names a frame inside it, which only the
// slow unwinder finds through the system's libraries.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
#endif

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

    // The names in a folder, sorted.
    static std::set<std::string> listing(const fs::path& folder)
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }

    // A 13x9 RGBA image whose every pixel differs, values k/255 so that 8 and 16 bits hold them exactly.
    static std::vector<float> pattern()
    {
        std::vector<float> v(13 * 9 * 4);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<float>((i * 37 + 11) % 256) / 255.0f;
        return v;
    }

    void write(const std::string& path, OIIO::TypeDesc type) const { write(path, type, 13, 9, pattern()); }

    static void write(const std::string& path, OIIO::TypeDesc type, int width, int height,
                      const std::vector<float>& values)
    {
        auto out = OIIO::ImageOutput::create(path);
        ASSERT_TRUE(out);
        OIIO::ImageSpec spec(width, height, 4, type);
        spec.attribute("oiio:UnassociatedAlpha", 1);
        ASSERT_TRUE(out->open(path, spec));
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, values.data()));
        ASSERT_TRUE(out->close());
    }

    // Pixels no image format compresses much, so that a small disk fills.
    static std::vector<float> noise(int width, int height)
    {
        std::vector<float> v(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        unsigned state = 12345;
        for (float& x : v) {
            state = state * 1103515245u + 12345u;
            x = static_cast<float>((state >> 16) & 0xff) / 255.0f;
        }
        return v;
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
            // These files hold straight alpha, premultiplied for processing: a colour's rounding at 8 or 16
            // bits grows by 1 / alpha when divided out again.
            const double step = depth[0] == '8' ? 1.0 / 255 : depth[0] == '1' ? 1.0 / 65535 : 0.0;
            for (size_t i = 0; i < got.size(); ++i) {
                const float alpha = expected[i - i % 4 + 3];
                const double tolerance = i % 4 == 3 ? 2e-3 : 2e-3 + step / std::max(alpha, 1.0f / 255);
                ASSERT_NEAR(got[i], expected[i], tolerance) << "value " << i;
            }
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
    const std::string probe = KV_ACTION_PROBE_PLUGIN;
    struct Case {
        std::string arguments;
        int code;
        std::string message;
        std::string plugin = KV_MINIMAL_COPY_PLUGIN;
    };
    const std::vector<Case> cases = {
        {"-i '" + file("missing.png") + "' -o '" + file("out.png") + "'", 2, "no such file"},
        {"-i '" + file("text.png") + "' -o '" + file("out.png") + "'", 2,
         "it is no image of a format kv-render reads"},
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
        {in + " --set throw=runtime_error", 1, "render failed: kOfxStatFailed (status 1)"},
        {in + " --set throw=bad_alloc", 1,
         "render failed: kOfxStatErrMemory (status 8), the plug-in ran out of memory"},
        {in + " --threads 0", 2, "--threads expects a whole number from 1"},
        {in + " --max-image-memory lots", 2, "--max-image-memory expects a size such as 512M"},
        {"-o '" + file("out.png") + "' --press gain", 2, "parameter 'gain' (double) is not a button", probe},
        {"-o '" + file("out.png") + "' --set measure=1", 2,
         "'measure' is a button: press it with --press measure", probe},
        {"-o '" + file("out.png") + "' --press nope", 2, "unknown parameter 'nope'", probe},
        {"-o '" + file("out.png") + "' --set pick=1", 2, "bad value for parameter 'pick' (point)", probe},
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
        EXPECT_NE(r.err.find("; last log line: minimal_copy.log: render failed on purpose\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("an earlier line"), std::string::npos) << r.err;
    }

    // The program itself: a failure and a render.
    const Command_Result failed = run_program(in + " --set throw=3");
    EXPECT_EQ(failed.code, 1);
    EXPECT_NE(failed.err.find("render failed: kOfxStatErrFormat (status 7)"), std::string::npos)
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

// A PNG file of a signature, a header chunk for width x height RGBA at `bits`, a small compressed
// data chunk and the end chunk: a header that promises more than the file holds.
void write_png_header_only(const std::string& path, unsigned width, unsigned height, unsigned char bits)
{
    std::vector<unsigned char> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const auto chunk = [&](const char* type, std::vector<unsigned char> data) {
        const auto put32 = [&](unsigned long v) {
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes.push_back(static_cast<unsigned char>(v >> shift));
        };
        put32(data.size());
        std::vector<unsigned char> crc_input(type, type + 4);
        crc_input.insert(crc_input.end(), data.begin(), data.end());
        bytes.insert(bytes.end(), crc_input.begin(), crc_input.end());
        unsigned long crc = 0xffffffffUL;
        for (unsigned char b : crc_input) {
            crc ^= b;
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xedb88320UL & (0UL - (crc & 1)));
        }
        put32(crc ^ 0xffffffffUL);
    };
    std::vector<unsigned char> header;
    for (unsigned v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(static_cast<unsigned char>(v >> shift));
    header.insert(header.end(), {bits, 6, 0, 0, 0});
    chunk("IHDR", header);
    // A stored (uncompressed) deflate block of ten zero bytes, far fewer than the rows need.
    chunk("IDAT",
          {0x78, 0x01, 0x01, 0x0a, 0x00, 0xf5, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x0a, 0x00, 0x01});
    chunk("IEND", {});
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Writes beyond `bytes` fail in this process while the object lives, with "File too large", as they
// fail on a full disk.
class File_Size_Limit {
public:
    explicit File_Size_Limit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        signal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = old_;
        lower.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~File_Size_Limit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, signal_);
    }

private:
    rlimit old_{};
    void (*signal_)(int) = nullptr;
};

// Mounts a 32 KiB disk over `folder`, seen by this test process only: the process first takes a
// mount namespace of its own, so nothing is left mounted whatever happens to it. False where mounting
// is not permitted.
bool mount_small_disk(const fs::path& folder)
{
    static const bool own_namespace =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return own_namespace && ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=32k") == 0;
}

// Every failure to read an input or to write the output: the exit code, a message that names the
// cause, and in the output's folder nothing but what was there before (no partial, no temporary
// file; a file that was to be replaced keeps its old content).
TEST_F(Kv_Render, FailuresNameTheCauseAndLeaveNoFileBehind)
{
    write(file("noise.png"), OIIO::TypeDesc::UINT8, 128, 128, noise(128, 128));
    write_png_header_only(file("huge.png"), 16384, 16384, 16);
    write_png_header_only(file("cut.png"), 64, 64, 8);
    const std::string whole = read_file(file("noise.png"));
    std::ofstream(file("ends_early.png"), std::ios::binary) << whole.substr(0, whole.size() / 2);
    const std::string noise_in = "-i '" + file("noise.png") + "'";
    enum class Disk { plain, file_size_limit, small };
    struct Case {
        std::string name;      // the output folder of the case, below the test's folder
        std::string arguments; // OUT stands for the output folder
        int code;
        std::string message;
        Disk disk = Disk::plain;
        std::string plugin = KV_MINIMAL_COPY_PLUGIN;
    };
    const std::vector<Case> cases = {
        {"written", noise_in + " -o OUT/out.png", 0, ""},
        {"file_size_limit_png", noise_in + " -o OUT/out.png --depth 8", 3, "File too large",
         Disk::file_size_limit},
        {"file_size_limit_exr", noise_in + " -o OUT/out.exr", 3, "File too large", Disk::file_size_limit},
        {"small_disk_png", noise_in + " -o OUT/out.png --depth 8", 3, "No space left on device", Disk::small},
        {"small_disk_exr", noise_in + " -o OUT/out.exr --depth 8", 3, "No space left on device", Disk::small},
        {"small_disk_tif", noise_in + " -o OUT/out.tif --depth 16", 3, "No space left on device",
         Disk::small},
        // A format whose writer the image library gives no file of ours: the file is checked afterwards.
        {"file_size_limit_sgi", noise_in + " -o OUT/out.sgi", 3, "the written file is damaged",
         Disk::file_size_limit},
        {"small_disk_sgi", noise_in + " -o OUT/out.sgi", 3, "the disk is full", Disk::small},
        {"output_folder", noise_in + " -o OUT", 2, "it is a folder; -o expects an image file name"},
        {"output_device", noise_in + " -o /dev/full", 2, "cannot write '/dev/full': it is a device"},
        {"output_link_to_device", noise_in + " -o OUT/full.png", 2, "it is a link to '/dev/full', a device"},
        {"output_in_missing_folder", noise_in + " -o OUT/missing/out.png", 2, "there is no folder"},
        {"output_format", noise_in + " -o OUT/out.nosuchformat", 2, "unknown image format '.nosuchformat'"},
        {"input_folder", "-i OUT -o OUT/out.png", 2,
         "cannot read '" + file("input_folder") + "': it is a folder"},
        {"input_device", "-i /dev/null -o OUT/out.png", 2, "cannot read '/dev/null': it is a device"},
        {"input_oversized", "-i '" + file("huge.png") + "' -o OUT/out.png", 2,
         "its 16384x16384 pixels need 8.00 GiB of image memory (4.00 GiB as read, 4.00 GiB at float for "
         "processing), over the limit of 4.00 GiB; --max-image-memory SIZE raises it"},
        {"input_over_a_lower_limit", noise_in + " -o OUT/out.png --max-image-memory 100K", 2,
         "need 576.0 KiB of image memory"},
        {"output_over_the_limit", noise_in + " -o OUT/out.png --max-image-memory 600K", 2,
         "cannot render: the output's 128x128 pixels at float need 256.0 KiB"},
        {"input_data_short", "-i '" + file("cut.png") + "' -o OUT/out.png", 2,
         "cannot read '" + file("cut.png") + "': PNG read error: Not enough image data"},
        {"input_ends_early", "-i '" + file("ends_early.png") + "' -o OUT/out.png", 2,
         "cannot read '" + file("ends_early.png") + "': the file is damaged: its chunk IDAT at byte "},
        {"plugin_folder", noise_in + " -o OUT/out.png", 2, "is a folder but no plug-in bundle", Disk::plain,
         dir_.string()},
        {"plugin_device", noise_in + " -o OUT/out.png", 2, "'/dev/null' is a device, not a plug-in",
         Disk::plain, "/dev/null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir_ / c.name;
        fs::create_directories(folder);
        if (c.disk == Disk::small && !mount_small_disk(folder)) {
            std::cout << "no small disk can be mounted here: case " << c.name << " left out\n";
            continue;
        }
        std::string arguments = c.arguments;
        // Appended rather than "'" + path + "'": some optimisers see a false overlap in that insert.
        const std::string quoted = std::string("'").append(folder.string()).append("'");
        for (size_t at; (at = arguments.find("OUT")) != std::string::npos;)
            arguments.replace(at, 3, quoted);
        fs::create_symlink("/dev/full", folder / "full.png");
        std::ofstream(folder / "out.png") << "old";
        const std::set<std::string> before = listing(folder);
        Command_Result r;
        {
            std::optional<File_Size_Limit> limit;
            if (c.disk == Disk::file_size_limit) limit.emplace(16 * 1024);
            r = run(arguments, c.plugin);
        }
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(listing(folder), before);
        if (c.code != 0) {
            EXPECT_EQ(read_file(folder / "out.png"), "old");
        } else {
            int w = 0, h = 0;
            const auto got = read((folder / "out.png").string(), w, h), expected = noise(128, 128);
            ASSERT_EQ(got.size(), expected.size());
            // A PNG holds straight alpha: colour under alpha 0 has no premultiplied value to keep.
            for (size_t i = 0; i < got.size(); ++i)
                if (i % 4 == 3 || expected[i - i % 4 + 3] > 0) {
                    ASSERT_NEAR(got[i], expected[i], 1e-6) << "value " << i;
                }
        }
        if (c.disk == Disk::small) ::umount2(folder.c_str(), MNT_DETACH);
    }
}

// Loaded values, point moves and presses through the action probe, which reads the Depth image
// inside each change action and reports through the parameters it writes.
TEST_F(Kv_Render, PressesAndPointMovesRunInCommandLineOrderBeforeTheRender)
{
    std::vector<float> ramp(256 * 4 * 4);
    for (size_t i = 0; i < ramp.size(); i += 4) {
        ramp[i] = static_cast<float>((i / 4) % 256) / 255.0f; // red of column x is x / 255
        ramp[i + 3] = 1.0f;
    }
    write(file("depth.png"), OIIO::TypeDesc::UINT8, 256, 4, ramp);
    write(file("in.png"), OIIO::TypeDesc::UINT8); // a small Source makes a small frame
    const Command_Result r =
        run("-i '" + file("in.png") + "' --clip Depth='" + file("depth.png") + "' -o '" + file("out.png") +
                "' --set pick=100,1 --press measure --set gain=2 --set Pick=200,2"
                " --threads 3 --depth 8",
            KV_ACTION_PROBE_PLUGIN);
    ASSERT_EQ(r.code, 0) << r.err;
    // The loaded value comes first and is no user edit; the moves and the press follow in the order
    // given, each seeing the Depth image at the processing depth and the CPU count asked for.
    const std::string expected =
        "set gain = 2\n"
        "moved pick to 100,1; the plug-in set picked = 0.392157, edits = 1, cpus = 3, image_width = 256, "
        "image_bits = 8\n"
        "pressed measure; the plug-in set level = 1, edits = 2\n"
        "moved pick to 200,2; the plug-in set picked = 0.784314, edits = 3\n"
        "rendered com.korvane.test.ActionProbe (OfxImageEffectContextFilter, OfxBitDepthByte, scale 1, 3 "
        "threads";
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
    // The render came after the last pick: it fills the frame with the picked grey.
    int w = 0, h = 0;
    const auto out = read(file("out.png"), w, h);
    ASSERT_FALSE(out.empty());
    EXPECT_NEAR(out[0], 200.0 / 255.0, 1e-6);
}

// The run's memory is planned for the region the plug-in answers before any pixel is read; a press that
// grows the region afterwards (by 4096 pixels on every side of a 13x9 Source here, a 8205x8201 float
// output of 1 GiB) has it planned again, and refused before the render, the inputs read and the press
// made. Without the press, the same run renders.
TEST_F(Kv_Render, ARegionGrownByAnEditIsPlannedAgainBeforeTheRender)
{
    write(file("in.png"), OIIO::TypeDesc::UINT8);
    const std::string args =
        "-i '" + file("in.png") + "' -o '" + file("out.exr") + "' --max-image-memory 64M";
    ASSERT_EQ(run(args, KV_ACTION_PROBE_PLUGIN).code, 0);
    fs::remove(file("out.exr"));
    const Command_Result grown = run(args + " --press grow", KV_ACTION_PROBE_PLUGIN);
    EXPECT_EQ(grown.code, 2);
    EXPECT_NE(grown.out.find("input Source: "), std::string::npos) << grown.out;
    EXPECT_NE(grown.out.find("pressed grow"), std::string::npos) << grown.out;
    EXPECT_EQ(grown.out.find("rendered"), std::string::npos) << grown.out;
    EXPECT_NE(grown.err.find("cannot render: the output's 8205x8201 pixels at float need 1.00 GiB of image "
                             "memory"),
              std::string::npos)
        << grown.err;
    EXPECT_FALSE(fs::exists(file("out.exr")));
}

} // namespace
