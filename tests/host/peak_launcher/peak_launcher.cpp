// Starts a program for the tests (tests/host/render/program_run.h) and prints its exit code and peak
// resident memory as "CODE KILOBYTES" (CODE -1 when it did not exit). On Linux a child counts what its
// parent holds resident when it forks as its own, and keeps that count through exec, so a program the
// test program started itself would count the test program's memory; this launcher holds next to
// nothing when it starts the program. The program's standard output and error are discarded.
// Usage: kv_peak_launcher PROGRAM [ARGUMENTS...]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: kv_peak_launcher PROGRAM [ARGUMENTS...]\n", stderr);
        return 2;
    }
    const pid_t child = ::fork();
    if (child < 0) return 1;
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0) ::_exit(127);
        ::execv(argv[1], argv + 1);
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    pid_t waited = -1;
    do
        waited = ::wait4(child, &status, 0, &usage);
    while (waited < 0 && errno == EINTR);
    if (waited != child) return 1;
#ifdef __APPLE__
    const long kilobytes = usage.ru_maxrss / 1024; // bytes there
#else
    const long kilobytes = usage.ru_maxrss;
#endif
    std::printf("%d %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, kilobytes);
    return 0;
}
