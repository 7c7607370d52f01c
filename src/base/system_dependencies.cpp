#include "base/system_dependencies.h"

#include <algorithm>
#include <thread>

#include "util/platform.h"

namespace kv {

std::string home_folder()
{
    std::optional<std::string> home = platform::environment_variable("HOME");
    if (!home) home = platform::environment_variable("HOMEPATH");
    if (!home) home = platform::user_database_home();
    return home.value_or("") + "/";
}

std::string data_folder(bool create)
{
    const std::string folder = home_folder() + "korvane/";
    if (create) platform::create_private_folder(folder); // an existing folder or a failure is ignored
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

// The product's platform, whatever machine a development build runs on.
std::string platform_name()
{
    return "OSX";
}

int64_t memory_alignment()
{
    return 128;
}

} // namespace kv
