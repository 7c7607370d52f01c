/*
 * Implements the steady-clock watch: elapsed reads the clock against the last start, while
 * duration subtracts the stored times and is 0 until start or stop is called.
 */
#include "util/stop_watch.h"

namespace kv {

Stop_Watch_System::Stop_Watch_System() : start_(Clock::now()), stop_(start_) {}

void Stop_Watch_System::start()
{
    start_ = Clock::now();
}

void Stop_Watch_System::stop()
{
    stop_ = Clock::now();
}

double Stop_Watch_System::elapsed()
{
    return std::chrono::duration<double>(Clock::now() - start_).count();
}

double Stop_Watch_System::duration()
{
    return std::chrono::duration<double>(stop_ - start_).count();
}

} // namespace kv
