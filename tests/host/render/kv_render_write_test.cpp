// kv-render writing its output: a write that fails part-way (a file-size limit, a full disk) through
// every writer leaves the target as it was and no temporary file; a texture goes out as one plain
// image; sRGB files go into TIFF; bits per sample are kept as the image library keeps them; the file
// names this program as its writer; the parts of the Source left out are said. Outputs are compared
// with what the image library itself writes for the same conversion (as its tools do).
#include <gtest/gtest.h>

#include "command_run.h"

#include "render_command.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {
namespace fs = std::filesystem;

std::string contents(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::set<std::string> listing(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

using Result = kv::test::Command_Result;

// kv-render's command in this process, on the minimal copy plug-in.
Result run(const std::vector<std::string>& args)
{
    return kv::test::run(KV_MINIMAL_COPY_PLUGIN, args);
}

// How a child process is held back while it writes.
enum class Limit { none, file_size, file_size_signal };

// Starts `argv` in a child process with standard output discarded and standard error into `err_path`;
// under a file-size limit of 16 KiB (with SIGXFSZ ignored as a test harness would, or at its default
// as a shell's `ulimit -f` leaves it). Returns the child's id, or -1.
pid_t start_child(const std::vector<std::string>& argv, const std::string& err_path,
                  Limit limit = Limit::none)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC),
              err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t child = nothing >= 0 && err >= 0 ? ::fork() : -1;
    if (child == 0) {
        // Only calls that are safe after a fork of a threaded process, until exec.
        if (::dup2(nothing, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(126);
        if (limit != Limit::none) {
            ::signal(SIGXFSZ, limit == Limit::file_size ? SIG_IGN : SIG_DFL);
            const rlimit lower{16 * 1024, 16 * 1024};
            if (::setrlimit(RLIMIT_FSIZE, &lower) != 0) ::_exit(126);
        }
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    for (const int fd : {nothing, err})
        if (fd >= 0) ::close(fd);
    return child;
}

// The wait status of a child started above, or -1.
int finish_child(pid_t child)
{
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child ? status : -1;
}

int run_child(const std::vector<std::string>& argv, const std::string& err_path)
{
    return finish_child(start_child(argv, err_path));
}

std::vector<std::string> program(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {KV_RENDER, KV_MINIMAL_COPY_PLUGIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// What the sanitizers print, if the program was built with them.
bool sanitizer_report(const std::string& err)
{
    return err.find("Sanitizer") != std::string::npos || err.find("runtime error:") != std::string::npos;
}

// Values that differ at every pixel and compress badly, so that every format's file is large.
std::vector<float> noise(size_t count)
{
    std::vector<float> v(count);
    unsigned state = 12345;
    for (float& x : v) {
        state = state * 1664525u + 1013904223u;
        x = static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
    }
    return v;
}

using kv::test::save;

// A file's header and its first level's pixels as float: as the file stores them (straight where it
// stores straight alpha), or premultiplied as the library reads them.
struct Picture {
    OIIO::ImageSpec spec;
    std::vector<float> values;
    int levels = 0;
    int parts = 0;
};

Picture load(const std::string& path, bool as_stored = false)
{
    Picture p;
    OIIO::ImageSpec config;
    if (as_stored) config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &config);
    if (!in) return p;
    while (in->seek_subimage(0, p.levels))
        ++p.levels;
    while (in->seek_subimage(p.parts, 0))
        ++p.parts;
    in->seek_subimage(0, 0);
    p.spec = in->spec();
    p.values.resize(p.spec.image_pixels() * static_cast<size_t>(p.spec.nchannels));
    if (!in->read_image(0, 0, 0, p.spec.nchannels, OIIO::TypeDesc::FLOAT, p.values.data())) p.values.clear();
    return p;
}

// The largest difference between two pictures' values, infinite when their sizes differ.
double largest_difference(const Picture& a, const Picture& b)
{
    if (a.values.size() != b.values.size() || a.values.empty()) return INFINITY;
    double most = 0;
    for (size_t i = 0; i < a.values.size(); ++i)
        most = std::max(most, std::fabs(static_cast<double>(a.values[i]) - b.values[i]));
    return most;
}

// The image library's own conversion of `from` into `to`, as its command-line tool makes it.
void library_conversion(const std::string& from, const std::string& to)
{
    OIIO::ImageBuf source(from);
    ASSERT_TRUE(source.write(to)) << source.geterror();
}

class Kv_Render_Write : public kv::test::Scratch_Folder_Test {};

// Every writer, its file cut short by a file-size limit (in a child process, the limit's signal
// ignored) or by a full disk (a 32 KiB file system mounted in a mount namespace of the child's own,
// which takes the right to mount, as root has it): exit 3 naming the cause, no sanitizer report, the
// target as it was and no other file beside it. With the limit's signal at its default, the program
// itself keeps it from ending the process half-way.
TEST_F(Kv_Render_Write, WriteFailingPartWayLeavesTheTargetAndNoTemporaryFile)
{
    OIIO::ImageSpec spec(256, 256, 4, OIIO::TypeDesc::HALF);
    spec.attribute("compression", "none");
    const std::vector<float> values = noise(spec.image_pixels() * 4);
    save(file("noise.exr"), spec, values);
    spec.tile_width = spec.tile_height = 64;
    save(file("noise_tiled.exr"), spec, values);
    struct Writer {
        std::string name;
        std::string source;
        std::string output;
        bool names_cause = true; // a writer by name whose file is found damaged afterwards: no cause known
    };
    const std::vector<Writer> writers = {
        {"EXR scanlines", "noise.exr", "out.exr"},
        {"EXR tiles", "noise_tiled.exr", "out.exr"},
        {"TIFF", "noise.exr", "out.tif"},
        {"PNG", "noise.exr", "out.png"},
        {"JPEG", "noise.exr", "out.jpg"},
        {"DPX", "noise.exr", "out.dpx"},
        {"Targa", "noise.exr", "out.tga"},
        {"HDR", "noise.exr", "out.hdr"},
        {"SGI, a writer by name", "noise.exr", "out.sgi", false},
    };
    // The disk exists only in the child's namespace: the shell there reports what it holds.
    const std::string on_small_disk =
        "dir=$1; name=$2; shift 2; mount -t tmpfs -o size=32k tmpfs \"$dir\" || exit 99; "
        "printf old > \"$dir/$name\"; \"$@\"; code=$?; ls -A \"$dir\" > \"$dir.listing\"; "
        "cat \"$dir/$name\" > \"$dir.target\"; exit $code";
    struct Case {
        const Writer* writer;
        Limit limit;
        fs::path folder;
        std::string target;
        std::string err;
        pid_t child = -1;
        int status = -1;
    };
    std::vector<Case> cases;
    for (const Writer& w : writers)
        for (const Limit limit : {Limit::file_size, Limit::none, Limit::file_size_signal})
            // The signal's default matters to the program, not to the writer: one writer shows it.
            if (limit != Limit::file_size_signal || &w == &writers.front()) {
                const fs::path folder = dir_ / (w.name + " " + std::to_string(static_cast<int>(limit)));
                cases.push_back({&w, limit, folder, (folder / w.output).string(), folder.string() + ".err"});
            }
    // A few programs at a time, as each starts slowly.
    for (size_t first = 0; first < cases.size(); first += 4) {
        const size_t end = std::min(cases.size(), first + 4);
        for (size_t i = first; i < end; ++i) {
            Case& c = cases[i];
            fs::create_directories(c.folder);
            const std::vector<std::string> args =
                program({"-i", file(c.writer->source), "-o", c.target, "--quiet"});
            if (c.limit != Limit::none) {
                std::ofstream(c.target) << "old";
                c.child = start_child(args, c.err, c.limit);
            } else {
                std::vector<std::string> argv = {
                    "/usr/bin/unshare", "--mount", "--propagation",   "private",       "/bin/sh", "-c",
                    on_small_disk,      "sh",      c.folder.string(), c.writer->output};
                argv.insert(argv.end(), args.begin(), args.end());
                c.child = start_child(argv, c.err);
            }
        }
        for (size_t i = first; i < end; ++i)
            cases[i].status = finish_child(cases[i].child);
    }
    bool disk_mounted = true;
    for (const Case& c : cases) {
        const std::string how = c.limit == Limit::none ? "full disk" : "file-size limit";
        SCOPED_TRACE(c.writer->name + ", " + how +
                     (c.limit == Limit::file_size_signal ? " at its signal" : ""));
        std::set<std::string> left;
        std::string kept;
        if (c.limit != Limit::none) {
            left = listing(c.folder);
            kept = contents(c.target);
        } else {
            if (WIFEXITED(c.status) && WEXITSTATUS(c.status) == 99) {
                if (disk_mounted)
                    std::cout << "no small disk can be mounted here: the full-disk cases are left out\n";
                disk_mounted = false;
                continue;
            }
            std::istringstream names(contents(c.folder.string() + ".listing"));
            for (std::string name; std::getline(names, name);)
                left.insert(name);
            kept = contents(c.folder.string() + ".target");
        }
        const std::string message = contents(c.err);
        ASSERT_TRUE(WIFEXITED(c.status)) << "ended by signal " << WTERMSIG(c.status) << "\n" << message;
        EXPECT_EQ(WEXITSTATUS(c.status), 3) << message;
        EXPECT_FALSE(sanitizer_report(message)) << message;
        EXPECT_NE(message.find("kv-render: cannot write '" + c.target + "': "), std::string::npos) << message;
        if (c.writer->names_cause) {
            EXPECT_NE(message.find(c.limit == Limit::none ? "No space left on device" : "File too large"),
                      std::string::npos)
                << message;
        }
        EXPECT_EQ(left, std::set<std::string>{c.writer->output});
        EXPECT_EQ(kept, "old");
    }
}

// A MIP-mapped texture (OpenEXR or TIFF) goes out as one plain image of its first level, tiled as the
// Source, which reads back whole; the levels left out are said. The target is replaced only then.
TEST_F(Kv_Render_Write, TextureGoesOutAsOnePlainImage)
{
    OIIO::ImageSpec spec(64, 48, 4, OIIO::TypeDesc::HALF);
    OIIO::ImageBuf plate(spec);
    const std::vector<float> values = noise(spec.image_pixels() * 4);
    plate.set_pixels(plate.roi(), OIIO::TypeDesc::FLOAT, values.data());
    for (const std::string name : {"mip.exr", "mip.tx"})
        ASSERT_TRUE(
            OIIO::ImageBufAlgo::make_texture(OIIO::ImageBufAlgo::MakeTxTexture, plate, file(name), {}));
    for (const auto& [source, output] : std::vector<std::pair<std::string, std::string>>{
             {"mip.exr", "existing.exr"}, {"mip.tx", "existing.tif"}}) {
        SCOPED_TRACE(source + " to " + output);
        const Picture texture = load(file(source));
        ASSERT_EQ(texture.levels, 7); // 64x48 down to 1x1
        std::ofstream(file(output)) << "old";
        const std::string err = file(output + ".err");
        const int status = run_child(program({"-i", file(source), "-o", file(output)}), err);
        const std::string message = contents(err);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << message;
        EXPECT_NE(message.find("the Source's 6 smaller resolution levels are left out"), std::string::npos)
            << message;
        const Picture written = load(file(output));
        EXPECT_EQ(written.levels, 1);
        EXPECT_EQ(written.spec.tile_width, texture.spec.tile_width);
        EXPECT_EQ(written.spec.find_attribute("textureformat"), nullptr);
        EXPECT_EQ(largest_difference(written, texture), 0.0);
    }
}

// sRGB-tagged PNG and JPEG files (and a TIFF with Exif data) into TIFF, with their own channel format
// and as float, into .tif and .tiff: the file reads back whole with its colour space, and holds the
// values the Source holds (straight colour, as both files store it).
TEST_F(Kv_Render_Write, SrgbFilesGoIntoTiff)
{
    struct Source {
        std::string name;
        int channels;
        OIIO::TypeDesc type;
    };
    const std::vector<Source> sources = {
        {"grey_alpha8.png", 2, OIIO::TypeDesc::UINT8}, {"rgb8.png", 3, OIIO::TypeDesc::UINT8},
        {"rgba8.png", 4, OIIO::TypeDesc::UINT8},       {"grey_alpha16.png", 2, OIIO::TypeDesc::UINT16},
        {"rgb16.png", 3, OIIO::TypeDesc::UINT16},      {"rgba16.png", 4, OIIO::TypeDesc::UINT16},
        {"rgb.jpg", 3, OIIO::TypeDesc::UINT8},         {"exif.tif", 3, OIIO::TypeDesc::UINT8},
    };
    for (const Source& s : sources) {
        OIIO::ImageSpec spec(40, 30, s.channels, s.type);
        spec.alpha_channel = s.channels % 2 == 0 ? s.channels - 1 : -1;
        spec.attribute("oiio:ColorSpace", "sRGB");
        spec.attribute("Exif:ExposureTime", 0.01f);
        std::vector<float> values = noise(spec.image_pixels() * static_cast<size_t>(s.channels));
        for (size_t i = static_cast<size_t>(s.channels) - 1; spec.alpha_channel >= 0 && i < values.size();
             i += static_cast<size_t>(s.channels))
            values[i] = 0.25f + values[i] / 2; // colour under every alpha survives premultiplication
        save(file(s.name), spec, values);
        ASSERT_EQ(load(file(s.name)).spec.get_string_attribute("oiio:ColorSpace"), "sRGB") << s.name;
    }
    struct Case {
        const Source& source;
        std::string output;
        bool as_float = false;
    };
    std::vector<Case> cases;
    for (const Source& s : sources)
        cases.push_back({s, "out.tif"});
    cases.push_back({sources[2], "out.tiff"});
    cases.push_back({sources[3], "out.tif", true});
    cases.push_back({sources[6], "out.tif", true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.name + " to " + c.output + (c.as_float ? " as float" : ""));
        std::vector<std::string> args = {"-i", file(c.source.name), "-o", file(c.output)};
        if (c.as_float) args.insert(args.end(), {"-d", "float"});
        const Result r = run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        const Picture written = load(file(c.output), true);
        ASSERT_FALSE(written.values.empty()) << OIIO::geterror();
        EXPECT_EQ(written.spec.format, c.as_float ? OIIO::TypeDesc::FLOAT : c.source.type);
        EXPECT_EQ(written.spec.get_string_attribute("oiio:ColorSpace"), "sRGB");
        EXPECT_EQ(written.spec.get_int_attribute("Exif:ColorSpace"), 1);
        EXPECT_LE(largest_difference(written, load(file(c.source.name), true)), c.as_float ? 1e-6 : 0.0);
    }
}

// Bits per sample kept wherever the output format holds them, as the image library keeps them when
// it converts the file, and said where they change: 10- and 12-bit DPX and 10-bit TIFF into DPX,
// TIFF, PNG, OpenEXR and JPEG files. Where the library's conversion loses values (12 bits in half), a format
// that holds them all is written instead.
TEST_F(Kv_Render_Write, BitsPerSampleAreKept)
{
    struct Source {
        std::string name;
        int bits;
        std::vector<std::string> into;
    };
    for (const auto& [name, bits, into] :
         std::vector<Source>{{"in10.dpx", 10, {"dpx", "tif", "png", "exr", "jpg"}},
                             {"in12.dpx", 12, {"dpx", "tif", "exr"}},
                             {"in10.tif", 10, {"tif", "dpx"}}}) {
        OIIO::ImageSpec spec(64, 48, 3, OIIO::TypeDesc::UINT16);
        spec.attribute("oiio:BitsPerSample", bits);
        save(file(name), spec, noise(spec.image_pixels() * 3));
        ASSERT_EQ(load(file(name)).spec.get_int_attribute("oiio:BitsPerSample"), bits);
        for (const std::string& extension : into) {
            SCOPED_TRACE(name + " to " + extension);
            const std::string output = file("out." + extension), reference = file("reference." + extension);
            library_conversion(file(name), reference);
            const Result r = run({"-i", file(name), "-o", output});
            ASSERT_EQ(r.code, 0) << r.err;
            const Picture written = load(output), expected = load(reference);
            const int expected_bits = expected.spec.get_int_attribute(
                "oiio:BitsPerSample", static_cast<int>(expected.spec.format.size()) * 8);
            const bool loses = expected.spec.format == OIIO::TypeDesc::HALF && bits > 11;
            if (loses) {
                EXPECT_EQ(written.spec.format, OIIO::TypeDesc::FLOAT);
                EXPECT_EQ(largest_difference(written, load(file(name))), 0.0);
            } else {
                EXPECT_EQ(written.spec.format, expected.spec.format);
                EXPECT_EQ(written.spec.get_int_attribute("oiio:BitsPerSample",
                                                         static_cast<int>(written.spec.format.size()) * 8),
                          expected_bits);
                EXPECT_EQ(largest_difference(written, expected), 0.0);
            }
            // Said where the file holds other samples than the Source's.
            const bool kept = written.spec.format == OIIO::TypeDesc::UINT16 && expected_bits == bits;
            const std::string said = "files cannot hold " + std::to_string(bits) + "-bit channels (R, G, B)";
            EXPECT_EQ((r.out + r.err).find(said) != std::string::npos, !kept) << r.out << r.err;
        }
    }
}

// The output names this program as the software that wrote it, at the time of writing, in every
// format that holds those fields; the Source's other metadata is carried.
TEST_F(Kv_Render_Write, OutputNamesThisProgramAndTheTimeOfWriting)
{
    OIIO::ImageSpec spec(32, 24, 3, OIIO::TypeDesc::HALF);
    spec.attribute("Software", "Another Tool 1.0");
    spec.attribute("DateTime", "2001:01:01 00:00:00");
    spec.attribute("Artist", "a compositor");
    save(file("in.exr"), spec, noise(spec.image_pixels() * 3));
    const auto now = [] {
        const std::time_t t = std::time(nullptr);
        std::tm local{};
        char text[32] = {};
        localtime_r(&t, &local);
        std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local);
        return std::string(text);
    };
    for (const std::string extension : {"exr", "tif", "png", "dpx"}) {
        SCOPED_TRACE(extension);
        const std::string output = file("out." + extension), reference = file("reference." + extension);
        library_conversion(file("in.exr"), reference);
        const OIIO::ImageSpec held = load(reference).spec;
        const std::string before = now();
        const Result r = run({"-i", file("in.exr"), "-o", output});
        const std::string after = now();
        ASSERT_EQ(r.code, 0) << r.err;
        const OIIO::ImageSpec written = load(output).spec;
        if (held.find_attribute("Software")) {
            EXPECT_EQ(written.get_string_attribute("Software"), "kv-render");
        }
        if (held.find_attribute("DateTime")) {
            const std::string at = written.get_string_attribute("DateTime");
            EXPECT_TRUE(before <= at && at <= after)
                << at << " is not between " << before << " and " << after;
        }
        if (held.find_attribute("Artist")) {
            EXPECT_EQ(written.get_string_attribute("Artist"), "a compositor");
        }
    }
}

// A Source of several parts (an OpenEXR file with its depth part first, a TIFF of two pages) gives an
// output of one part, the one read, and a warning that names every part left out with its channels.
TEST_F(Kv_Render_Write, PartsLeftOutAreNamed)
{
    OIIO::ImageSpec depth(16, 8, 1, OIIO::TypeDesc::FLOAT), beauty(16, 8, 4, OIIO::TypeDesc::HALF);
    depth.channelnames = {"Z"};
    depth.attribute("name", "depth");
    beauty.attribute("name", "beauty");
    {
        auto out = OIIO::ImageOutput::create(file("two.exr"));
        ASSERT_TRUE(out);
        const OIIO::ImageSpec parts[] = {depth, beauty};
        ASSERT_TRUE(out->open(file("two.exr"), 2, parts));
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, noise(16 * 8).data()));
        ASSERT_TRUE(out->open(file("two.exr"), beauty, OIIO::ImageOutput::AppendSubimage));
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, noise(16 * 8 * 4).data()));
        ASSERT_TRUE(out->close());
    }
    {
        OIIO::ImageSpec page(16, 8, 3, OIIO::TypeDesc::UINT8);
        auto out = OIIO::ImageOutput::create(file("pages.tif"));
        ASSERT_TRUE(out);
        const OIIO::ImageSpec pages[] = {page, page};
        ASSERT_TRUE(out->open(file("pages.tif"), 2, pages));
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, noise(16 * 8 * 3).data()));
        ASSERT_TRUE(out->open(file("pages.tif"), page, OIIO::ImageOutput::AppendSubimage));
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, noise(16 * 8 * 3).data()));
        ASSERT_TRUE(out->close());
    }
    // The part read is named as the input line and FILE@PART name it, counted from 0.
    for (const auto& [source, output, read, said] :
         std::vector<std::tuple<std::string, std::string, std::string, std::string>>{
             {"two.exr", "out.exr", "part 'depth'",
              "holds one of the Source's 2 parts, part 'depth' (Z); left out: part 'beauty' (R, G, B, A)"},
             {"pages.tif", "out.tif", "page 0",
              "holds one of the Source's 2 pages, page 0 (R, G, B); left out: page 1 (R, G, B)"},
             {"pages.tif@1", "out.tif", "page 1",
              "holds one of the Source's 2 pages, page 1 (R, G, B); left out: page 0 (R, G, B)"}}) {
        SCOPED_TRACE(source);
        const Result r = run({"-i", file(source), "-o", file(output)});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.err.find("kv-render: warning: '" + file(output) + "' " + said), std::string::npos)
            << r.err;
        EXPECT_NE(r.out.find(", " + read + " of 2)"), std::string::npos) << r.out;
        EXPECT_EQ(load(file(output)).parts, 1);
    }
}

