/*
 * Builds assertion-failure reports and throws them: assert_fail constructs Exception_Assert, whose
 * constructor joins the head line from assert_report_head with a backtrace from backtrace_text and
 * writes that report to the process log before the exception leaves assert_fail. backtrace_text
 * lists the stack, echoing each raw symbol line to standard output while it formats its own lines.
 */
#include "util/assert.h"

#include "util/log.h"
#include "util/platform.h"

#include <cstdio>
#include <type_traits>
#include <vector>

namespace kv {

namespace {

constexpr int max_frames = 128;
constexpr size_t line_buffer_size = 4098;

} // namespace

std::string assert_report_head(const std::string& condition, const std::string& message,
                               const std::string& file, int64_t line)
{
    std::string text = "-**###  ERROR  ###**-: ";
    text += "-**### ASSERTION FAILED ###** (";
    text += condition;
    text += ") in ";
    text += file;
    text += " line ";
    text += std::to_string(line);
    text += ". ";
    text += message;
    text += "\n";
    return text;
}

Exception_Assert::Exception_Assert(const std::string& message, const std::string& condition,
                                   const std::string& file, int64_t line)
    : Exception_Runtime(message), condition_(condition), file_(file), line_(line)
{
    report_ = assert_report_head(condition, message, file, line);
    // Frames 0 to 2 are left out, frame 0 being backtrace_text itself, so the listing starts
    // closer to the failing code.
    report_ += backtrace_text(3);
    report_ += "\n";
    process_log().write(report_, 3);
}

void assert_fail(const std::string& condition, const std::string& message, const std::string& file,
                 int64_t line)
{
    throw Exception_Assert(message, condition, file, line);
}

std::string backtrace_text(int64_t skip)
{
    // Frame 0 is this function.
    const std::vector<void*> addresses = platform::stack_addresses(max_frames);
    const std::vector<std::string> symbols = platform::stack_symbol_lines(addresses);
    const auto count = static_cast<int64_t>(addresses.size());

    std::string result;
    char line[line_buffer_size];
    // A negative skip is treated as 0, so no frame before the first is read.
    for (int64_t i = skip < 0 ? 0 : skip; i < count; ++i) {
        const auto frame = static_cast<size_t>(i);
        const char* symbol_line = symbols[frame].c_str();
        // Each raw symbol line also goes to standard output, so the frames show even if the log is
        // not read.
        std::puts(symbol_line);
        if (const auto symbol = platform::find_code_symbol(addresses[frame])) {
            // With a resolved symbol, frame 5 gives the index left-aligned in 3 columns, the
            // address padded to 18 characters, then "name + offset"; longer text is cut at the
            // buffer size by snprintf.
            std::snprintf(line, sizeof line, "%-3d %*p %s + %zd\n", static_cast<int>(i), 18, addresses[frame],
                          symbol->name.c_str(), static_cast<std::make_signed_t<size_t>>(symbol->offset));
        } else {
            std::snprintf(line, sizeof line, "%-3d %*p %s\n", static_cast<int>(i), 18, addresses[frame],
                          symbol_line);
        }
        result += line;
    }
    // A full 128 frames means the stack may go deeper than was captured.
    if (count == max_frames) result += "[truncated]\n";
    return result;
}

} // namespace kv
