/*
 * Shows a progress line on a terminal. A background thread redraws the phase and elapsed time
 * about every 200 ms. phase, say and print take the same mutex, clearing the line before writing
 * and redrawing afterwards, so the two kinds of output never interleave. stop, also run by the
 * destructor, ends and joins the thread once.
 */
#include "progress.h"

#include <cstdio>

namespace kv::render {

Progress::Progress(std::ostream& err, bool show) : err_(err), show_(show)
{
    if (!show_) return;
    // The thread holds the mutex except while waiting, so draw runs under the lock as it requires.
    ticker_ = std::thread([this] {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stopping_) {
            wake_.wait_for(lock, std::chrono::milliseconds(200));
            // wait_for wakes on timeout or notification; stopping_ is checked again so nothing is
            // drawn after stop has cleared the line.
            if (!stopping_ && !phase_.empty()) draw();
        }
    });
}

Progress::~Progress()
{
    stop();
}

void Progress::draw()
{
    // Elapsed time counts from construction, not from the start of the phase.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.1f s", seconds);
    // Back to the line's start, the text, then erase what a longer line before left.
    err_ << "\rkv-render: " << phase_ << ", " << elapsed << "\033[K" << std::flush;
    drawn_ = true;
}

void Progress::clear()
{
    if (drawn_) err_ << "\r\033[K" << std::flush;
    drawn_ = false;
}

void Progress::phase(const std::string& phase)
{
    if (!show_) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    phase_ = phase;
    if (phase_.empty())
        clear();
    else
        draw();
}

void Progress::say(const std::string& text)
{
    print(err_, text);
}

void Progress::print(std::ostream& out, const std::string& text)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    clear();
    out << text << std::flush;
    if (show_ && !stopping_ && !phase_.empty()) draw();
}

void Progress::stop()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // A second call returns here, so the destructor after an explicit stop does nothing.
        if (stopping_) return;
        stopping_ = true;
        clear();
    }
    // Notified after the lock is released, so the woken thread can take it and exit before the
    // join.
    wake_.notify_all();
    if (ticker_.joinable()) ticker_.join();
}

} // namespace kv::render