// Writers given what they take: layouts some would not read back as written (grey and alpha in a Targa
// file, written as colour instead, said), tiles a TIFF cannot hold (scanlines instead, said), and channel
// formats as far as the file reads back (uint32 in a TIFF; 16 bits in a PPM file read back wrong: 8 bits,
// said).
TEST_F(Kv_Render_Write, WritersGetWhatTheyTake)
{
    OIIO::ImageSpec grey(24, 16, 1, OIIO::TypeDesc::UINT8), grey_alpha(24, 16, 2, OIIO::TypeDesc::UINT8);
    grey_alpha.alpha_channel = 1;
    save(file("grey.png"), grey, noise(24 * 16));
    save(file("grey_alpha.png"), grey_alpha, noise(24 * 16 * 2));
    OIIO::ImageSpec half(24, 16, 3, OIIO::TypeDesc::HALF);
    save(file("half.exr"), half, noise(24 * 16 * 3));
    OIIO::ImageSpec tiles(24, 16, 3, OIIO::TypeDesc::FLOAT);
    tiles.tile_width = 24;
    tiles.tile_height = 16;
    save(file("tiles.exr"), tiles, noise(24 * 16 * 3));
    ASSERT_EQ(load(file("tiles.exr")).spec.tile_width, 24);
    OIIO::ImageSpec wide(24, 16, 3, OIIO::TypeDesc::UINT16), whole(24, 16, 3, OIIO::TypeDesc::UINT32);
    save(file("wide.png"), wide, noise(24 * 16 * 3));
    save(file("whole.exr"), whole, noise(24 * 16 * 3));
    struct Case {
        std::string source;
        std::string output;
        enum {
            size,
            values,
            exact
        } check = exact; // size: a lossy format's; values: to an 8-bit step; exact: the format and
                         // values
        std::string said = {};
        int channels = 0; // as the Source's
        bool tiled = false;
    };
    const std::vector<Case> cases = {
        {"half.exr", "out.png", Case::values},
        {"half.exr", "out.bmp", Case::values},
        {"half.exr", "out.tga", Case::values},
        {"half.exr", "out.sgi", Case::values},
        {"tiles.exr", "out.tif", Case::exact,
         "is written in scanlines: tiff files hold no tiles of the Source's 24x16 pixels"},
        {"grey_alpha.png", "out.tga", Case::exact,
         "targa files hold no grey with alpha: '" + file("out.tga") + "' is written as colour, R = G = B", 4},
        // A 16-bit PPM file reads back with other values than written.
        {"wide.png", "out.ppm", Case::values,
         "pnm files cannot hold uint16 channels (R, G, B): '" + file("out.ppm") +
             "' is written as uint8, with less precision"},
        {"whole.exr", "out.tif"},
        {"whole.exr", "out.dpx", Case::values,
         "dpx files cannot hold uint channels (R, G, B): '" + file("out.dpx") +
             "' is written as float, with less precision"},
        {"grey_alpha.png", "out.exr", Case::values},
        // A writer that writes only by name and holds less than it claims: grey and alpha in SGI.
        {"grey_alpha.png", "out.sgi", Case::values, "sgi files hold no grey with alpha", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " to " + c.output);
        const Result r = run({"-i", file(c.source), "-o", file(c.output)});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
        const Picture written = load(file(c.output)), source = load(file(c.source));
        ASSERT_FALSE(written.values.empty()) << OIIO::geterror();
        EXPECT_EQ(written.spec.width, source.spec.width);
        EXPECT_EQ(written.spec.height, source.spec.height);
        EXPECT_EQ(written.spec.tile_width > 0, c.tiled);
        if (c.check == Case::size) continue;
        const int channels = c.channels ? c.channels : source.spec.nchannels;
        EXPECT_EQ(written.spec.nchannels, channels);
        EXPECT_EQ(written.spec.alpha_channel, channels % 2 == 0 ? channels - 1 : -1);
        if (c.check == Case::exact) {
            EXPECT_EQ(written.spec.format, source.spec.format);
        }
        // Each written channel against the Source's it comes from: grey as R = G = B, and grey under
        // alpha premultiplied where the file holds no alpha (as the library reads both).
        const size_t in = static_cast<size_t>(source.spec.nchannels), out = static_cast<size_t>(channels);
        double most = 0;
        for (size_t p = 0; p < source.values.size() / in; ++p)
            for (size_t k = 0; k < out; ++k) {
                const size_t from = out == in ? k : (out == 4 && k == 3 ? 1 : 0);
                most = std::max(
                    most, std::fabs(double(written.values[p * out + k]) - source.values[p * in + from]));
            }
        // An 8-bit step and half's rounding: the library premultiplies the Source's straight alpha as
        // it reads it, rounding its own way in 8 bits.
        EXPECT_LE(most, c.check == Case::exact ? 0.0 : 1.0 / 255 + 1.0 / 2048);
    }
}

