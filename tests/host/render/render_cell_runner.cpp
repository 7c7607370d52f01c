#include "render_cell_runner.h"

#include "../render_cells/cell_socket.h"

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

// The runner, and the test program's end of the socket to it; -1 while there is none.
pid_t runner = -1;
int runner_socket = -1;
int runs = 0;

// Starts a runner. The child of a program with threads only executes: everything is made before.
bool start_runner()
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    std::vector<std::string> words = {KV_RENDER_CELLS, std::to_string(fds[1]), KV_NEBULITE_PLUGIN,
                                      KV_ZONARIS_PLUGIN};
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::fcntl(fds[1], F_SETFD, 0); // the runner's end stays open across exec
        ::execv(KV_RENDER_CELLS, argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    if (child < 0) {
        ::close(fds[0]);
        return false;
    }
    runner = child;
    runner_socket = fds[0];
    runs = 0;
    return true;
}

// Ends the runner (it has ended, or is to): its wait status.
int stop_runner()
{
    ::close(runner_socket);
    int status = -1;
    while (::waitpid(runner, &status, 0) < 0 && errno == EINTR) {}
    runner = -1;
    runner_socket = -1;
    return status;
}

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

Cell_Run run_render_cell(const std::vector<std::string>& args, const std::string& scratch_folder)
{
    const std::string out = scratch_folder + "/kv-render.out", err = scratch_folder + "/kv-render.err";
    std::remove(out.c_str());
    std::remove(err.c_str());
    std::vector<std::string> words = {out, err};
    words.insert(words.end(), args.begin(), args.end());
    Cell_Run run;
    if (runner < 0 && !start_runner()) return run;
    run.runs_before = runs++;
    int code = -1;
    if (send_words(runner_socket, words) && receive_all(runner_socket, &code, sizeof code)) {
        run.code = code;
    } else {
        run.ended = true;
        const int status = stop_runner();
        if (status != -1 && WIFEXITED(status)) run.code = WEXITSTATUS(status);
        if (status != -1 && WIFSIGNALED(status)) run.signal = WTERMSIG(status);
        if (run.code == 0) run.code = -1; // it ended without an answer
    }
    run.out = file_text(out);
    run.err = file_text(err);
    return run;
}

std::string ending_text(const Cell_Run& run)
{
    if (run.signal == SIGALRM)
        return "killed: still running after " + std::to_string(cell_time_limit_seconds) + " s";
    if (run.signal != 0)
        return "killed by signal " + std::to_string(run.signal) + " (" + strsignal(run.signal) + ")";
    if (run.code < 0) return "ended without an answer";
    return "exit " + std::to_string(run.code);
}

} // namespace kv::test
