/*
 * Keeps one process-wide map from each live Tracked object's address to its kind, guarded by a
 * single mutex: construction inserts the entry, destruction erases it, and is_live needs both a
 * matching address and a matching kind.
 */
#include "tracked.h"

#include <mutex>
#include <unordered_map>

namespace kv::host {
namespace {

std::mutex& registry_mutex()
{
    static std::mutex m;
    return m;
}

std::unordered_map<const void*, Handle_Kind>& registry()
{
    static std::unordered_map<const void*, Handle_Kind> r;
    return r;
}

} // namespace

Tracked::Tracked(Handle_Kind kind) : kind_(kind)
{
    std::lock_guard lock(registry_mutex());
    registry()[static_cast<const void*>(this)] = kind;
}

Tracked::~Tracked()
{
    std::lock_guard lock(registry_mutex());
    registry().erase(static_cast<const void*>(this));
}

bool Tracked::is_live(const void* handle, Handle_Kind kind)
{
    if (!handle) return false;
    std::lock_guard lock(registry_mutex());
    auto found = registry().find(handle);
    return found != registry().end() && found->second == kind;
}

} // namespace kv::host