// A Source whose data window differs from its display window, into a format that holds no display
// window of its own, is the display window's pixels, as the image library's tool writes it: the render
// placed in it, black and transparent around it, and what lies beyond it cropped (said on standard
// error). Formats that hold windows keep both. Against the library's own crop of the Source to its
// display window, as its tool makes it, and spot values beside.
TEST_F(Kv_Render_Write, FormatsWithoutDisplayWindowGetTheDisplayWindow)
{
    const auto window = [](int width, int height, int x, int y, int full_x, int full_y) {
        OIIO::ImageSpec spec(width, height, 4, OIIO::TypeDesc::HALF);
        spec.alpha_channel = 3;
        spec.x = x;
        spec.y = y;
        spec.full_x = full_x;
        spec.full_y = full_y;
        spec.full_width = 34;
        spec.full_height = 22;
        return spec;
    };
    // Opaque, so that colour compares straight or premultiplied alike.
    const auto opaque = [](size_t pixels) {
        std::vector<float> v = noise(pixels * 4);
        for (size_t p = 0; p < pixels; ++p)
            v[p * 4 + 3] = 1;
        return v;
    };
    save(file("inside.exr"), window(24, 16, 5, 3, 2, 1), opaque(24 * 16));
    save(file("beyond.exr"), window(40, 30, -2, -2, 0, 0), opaque(40 * 30));
    struct Case {
        std::string source, output;
        bool lossy = false;
    };
    for (const Case& c : std::vector<Case>{{"inside.exr", "out.png"},
                                           {"inside.exr", "out.tif"},
                                           {"inside.exr", "out.tga"},
                                           {"inside.exr", "out.sgi"},
                                           {"inside.exr", "out.jpg", true},
                                           {"inside.exr", "out.exr"},
                                           {"beyond.exr", "out.png"},
                                           {"beyond.exr", "out.tif"},
                                           {"beyond.exr", "out.exr"}}) {
        SCOPED_TRACE(c.source + " to " + c.output);
        const Result r = run({"-i", file(c.source), "-o", file(c.output)});
        ASSERT_EQ(r.code, 0) << r.err;
        OIIO::ImageBuf source(file(c.source));
        ASSERT_TRUE(source.read()) << source.geterror();
        const bool holds_window = OIIO::ImageOutput::create(file(c.output))->supports("displaywindow");
        OIIO::ImageBuf expected = holds_window ? source : OIIO::ImageBufAlgo::crop(source, source.roi_full());
        if (!holds_window) expected.set_roi_full(expected.roi());
        const std::string reference = file("reference" + fs::path(c.output).extension().string());
        ASSERT_TRUE(expected.write(reference)) << expected.geterror();
        const Picture written = load(file(c.output)), library = load(reference);
        ASSERT_FALSE(written.values.empty());
        EXPECT_EQ(written.spec.width, library.spec.width);
        EXPECT_EQ(written.spec.height, library.spec.height);
        // Origins go only to writers that say they take them (the library's own PNG writer takes the
        // display window's all the same).
        if (OIIO::ImageOutput::create(file(c.output))->supports("origin")) {
            EXPECT_EQ(written.spec.x, library.spec.x);
            EXPECT_EQ(written.spec.y, library.spec.y);
        }
        EXPECT_EQ(written.spec.full_width, library.spec.full_width);
        EXPECT_EQ(written.spec.full_height, library.spec.full_height);
        const int channels = std::min(written.spec.nchannels, library.spec.nchannels);
        EXPECT_EQ(channels, holds_window || !c.lossy ? 4 : 3);
        double most = 0;
        for (size_t p = 0; p < written.values.size() / size_t(written.spec.nchannels) &&
                           p < library.values.size() / size_t(library.spec.nchannels);
             ++p)
            for (int k = 0; k < channels; ++k)
                most = std::max(
                    most, std::fabs(double(written.values[p * size_t(written.spec.nchannels) + size_t(k)]) -
                                    library.values[p * size_t(library.spec.nchannels) + size_t(k)]));
        // An 8-bit step and half's rounding; a JPEG's own loss.
        EXPECT_LE(most, c.lossy ? 0.1 : 1.0 / 255 + 1.0 / 2048);
        const bool cropped = c.source == "beyond.exr" && !holds_window;
        EXPECT_EQ(r.err.find("rendered pixels beyond it are left out") != std::string::npos, cropped)
            << r.err;
        if (cropped) { // 40x30 - 34x22
            EXPECT_NE(r.err.find("452 rendered pixels"), std::string::npos) << r.err;
        }
        if (holds_window || c.lossy) continue;
        // Spot values: the file's top-left pixel is the display window's; in inside.exr that is 3 pixels
        // left of and 2 above the render, so black and transparent.
        const Picture stored = load(file(c.output));
        const int at_render = (2 * stored.spec.width + 3) * stored.spec.nchannels;
        if (c.source == "inside.exr") {
            EXPECT_EQ(stored.values[0], 0.0f);
            EXPECT_EQ(stored.values[3], 0.0f);
            EXPECT_EQ(stored.values[size_t(at_render) + 3], 1.0f);
        }
    }
}

