#include "util/stop_watch.h"

namespace kv {

Stop_Watch_System::Stop_Watch_System() : _start(Clock::now()), _stop(_start) {}

void Stop_Watch_System::start()
{
    _start = Clock::now();
}

void Stop_Watch_System::stop()
{
    _stop = Clock::now();
}

double Stop_Watch_System::elapsed()
{
    return std::chrono::duration<double>(Clock::now() - _start).count();
}

double Stop_Watch_System::duration()
{
    return std::chrono::duration<double>(_stop - _start).count();
}

} // namespace kv
