// Runs kv-render command lines for the conversion table (tests/host/render/render_cell_runner.h), one
// after another in this process, as the program runs them; and compares how the image library reads two
// files (`--compare-reading`), where a reader may crash on a damaged one. Its first argument is the
// descriptor of a socket to the test; the others are plug-ins to keep loaded. A request is a count of words,
// then each word's length and bytes: the files for standard output and error, then the command's arguments.
// The answer is the exit code. Standard output and error go to the request's files; a run still going after
// the time limit ends the process, as a crash does, and the test starts another. A program of its own,
// not a child of the test program, so that it has its own sanitizer settings (the test program's
// slow unwinding on every allocation would make the table ten times slower).
#include <fcntl.h>
#include <unistd.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "../render/render_cell_runner.h"
#include "cell_socket.h"
#include "render_command.h"

#include <OpenImageIO/imageio.h>

namespace {

// The first part of a file as the library reads it, as float; empty where it does not read whole.
std::vector<float> first_part(const std::string& path)
{
    auto in = OIIO::ImageInput::open(path);
    if (!in) return {};
    const OIIO::ImageSpec& spec = in->spec();
    const auto count = static_cast<size_t>(spec.image_pixels()) * static_cast<size_t>(spec.nchannels);
    if (count == 0 || count > (size_t{1} << 26)) return {};
    std::vector<float> values(count);
    if (!in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, values.data()) || in->has_error())
        return {};
    return values;
}

// `--compare-reading WHOLE CUT`: 0 where the library reads both alike, 1 where it reads the cut copy
// without a word but otherwise, 2 where it does not read it.
int compare_reading(const std::vector<std::string>& args)
{
    if (args.size() != 3) return 2;
    const std::vector<float> whole = first_part(args[1]), cut = first_part(args[2]);
    if (cut.empty()) return 2;
    return cut == whole ? 0 : 1;
}

// Standard output and error into these files.
bool redirect(const std::string& out_path, const std::string& err_path)
{
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool done = out >= 0 && err >= 0 && ::dup2(out, 1) >= 0 && ::dup2(err, 2) >= 0;
    if (out >= 0) ::close(out);
    if (err >= 0) ::close(err);
    return done;
}

} // namespace

int main(int argc, char** argv)
{
    using kv::test::receive_words;
    using kv::test::send_all;
    if (argc < 2) return 2;
    const int fd = std::atoi(argv[1]);
    // The plug-ins stay loaded, as a host keeps them: each run's own load and unload then only counts
    // references, instead of mapping and relocating the binary anew.
    for (int i = 2; i < argc; ++i)
        ::dlopen(argv[i], RTLD_NOW | RTLD_LOCAL);
    for (std::vector<std::string> words; receive_words(fd, words) && words.size() >= 2;) {
        if (!redirect(words[0], words[1])) return 126;
        ::alarm(kv::test::cell_time_limit_seconds);
        const std::vector<std::string> args(words.begin() + 2, words.end());
        const int code = !args.empty() && args[0] == "--compare-reading"
                             ? compare_reading(args)
                             : kv::render::run_render_command(args, std::cout, std::cerr);
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        ::alarm(0);
        if (!send_all(fd, &code, sizeof code)) break;
    }
    // What the plug-ins and libraries hold is left to the end of the process.
    std::_Exit(0);
}