// The Source's other channels go into every format that holds further channels: SGI keeps R,G,B,A,Z,id,
// as the image library's conversion does, at 16 bits from a Source of more than 8 (the conversion
// writes 8), which hold the Source's values.
TEST_F(Kv_Render_Write, KeptChannelsGoIntoEveryFormatThatHoldsThem)
{
    OIIO::ImageSpec six(8, 6, 6, OIIO::TypeDesc::UINT8);
    six.channelnames = {"R", "G", "B", "A", "Z", "id"};
    six.alpha_channel = 3;
    std::vector<float> opaque = noise(8 * 6 * 6);
    for (size_t p = 0; p < 8 * 6; ++p)
        opaque[p * 6 + 3] = 1;
    save(file("six.exr"), six, opaque);
    OIIO::ImageSpec rgbz(8, 6, 4, OIIO::TypeDesc::FLOAT);
    rgbz.channelnames = {"R", "G", "B", "Z"};
    save(file("rgbz.exr"), rgbz, noise(8 * 6 * 4));
    const Result r = run({"-i", file("six.exr"), "-o", file("out.sgi")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("hold no further channels"), std::string::npos) << r.err;
    library_conversion(file("six.exr"), file("reference.sgi"));
    const Picture written = load(file("out.sgi"));
    ASSERT_EQ(load(file("reference.sgi")).spec.nchannels, 6);
    EXPECT_EQ(written.spec.nchannels, 6);
    EXPECT_EQ(written.spec.channelformat(5), OIIO::TypeDesc::UINT16);
    EXPECT_LE(largest_difference(written, load(file("six.exr"))), 1.0 / 65535);
    // An SGI file of four channels is read as having alpha: R,G,B,Z goes in without Z, said once, with
    // one line for the format its writer chose.
    const Result sgi = run({"-i", file("rgbz.exr"), "-o", file("rgbz.sgi")});
    ASSERT_EQ(sgi.code, 0) << sgi.err;
    const Picture opaque_sgi = load(file("rgbz.sgi"));
    EXPECT_EQ(opaque_sgi.spec.nchannels, 3);
    EXPECT_EQ(opaque_sgi.spec.alpha_channel, -1);
    EXPECT_NE(sgi.err.find("is written without Z from the Source"), std::string::npos) << sgi.err;
    const size_t said = sgi.err.find("sgi files cannot hold float channels (R, G, B)");
    EXPECT_NE(said, std::string::npos) << sgi.err;
    EXPECT_EQ(sgi.err.find("sgi files cannot hold", said + 1), std::string::npos) << sgi.err;
}

// A lone depth channel rendered into DPX reads back as depth ("Z"), as the library's own conversion
// does, not as luminance.
TEST_F(Kv_Render_Write, DepthStaysDepthInDpx)
{
    OIIO::ImageSpec z(8, 6, 1, OIIO::TypeDesc::FLOAT);
    z.channelnames = {"z"};
    z.z_channel = 0;
    save(file("in.exr"), z, noise(8 * 6));
    const Result r = run({"-i", file("in.exr"), "-o", file("out.dpx")});
    ASSERT_EQ(r.code, 0) << r.err;
    library_conversion(file("in.exr"), file("reference.dpx"));
    const Picture written = load(file("out.dpx")), library = load(file("reference.dpx"));
    ASSERT_EQ(library.spec.channelnames, std::vector<std::string>{"Z"});
    EXPECT_EQ(written.spec.channelnames, library.spec.channelnames);
    EXPECT_EQ(largest_difference(written, library), 0.0);
}

// Formats kv-render does not write (the image library's made-up ones, and those whose writing is not
// checked) are refused before any input is read: exit 2, the target untouched, no temporary file.
TEST_F(Kv_Render_Write, FormatsNotWrittenAreRefusedFirst)
{
    OIIO::ImageSpec spec(24, 16, 3, OIIO::TypeDesc::UINT8);
    save(file("rgb.png"), spec, noise(24 * 16 * 3));
    for (const auto& [output, said] : std::vector<std::pair<std::string, std::string>>{
             {"out.null", "kv-render does not write the image library's 'null' files; it writes OpenEXR"},
             {"out.term", "kv-render does not write the image library's 'term' files"},
             {"out.zfile", "kv-render does not write the image library's 'zfile' files"},
             {"out.rla", "kv-render does not write the image library's 'rla' files"},
             {"out.webp", "kv-render does not write the image library's 'webp' files"}}) {
        SCOPED_TRACE(output);
        const fs::path folder = dir_ / output.substr(4);
        fs::create_directories(folder);
        std::ofstream(folder / output) << "old";
        const Result r = run({"-i", file("rgb.png"), "-o", (folder / output).string()});
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("input Source"), std::string::npos) << r.out;
        EXPECT_EQ(listing(folder), std::set<std::string>{output});
        EXPECT_EQ(contents(folder / output), "old");
    }
}

} // namespace
