#pragma once
// What a long run is doing, shown on a terminal: the phase (reading, rendering, writing) and the time
// elapsed, rewritten in place on one line of standard error. Every other message to standard error goes
// through say(), and standard output written while a phase shows goes through print(): both clear the
// line first, so that the two never mix on a terminal.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace kv::render {

class Progress {
public:
    // Shows nothing unless `show` (standard error is a terminal and the user did not ask for quiet).
    Progress(std::ostream& err, bool show);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Starts showing `phase`; an empty phase clears the line and shows nothing more.
    void phase(const std::string& phase);
    // Writes `text` to standard error.
    void say(const std::string& text);
    // Writes `text` to `out` (standard output, which may share the terminal).
    void print(std::ostream& out, const std::string& text);
    // Clears the line and ends the updates.
    void stop();

private:
    void draw(); // with mutex_ held
    void clear();

    std::ostream& err_;
    const bool show_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string phase_;
    bool drawn_ = false;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::thread ticker_;
};

} // namespace kv::render
