#pragma once
// A processor clock the test sets by hand, installed in place of the system's for as long as the
// object lives (one at a time).

#include <atomic>
#include <ctime>

#include "plugins/zonaris/processor_clock.h"

namespace kv::test {

class Fake_Processor_Clock {
public:
    explicit Fake_Processor_Clock(std::clock_t start = 1000000)
    {
        now_ = start;
        set_processor_clock([] { return now_.load(); });
    }
    ~Fake_Processor_Clock() { set_processor_clock(nullptr); }
    Fake_Processor_Clock(const Fake_Processor_Clock&) = delete;
    Fake_Processor_Clock& operator=(const Fake_Processor_Clock&) = delete;

    std::clock_t now() const { return now_; }
    void advance(std::clock_t ticks) { now_ += ticks; }
    void advance_seconds(double seconds) { now_ += static_cast<std::clock_t>(seconds * 1000000.0); }

private:
    static inline std::atomic<std::clock_t> now_{0};
};

} // namespace kv::test
