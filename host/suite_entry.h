#pragma once
// A plug-in calls the host's suites from its own C frames, through which no exception may pass: it
// would unwind through code that cannot clean up after it, or end the process. Every entry of the
// host's suites is therefore its body wrapped by `catching`, in the suite's table (or, for an entry
// with C variable arguments, called through it once the arguments are taken). An exception out of the
// body becomes the entry's answer, and the plug-in goes on as after any failed call:
//   std::bad_alloc (an allocation failed)   kOfxStatErrMemory
//   any other exception                      kOfxStatFailed
// An entry that answers with something other than a status (whether to abort, a suite) names the
// answer it gives instead: catching<abort_query, 0>.

#include <new>
#include <type_traits>

#include "ofx_core.h"

namespace kv::host {

// The status for the exception being handled; call it only inside a catch block.
inline OfxStatus status_of_exception() noexcept
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return kOfxStatErrMemory;
    } catch (...) {
        return kOfxStatFailed;
    }
}

template <auto entry, auto on_exception, class Signature = decltype(entry)>
struct Catching;

template <auto entry, auto on_exception, class Result, class... Args>
struct Catching<entry, on_exception, Result (*)(Args...)> {
    static Result call(Args... args) noexcept
    {
        try {
            return entry(args...);
        } catch (...) {
            if constexpr (std::is_invocable_v<decltype(on_exception)>)
                return on_exception();
            else
                return on_exception;
        }
    }
};

// `entry` with every exception caught: answered by `on_exception` (a value, or a function called in the
// handler), by default the status of the exception.
template <auto entry, auto on_exception = &status_of_exception>
inline constexpr auto catching = &Catching<entry, on_exception>::call;

} // namespace kv::host
