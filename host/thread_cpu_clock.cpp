#include "thread_cpu_clock.h"

#include <pthread.h>

namespace kv::host {

std::optional<Thread_Cpu_Clock> Thread_Cpu_Clock::of_this_thread()
{
    clockid_t id{};
    if (pthread_getcpuclockid(pthread_self(), &id) != 0) return std::nullopt;
    return Thread_Cpu_Clock(id);
}

std::optional<double> Thread_Cpu_Clock::seconds() const
{
    // Linux names a thread's clock by the thread's id and refuses it (EINVAL) once the thread has
    // ended, so reading another thread's clock is safe at any time.
    timespec t{};
    if (clock_gettime(id_, &t) != 0) return std::nullopt;
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

} // namespace kv::host
