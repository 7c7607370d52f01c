#pragma once
// The process log: one per plug-in library. Messages of level 1 and above go to the log file, but
// only when the user has created that file; every message is kept in memory (the last 2000).

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <sstream>
#include <string>

namespace kv {

class Log {
public:
    Log();
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // The log file's path without the ".log" extension; nothing is probed while it is empty.
    void set_path(const std::string& path);
    std::string get_path() const;
    void set_active(bool flag);
    void set_echo(bool flag);
    // True when the log was activated or its file is open.
    bool is_active() const;

    // Callers end their messages with a line feed.
    void write(const std::string& text, int64_t level);
    void write(const std::ostringstream& stream, int64_t level) { write(stream.str(), level); }
    void write(const std::stringstream& stream, int64_t level) { write(stream.str(), level); }

    // Opens the log file when it exists and is not open yet; never creates it.
    void open_file();
    bool file_open() const;

    std::string crash_file_name() const;
    // The crash file name for a given local time.
    std::string crash_file_name(const std::tm& local) const;
    // Moves the stored messages into the crash file (created if needed).
    void write_crash_dump();

    // Raises (positive delta) or lowers the indent: each later message starts with four blanks per
    // level. Frames nested log output such as a tiling's set-up; a level below 0 indents nothing.
    void change_indent(int64_t delta)
    {
        std::lock_guard lock(mutex_);
        indent_ += delta;
    }

    // A copy of the messages kept in memory, oldest first.
    std::deque<std::string> lines() const;
    int64_t max_lines() const { return max_lines_; }

private:
    void open_file_locked();
    void flush_lines_to_crash_file_locked();

    std::string path_;
    std::FILE* file_ = nullptr;
    std::FILE* crash_file_ = nullptr;
    bool active_ = false;
    bool echo_ = false;
    int64_t indent_ = 0;
    mutable std::mutex mutex_;
    int64_t max_lines_ = 2000;
    std::deque<std::string> lines_;
};

// The library's one log, created on first use.
Log& process_log();

} // namespace kv
