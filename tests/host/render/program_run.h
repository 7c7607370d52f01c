#pragma once
// The built kv-render run as a program of its own, with the plug-in that copies its Source, for what
// only a process of its own shows: its exit code (-1 when it did not exit) and the most memory it held
// (its peak resident memory). Its standard output and error are discarded. A small launcher
// (tests/host/peak_launcher) starts it: a child of this program would count what this program holds
// resident when it forks as its own (on Linux the count survives exec), and so the test program's memory.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

namespace kv::test {

struct Program_Run {
    int code = -1;
    long peak_kilobytes = 0;
};

// Everything `fd` gives until its end.
inline std::string read_to_end(int fd)
{
    std::string said;
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            said.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            return said;
    }
}

// The launcher started on `program` and `args`, its standard output into `out`; -1 when it was not.
inline pid_t start_launcher(const std::string& program, std::vector<std::string> args, int out)
{
    args.insert(args.begin(), {KV_PEAK_LAUNCHER, program});
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t launcher = ::fork();
    if (launcher == 0) {
        if (::dup2(out, 1) >= 0) ::execv(KV_PEAK_LAUNCHER, argv.data());
        ::_exit(127);
    }
    return launcher;
}

// Whether `launcher` ran to its end with exit code 0.
inline bool launcher_done(pid_t launcher)
{
    int status = 0;
    pid_t waited = -1;
    while ((waited = ::waitpid(launcher, &status, 0)) < 0 && errno == EINTR) {}
    return waited == launcher && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// `program` with `args`, through the launcher, which prints "CODE KILOBYTES".
inline Program_Run run_measured(const std::string& program, const std::vector<std::string>& args)
{
    Program_Run r;
    int pipe[2];
    if (::pipe(pipe) != 0) return r;
    // Neither end stays open in another program this one starts meanwhile.
    ::fcntl(pipe[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(pipe[1], F_SETFD, FD_CLOEXEC);
    const pid_t launcher = start_launcher(program, args, pipe[1]);
    ::close(pipe[1]);
    const std::string said = launcher > 0 ? read_to_end(pipe[0]) : std::string();
    ::close(pipe[0]);
    if (launcher > 0 && launcher_done(launcher)) std::istringstream(said) >> r.code >> r.peak_kilobytes;
    return r;
}

// kv-render with the plug-in that copies its Source, and `args`.
inline Program_Run run_program(std::vector<std::string> args)
{
    args.insert(args.begin(), KV_MINIMAL_COPY_PLUGIN);
    return run_measured(KV_RENDER, args);
}

} // namespace kv::test
