/*
 * Keeps the clock behind processor_clock in an atomic function pointer. It starts at std::clock,
 * and set_processor_clock can swap it.
 */
#include "plugins/zonaris/processor_clock.h"

#include <atomic>

namespace kv {

static_assert(CLOCKS_PER_SEC == 1000000, "the pick gate and the deferral windows count microsecond ticks");

namespace {

std::clock_t system_clock()
{
    return std::clock();
}

constinit std::atomic<Processor_Clock_Function> clock_function{&system_clock};

} // namespace

std::clock_t processor_clock()
{
    return clock_function.load()();
}

void set_processor_clock(Processor_Clock_Function function)
{
    // Null maps back to system_clock, so a later reading never calls a null pointer.
    clock_function.store(function != nullptr ? function : &system_clock);
}

} // namespace kv
