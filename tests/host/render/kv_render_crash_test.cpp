// kv-render killed by a crash inside the image library: the process dies of that signal, as it would
// have, the target is as it was, and no temporary file is left beside it. The crash comes from a
// library preloaded into kv-render (tests/host/crash_shim) in place of libpng's row reading, as the
// PNG input is read, after the temporary output file exists.
#include <gtest/gtest.h>

#include "command_run.h"
#include "test_file_bytes.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {
namespace fs = std::filesystem;

// How a program ended: of a signal (its number), or with an exit code.
struct Ending {
    int signal = 0;
    int code = -1;
};

// kv-render with the copying plug-in and `args`, the crashing library preloaded to raise `signal`,
// without a core file; its output and errors are discarded.
Ending run_crashing(const std::vector<std::string>& args, int signal)
{
    std::vector<std::string> arguments = {KV_RENDER, KV_MINIMAL_COPY_PLUGIN};
    arguments.insert(arguments.end(), args.begin(), args.end());
    // The environment is made before the fork: the child calls nothing but system calls until it runs
    // the program.
    std::vector<std::string> environment = {std::string("LD_PRELOAD=") + KV_PNG_CRASH_SHIM,
                                            "KV_CRASH_SIGNAL=" + std::to_string(signal)};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0 && std::strncmp(*e, "KV_CRASH_SIGNAL=", 16) != 0)
            environment.emplace_back(*e);
    std::vector<char*> argv, envp;
    for (auto& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const struct rlimit no_core = {0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0) ::_exit(127);
        ::execve(KV_RENDER, argv.data(), envp.data());
        ::_exit(127);
    }
    Ending ending;
    int status = 0;
    pid_t waited = -1;
    while ((waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {}
    if (waited != child) return ending;
    if (WIFSIGNALED(status)) ending.signal = WTERMSIG(status);
    if (WIFEXITED(status)) ending.code = WEXITSTATUS(status);
    return ending;
}

class Kv_Render_Crash : public kv::test::Scratch_Folder_Test {};

TEST_F(Kv_Render_Crash, ACrashWhileReadingLeavesTheTargetAndNoTemporaryFile)
{
    kv::test::save(file("in.png"), OIIO::ImageSpec(16, 8, 4, OIIO::TypeDesc::UINT8),
                   std::vector<float>(16 * 8 * 4, 0.5f));
    for (const int signal : {SIGSEGV, SIGFPE, SIGBUS, SIGILL, SIGABRT}) {
        const std::string name = strsignal(signal);
        {
            std::ofstream(file("out.png"), std::ios::binary) << "the file before";
        }
        const Ending ending = run_crashing({"-i", file("in.png"), "-o", file("out.png")}, signal);
        EXPECT_EQ(ending.signal, signal) << name << " (exit code " << ending.code << ")";
        EXPECT_EQ(kv::test::bytes_of_file(file("out.png")), "the file before") << name;
        for (const auto& entry : fs::directory_iterator(dir_))
            EXPECT_EQ(entry.path().filename().string().find(".kv-render-"), std::string::npos)
                << name << ": " << entry.path().filename();
    }
}

} // namespace
