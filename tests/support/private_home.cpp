/*
 * Makes one temporary home folder per test program on the first call and points HOME at it. The
 * static Home's destructor removes the folder and everything in it when the program exits. Each
 * call also creates the named empty log file if it is missing.
 */
#include "support/private_home.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kv::test {
namespace {

struct Home {
    std::string path;
    ~Home()
    {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

std::string make_home()
{
    char pattern[] = "/tmp/kv_home_XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr) return {};
    const std::string home = dir;
    mkdir((home + "/korvane").c_str(), 0700);
    setenv("HOME", home.c_str(), 1);
    return home;
}

} // namespace

const std::string& private_home(const std::string& log_name)
{
    // Function-local static: make_home runs only on the first call, whatever log name later calls
    // pass.
    static const Home folder{make_home()};
    const std::string log = folder.path + "/korvane/" + log_name + ".log";
    if (!folder.path.empty() && !std::filesystem::exists(log)) std::ofstream(log).flush();
    return folder.path;
}

} // namespace kv::test
