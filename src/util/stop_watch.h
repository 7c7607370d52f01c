#pragma once
// Stop watches behind the timing table; the Zonaris renderer also uses them directly.

#include <chrono>

namespace kv {

class Stop_Watch {
public:
    virtual ~Stop_Watch() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual double elapsed() = 0;  // seconds from start to now
    virtual double duration() = 0; // seconds from start to stop
};

// Measures with a monotonic clock, so a change of the wall clock never gives negative or huge times.
// Starts when constructed.
class Stop_Watch_System : public Stop_Watch {
public:
    Stop_Watch_System();
    void start() override;
    void stop() override;
    double elapsed() override;
    double duration() override;

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point start_;
    Clock::time_point stop_;
};

// Measures nothing: every time is 0.
class Stop_Watch_Void : public Stop_Watch {
public:
    void start() override {}
    void stop() override {}
    double elapsed() override { return 0.0; }
    double duration() override { return 0.0; }
};

} // namespace kv
