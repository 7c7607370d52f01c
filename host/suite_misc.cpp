// The memory, multi-thread and message suites.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "host.h"
#include "suite_entry.h"
#include "suites.h"

namespace kv::host {
namespace {

// Memory --------------------------------------------------------------------------------------
OfxStatus memoryAlloc(void*, size_t bytes, void** data)
{
    // Zero bytes allocate one, so that a successful call does not yield a null pointer, which
    // would be read as out of memory.
    if (!data) return kOfxStatErrValue;
    *data = std::malloc(bytes ? bytes : 1);
    return *data ? kOfxStatOK : kOfxStatErrMemory;
}

OfxStatus memoryFree(void* data)
{
    // std::free accepts null, so freeing null succeeds.
    std::free(data);
    return kOfxStatOK;
}

const OfxMemorySuiteV1 memory = {catching<memoryAlloc>, catching<memoryFree>};

// Multi-thread --------------------------------------------------------------------------------
thread_local unsigned int thread_index = 0;
// These are per-thread. A spawned thread is marked so that it cannot start a nested multiThread,
// and the calling thread is marked while its own call runs. The caller's index stays 0.
thread_local bool spawned = false;
thread_local bool inside_multi_thread = false;

// The calling thread runs index 0 itself, and the other n-1 run on new threads, each given its own
// index; an n of 0 runs as 1. The call returns only after every thread is joined.
OfxStatus multiThread(OfxThreadFunctionV1* fn, unsigned int n, void* arg)
{
    if (!fn) return kOfxStatErrValue;
    if (inside_multi_thread || spawned) return kOfxStatErrExists;
    if (n == 0) n = 1;
    inside_multi_thread = true;
    std::vector<std::thread> threads;
    try {
        for (unsigned int i = 1; i < n; ++i)
            threads.emplace_back([=] {
                thread_index = i;
                spawned = true;
                fn(i, n, arg);
            });
    } catch (...) {
        for (auto& t : threads)
            t.join();
        inside_multi_thread = false;
        return kOfxStatFailed;
    }
    fn(0, n, arg);
    for (auto& t : threads)
        t.join();
    inside_multi_thread = false;
    return kOfxStatOK;
}

// The count comes from the host options, which can force a failure; a negative count is reported
// as 0.
OfxStatus multiThreadNumCPUs(unsigned int* n)
{
    Host* host = Host::current();
    if (!n) return kOfxStatErrValue;
    if (!host || host->options().cpu_count_fails) return kOfxStatFailed;
    *n = static_cast<unsigned int>(host->options().cpu_count < 0 ? 0 : host->options().cpu_count);
    return kOfxStatOK;
}

OfxStatus multiThreadIndex(unsigned int* index)
{
    if (!index) return kOfxStatErrValue;
    *index = thread_index;
    return kOfxStatOK;
}

int multiThreadIsSpawnedThread()
{
    return spawned ? 1 : 0;
}

// The new mutex starts held lock_count times by the creating thread. Since it is recursive, it
// needs as many unlocks, and a count of 0 or less leaves it free.
OfxStatus mutexCreate(OfxMutexHandle* mutex, int lock_count)
{
    if (!mutex) return kOfxStatErrValue;
    auto* m = new (std::nothrow) std::recursive_mutex;
    if (!m) return kOfxStatErrMemory;
    for (int i = 0; i < lock_count; ++i)
        m->lock();
    *mutex = reinterpret_cast<OfxMutexHandle>(m);
    return kOfxStatOK;
}

OfxStatus mutexDestroy(const OfxMutexHandle mutex)
{
    if (!mutex) return kOfxStatErrBadHandle;
    delete reinterpret_cast<std::recursive_mutex*>(mutex);
    return kOfxStatOK;
}

OfxStatus mutexLock(const OfxMutexHandle mutex)
{
    if (!mutex) return kOfxStatErrBadHandle;
    reinterpret_cast<std::recursive_mutex*>(mutex)->lock();
    return kOfxStatOK;
}

OfxStatus mutexUnLock(const OfxMutexHandle mutex)
{
    if (!mutex) return kOfxStatErrBadHandle;
    reinterpret_cast<std::recursive_mutex*>(mutex)->unlock();
    return kOfxStatOK;
}

OfxStatus mutexTryLock(const OfxMutexHandle mutex)
{
    if (!mutex) return kOfxStatErrBadHandle;
    return reinterpret_cast<std::recursive_mutex*>(mutex)->try_lock() ? kOfxStatOK : kOfxStatFailed;
}

const OfxMultiThreadSuiteV1 multi_thread = {
    catching<multiThread>,      catching<multiThreadNumCPUs>,
    catching<multiThreadIndex>, catching<multiThreadIsSpawnedThread, 0>,
    catching<mutexCreate>,      catching<mutexDestroy>,
    catching<mutexLock>,        catching<mutexUnLock>,
    catching<mutexTryLock>};

// Messages ------------------------------------------------------------------------------------
OfxStatus record(const char* type, const char* id, const char* format, va_list args)
{
    // vsnprintf cuts the text to 4095 characters. Without a current host, the text is formatted
    // but not kept.
    Host* host = Host::current();
    if (!type || !format) return kOfxStatErrValue;
    char buffer[4096];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    if (host) host->add_message({type, id ? id : "", buffer});
    // A batch host answers no question with yes.
    return std::string(type) == kOfxMessageQuestion ? kOfxStatReplyNo : kOfxStatOK;
}

// va_start and va_end stay outside catching, so the list is always ended, even when the body
// throws.
OfxStatus message(void*, const char* type, const char* id, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const OfxStatus s = catching<record>(type, id, format, args);
    va_end(args);
    return s;
}

// A persistent message needs only a non-null handle; it is then recorded like any other message.
OfxStatus setPersistentMessage(void* handle, const char* type, const char* id, const char* format, ...)
{
    if (!handle) return kOfxStatErrBadHandle;
    va_list args;
    va_start(args, format);
    const OfxStatus s = catching<record>(type, id, format, args);
    va_end(args);
    return s;
}

// Nothing persistent is stored, so clearing only checks the handle.
OfxStatus clearPersistentMessage(void* handle)
{
    return handle ? kOfxStatOK : kOfxStatErrBadHandle;
}

// The two with variable arguments catch inside, once the arguments are taken.
const OfxMessageSuiteV2 messages = {message, setPersistentMessage, catching<clearPersistentMessage>};

} // namespace

const OfxMemorySuiteV1* memory_suite()
{
    return &memory;
}
const OfxMultiThreadSuiteV1* multi_thread_suite()
{
    return &multi_thread;
}
const OfxMessageSuiteV2* message_suite()
{
    return &messages;
}

} // namespace kv::host
