#include "base/system_dependencies.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

namespace kv {

namespace {

// The home directory of the real user's entry, or "" when there is none. Hosts call in from several
// threads, so the re-entrant lookup is used.
std::string user_database_home()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0)
        size = 16384;
    std::vector<char> buffer(static_cast<size_t>(size));
    for (;;) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr || found->pw_dir == nullptr)
            return {};
        return found->pw_dir;
    }
}

} // namespace

std::string home_folder()
{
    std::string home;
    if (const char* value = std::getenv("HOME"))
        home = value;
    else if (const char* path = std::getenv("HOMEPATH"))
        home = path;
    else
        home = user_database_home();
    return home + "/";
}

std::string data_folder(bool create)
{
    const std::string folder = home_folder() + "korvane/";
    if (create)
        ::mkdir(folder.c_str(), 0700); // an existing folder or a failure is ignored
    return folder;
}

int64_t cpu_count(int64_t requested, int64_t hardware)
{
    const int64_t n = std::max<int64_t>(hardware, 1);
    return requested > 0 ? std::min(n, requested) : n;
}

int64_t cpu_count(int64_t requested)
{
    return cpu_count(requested, static_cast<int64_t>(std::thread::hardware_concurrency()));
}

std::string platform_name()
{
#if defined(__APPLE__)
    return "OSX";
#elif defined(__linux__)
    return "Linux";
#else
    return "unknown";
#endif
}

int64_t memory_alignment()
{
    return 128;
}

} // namespace kv
