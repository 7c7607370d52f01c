#include "render_cell_runner.h"

#include <gtest/gtest.h>

#include "render_command.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

namespace kv::test {
namespace {

// The test program's end of the socket to the helper; -1 while there is no helper.
int helper_socket = -1;
pid_t helper = -1;

bool send_all(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool receive_all(int fd, void* data, size_t size)
{
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A request is a count of words, then each word's length and bytes: the scratch folder, then the
// arguments. A runner answers with a wait status; the helper adds the runs its runner did before.
bool send_words(int fd, const std::vector<std::string>& words)
{
    const auto count = static_cast<std::uint32_t>(words.size());
    if (!send_all(fd, &count, sizeof count)) return false;
    for (const std::string& w : words) {
        const auto length = static_cast<std::uint32_t>(w.size());
        if (!send_all(fd, &length, sizeof length) || !send_all(fd, w.data(), w.size())) return false;
    }
    return true;
}

bool receive_words(int fd, std::vector<std::string>& words)
{
    std::uint32_t count = 0;
    if (!receive_all(fd, &count, sizeof count)) return false;
    words.assign(count, {});
    for (std::string& w : words) {
        std::uint32_t length = 0;
        if (!receive_all(fd, &length, sizeof length)) return false;
        w.resize(length);
        if (!receive_all(fd, w.data(), length)) return false;
    }
    return true;
}

std::string out_file(const std::string& folder)
{
    return folder + "/kv-render.out";
}
std::string err_file(const std::string& folder)
{
    return folder + "/kv-render.err";
}

// Standard output and error into the scratch folder's files, and the time limit.
void redirect_output(const char* out_path, const char* err_path)
{
    const int out = ::open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    ::close(out);
    ::close(err);
    ::alarm(cell_time_limit_seconds);
}

// A runner: runs one request after another in its own process, as the program would (a run in the
// same process as the one before costs a few milliseconds; a process of its own ten times that).
[[noreturn]] void run_cells(int fd)
{
    // The plug-ins stay loaded, as a host keeps them: each run's own load and unload then only counts
    // references, instead of mapping and relocating the binary anew.
    ::dlopen(KV_NEBULITE_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ::dlopen(KV_ZONARIS_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    for (;;) {
        std::vector<std::string> words;
        if (!receive_words(fd, words) || words.empty()) ::_exit(0);
        redirect_output(out_file(words[0]).c_str(), err_file(words[0]).c_str());
        const std::vector<std::string> args(words.begin() + 1, words.end());
        const int code = kv::render::run_render_command(args, std::cout, std::cerr);
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        ::alarm(0);
        const int status = (code & 0xff) << 8; // as waitpid reports an exit
        if (!send_all(fd, &status, sizeof status)) ::_exit(0);
    }
}

// The helper: hands each request to a runner it forked, and forks another when one has ended (a
// crash, the time limit), answering for that request with how the runner ended and how many runs the
// runner had done before it.
[[noreturn]] void serve(int fd)
{
    pid_t runner = -1;
    int runner_socket = -1;
    int runs = 0;
    for (;;) {
        std::vector<std::string> words;
        if (!receive_words(fd, words) || words.empty()) ::_exit(0); // the test program has ended
        if (runner < 0) {
            int fds[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) ::_exit(1);
            runner = ::fork();
            if (runner == 0) {
                ::close(fd);
                ::close(fds[0]);
                run_cells(fds[1]);
            }
            ::close(fds[1]);
            runner_socket = fds[0];
            runs = 0;
        }
        int answer[2] = {-1, runs++};
        const bool answered = runner > 0 && send_words(runner_socket, words) &&
                              receive_all(runner_socket, &answer[0], sizeof answer[0]);
        // A runner that ended (a crash, the time limit, a sanitizer's report) is replaced for the next
        // run. One that answered goes on: a run that damaged its memory without ending it shows when a
        // later run crashes, and the test reruns that one alone.
        if (!answered) {
            ::close(runner_socket);
            if (runner > 0)
                while (::waitpid(runner, &answer[0], 0) < 0 && errno == EINTR) {
                }
            runner = -1;
        }
        if (!send_all(fd, answer, sizeof answer)) ::_exit(0);
    }
}

// Forks the helper before the first test runs, while the image library has started no thread of its
// own, and ends it after the last test.
class Helper_Environment : public testing::Environment {
public:
    void SetUp() override
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
        // What the program has buffered for its own output must not be written again by a child.
        std::cout.flush();
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            serve(fds[1]);
        }
        ::close(fds[1]);
        if (child < 0) {
            ::close(fds[0]);
            return;
        }
        helper = child;
        helper_socket = fds[0];
    }
    void TearDown() override
    {
        if (helper < 0) return;
        ::close(helper_socket);
        helper_socket = -1;
        int status = 0;
        ::waitpid(helper, &status, 0);
        helper = -1;
    }
};

[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new Helper_Environment);

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Without the helper: the built program in a child process (it loads its libraries each time). The
// child of a program with threads only redirects and executes: everything else is made before.
int run_program(const std::vector<std::string>& args, const std::string& scratch_folder)
{
    std::vector<std::string> command = {KV_RENDER};
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : command)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = out_file(scratch_folder), err = err_file(scratch_folder);
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        redirect_output(out.c_str(), err.c_str());
        ::execv(KV_RENDER, argv.data());
        ::_exit(127);
    }
    int status = -1;
    if (child > 0)
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return status;
}

} // namespace

Cell_Run run_render_cell(const std::vector<std::string>& args, const std::string& scratch_folder)
{
    std::vector<std::string> words = {scratch_folder};
    words.insert(words.end(), args.begin(), args.end());
    int answer[2] = {-1, 0};
    if (helper_socket < 0 || !send_words(helper_socket, words) ||
        !receive_all(helper_socket, answer, sizeof answer))
        answer[0] = run_program(args, scratch_folder);
    const int status = answer[0];
    Cell_Run run;
    run.runs_before = answer[1];
    if (status != -1 && WIFEXITED(status)) run.code = WEXITSTATUS(status);
    if (status != -1 && WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    run.out = file_text(out_file(scratch_folder));
    run.err = file_text(err_file(scratch_folder));
    std::remove(out_file(scratch_folder).c_str());
    std::remove(err_file(scratch_folder).c_str());
    return run;
}

std::string ending_text(const Cell_Run& run)
{
    if (run.signal == SIGALRM)
        return "killed: still running after " + std::to_string(cell_time_limit_seconds) + " s";
    if (run.signal != 0)
        return "killed by signal " + std::to_string(run.signal) + " (" + strsignal(run.signal) + ")";
    if (run.code < 0) return "not run";
    return "exit " + std::to_string(run.code);
}

} // namespace kv::test
