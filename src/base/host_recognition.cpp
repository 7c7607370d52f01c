/*
 * Keeps one replaceable host-name source behind a mutex and matches its answer against known host
 * names. The answer is asked for again on every query.
 */
#include "base/host_recognition.h"

#include <mutex>
#include <string_view>

namespace kv {

namespace {

std::mutex& source_mutex()
{
    static std::mutex mutex;
    return mutex;
}

// Function-local statics are built on first use, so the source can be set during static
// initialisation in any order.
Host_Name_Source& source()
{
    static Host_Name_Source function;
    return function;
}

std::optional<std::string> host_name()
{
    // The function is copied under the lock and called outside it, so a slow source never blocks
    // set_host_name_source.
    Host_Name_Source copy;
    {
        std::lock_guard lock(source_mutex());
        copy = source();
    }
    if (!copy) return std::nullopt;
    return copy();
}

} // namespace

void set_host_name_source(Host_Name_Source function)
{
    std::lock_guard lock(source_mutex());
    source() = std::move(function);
}

bool host_is_fusion()
{
    const auto name = host_name();
    if (!name) return false;
    return *name == "com.eyeonline.Fusion" || *name == "com.blackmagicdesign.Fusion";
}

bool host_is_resolve()
{
    const auto name = host_name();
    if (!name) return false;
    // A prefix test, so any name that starts with "DaVinciResolve" matches, whatever follows.
    return std::string_view(*name).starts_with("DaVinciResolve");
}

} // namespace kv
