#pragma once
// The built kv-render run as a program of its own, with the plug-in that copies its Source, for what
// only a process of its own shows: its exit code (-1 when it did not exit) and the most memory it held
// (its peak resident memory). Its standard output and error are discarded.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kv::test {

struct Program_Run {
    int code = -1;
    long peak_kilobytes = 0;
};

inline Program_Run run_program(std::vector<std::string> args)
{
    args.insert(args.begin(), {KV_RENDER, KV_MINIMAL_COPY_PLUGIN});
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    Program_Run r;
    const pid_t child = ::fork();
    if (child < 0) return r;
    if (child == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execv(KV_RENDER, argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (::wait4(child, &status, 0, &usage) != child) return r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.peak_kilobytes = usage.ru_maxrss;
    return r;
}

} // namespace kv::test
