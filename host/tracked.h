#pragma once
// Every object the host hands to a plug-in as a C handle registers itself here, so that a handle can
// be checked before it is used: a stale or foreign handle gives kOfxStatErrBadHandle, not a crash.

namespace kv::host {

enum class Handle_Kind { property_set, effect, clip, param_set, param, image_memory, image };

class Tracked {
public:
    explicit Tracked(Handle_Kind kind);
    virtual ~Tracked();
    Tracked(const Tracked&) = delete;
    Tracked& operator=(const Tracked&) = delete;

    // True when `handle` is a live object of that kind.
    static bool is_live(const void* handle, Handle_Kind kind);

    template <class T>
    static T* lookup(const void* handle, Handle_Kind kind)
    {
        return is_live(handle, kind) ? static_cast<T*>(static_cast<Tracked*>(const_cast<void*>(handle)))
                                     : nullptr;
    }

private:
    Handle_Kind kind_;
};

} // namespace kv::host
