#pragma once
// Failure reporting: the framework's exceptions and the ASSERT macros.
//
// ASSERT(cond) and ASSERT(cond, message) throw Exception_Assert when cond is false, after logging a
// report with a backtrace to the process log. The message may be streamed: ASSERT(a < b, "a " << a).
// ASSERT_INCOMPLETE marks a path that is not implemented.

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

namespace kv {

// Base of every exception the framework throws on purpose.
class Exception_Runtime : public std::runtime_error {
public:
    explicit Exception_Runtime(const std::string& message) : std::runtime_error(message) {}
};

// A broken precondition. Constructing one writes the assertion report to the process log.
class Exception_Assert : public Exception_Runtime {
public:
    Exception_Assert(const std::string& message, const std::string& condition, const std::string& file,
                     int64_t line);

    const std::string& condition() const { return condition_; }
    const std::string& file() const { return file_; }
    int64_t line() const { return line_; }
    // The full report text as written to the log (markers, location, message, backtrace).
    const std::string& report() const { return report_; }

private:
    std::string condition_;
    std::string file_;
    int64_t line_;
    std::string report_;
};

// The user cancelled the render through the host.
class Exception_Abort : public Exception_Runtime {
public:
    Exception_Abort() : Exception_Runtime("abort computation exception") {}
};

// Throws Exception_Assert; never returns.
[[noreturn]] void assert_fail(const std::string& condition, const std::string& message,
                              const std::string& file, int64_t line);

// The first line of an assertion report, without the backtrace.
std::string assert_report_head(const std::string& condition, const std::string& message,
                               const std::string& file, int64_t line);

// The calling thread's stack, one line per frame, starting at frame `skip` (0 = backtrace_text itself).
std::string backtrace_text(int64_t skip);

} // namespace kv

#define KV_ASSERT_1_(condition)                                                          \
    do {                                                                                 \
        if (!(condition)) ::kv::assert_fail(#condition, "ASSERT()", __FILE__, __LINE__); \
    } while (0)

#define KV_ASSERT_2_(condition, message)                                                 \
    do {                                                                                 \
        if (!(condition)) {                                                              \
            std::ostringstream kv_assert_message_;                                       \
            kv_assert_message_ << message;                                               \
            ::kv::assert_fail(#condition, kv_assert_message_.str(), __FILE__, __LINE__); \
        }                                                                                \
    } while (0)

#define KV_ASSERT_PICK_(a1, a2, name, ...) name
#define ASSERT(...) KV_ASSERT_PICK_(__VA_ARGS__, KV_ASSERT_2_, KV_ASSERT_1_, unused)(__VA_ARGS__)

#define ASSERT_INCOMPLETE \
    ::kv::assert_fail("ASSERT_INCOMPLETE", "found something that needs implementation", __FILE__, __LINE__)
