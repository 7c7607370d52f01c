#pragma once
// The processor clock that times Zonaris's focal-distance pick and its deferred actions: processor
// time used by the whole process, in std::clock ticks (one million per second on the systems the
// effect is built for). Tests put a clock of their own in its place.

#include <ctime>

namespace kv {

inline constexpr double processor_clock_ticks_per_second = 1000000.0;

std::clock_t processor_clock();

// Replaces the clock for every later reading; null restores the system's clock.
using Processor_Clock_Function = std::clock_t (*)();
void set_processor_clock(Processor_Clock_Function function);

} // namespace kv
