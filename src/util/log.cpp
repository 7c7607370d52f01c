/*
 * Keeps recent messages in memory under one mutex, appends messages of level 1 and above to an
 * existing "<path>.log" file, and can echo them to standard output. Once write_crash_dump has
 * opened a crash file, every later write moves all stored lines into it, which empties the
 * in-memory buffer. Methods ending in _locked expect the caller to already hold mutex_.
 */
#include "util/log.h"

#include "util/platform.h"

#include <iostream>

namespace kv {

Log::Log()
{
    // At construction path_ is still empty, so nothing opens here; each later write tries again,
    // so the file is picked up once a path is set and the file exists.
    open_file();
}

Log::~Log()
{
    if (file_) std::fclose(file_);
    if (crash_file_) std::fclose(crash_file_);
}

void Log::set_path(const std::string& path)
{
    std::lock_guard lock(mutex_);
    path_ = path;
}

std::string Log::get_path() const
{
    std::lock_guard lock(mutex_);
    return path_;
}

void Log::set_active(bool flag)
{
    std::lock_guard lock(mutex_);
    active_ = flag;
}

void Log::set_echo(bool flag)
{
    std::lock_guard lock(mutex_);
    echo_ = flag;
}

bool Log::is_active() const
{
    std::lock_guard lock(mutex_);
    return active_ || file_ != nullptr;
}

bool Log::file_open() const
{
    std::lock_guard lock(mutex_);
    return file_ != nullptr;
}

void Log::open_file()
{
    std::lock_guard lock(mutex_);
    open_file_locked();
}

void Log::open_file_locked()
{
    if (file_ || path_.empty()) return;
    // The log never creates its file: only a file the user made is written to.
    file_ = platform::open_existing_for_append(path_ + ".log");
}

void Log::write(const std::string& message, int64_t level)
{
    std::lock_guard lock(mutex_);
    open_file_locked();
    std::string text(static_cast<size_t>(indent_ > 0 ? indent_ * 4 : 0), ' ');
    text += message;
    lines_.push_back(text);
    // Drops the oldest lines so that at most max_lines_ remain; with 2000, the 2001st message
    // evicts the first.
    while (static_cast<int64_t>(lines_.size()) > max_lines_)
        lines_.pop_front();
    if (level >= 1 && file_) {
        std::fwrite(text.data(), 1, text.size(), file_);
        std::fflush(file_);
    }
    if (echo_) std::cout << text << std::flush;
    if (crash_file_) flush_lines_to_crash_file_locked();
}

void Log::flush_lines_to_crash_file_locked()
{
    // Each line is popped as soon as it is written, so no line reaches the crash file twice.
    while (!lines_.empty()) {
        const std::string& line = lines_.front();
        std::fwrite(line.data(), 1, line.size(), crash_file_);
        lines_.pop_front();
    }
    std::fflush(crash_file_);
}

std::string Log::crash_file_name(const std::tm& t) const
{
    std::lock_guard lock(mutex_);
    return path_ + "(" + std::to_string(t.tm_year + 1900) + "_" + std::to_string(t.tm_mon + 1) + "_" +
           std::to_string(t.tm_mday) + "-" + std::to_string(t.tm_hour) + "_" + std::to_string(t.tm_min) +
           "_" + std::to_string(t.tm_sec) + ")" + ".crash";
}

std::string Log::crash_file_name() const
{
    return crash_file_name(platform::local_time(std::time(nullptr)));
}

void Log::write_crash_dump()
{
    // Built before locking, because crash_file_name locks mutex_ itself, and std::mutex is not
    // recursive.
    const std::string name = crash_file_name();
    std::lock_guard lock(mutex_);
    if (!crash_file_ && !path_.empty()) crash_file_ = std::fopen(name.c_str(), "a");
    if (crash_file_) flush_lines_to_crash_file_locked();
}

std::deque<std::string> Log::lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

Log& process_log()
{
    static Log log;
    return log;
}

} // namespace kv
