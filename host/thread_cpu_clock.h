#pragma once
// The processor time of one thread: how much work it did between two moments, which other programs
// on a busy machine do not stretch the way they stretch wall-clock time. A thread takes its own clock;
// any thread of the process may read it while the thread lives. The host's only calls to the
// operating system for its bookkeeping are here.

#include <time.h>

#include <optional>

namespace kv::host {

class Thread_Cpu_Clock {
public:
    // The calling thread's clock; nothing when the system offers none.
    static std::optional<Thread_Cpu_Clock> of_this_thread();

    // Seconds of processor time the thread has run so far; nothing once it has ended.
    std::optional<double> seconds() const;

private:
    explicit Thread_Cpu_Clock(clockid_t id) : id_(id) {}
    clockid_t id_;
};

} // namespace kv::host
