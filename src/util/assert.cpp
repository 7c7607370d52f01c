#include "util/assert.h"

#include "util/log.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace kv {

namespace {

constexpr int max_frames = 128;
constexpr size_t line_buffer_size = 4098;

struct Free_Deleter {
    void operator()(void* p) const { std::free(p); }
};

} // namespace

std::string assert_report_head(const std::string& condition, const std::string& message, const std::string& file,
                               int64_t line)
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
    report_ += backtrace_text(3);
    report_ += "\n";
    process_log().write(report_, 3);
}

void assert_fail(const std::string& condition, const std::string& message, const std::string& file, int64_t line)
{
    throw Exception_Assert(message, condition, file, line);
}

std::string backtrace_text(int64_t skip)
{
    void* addresses[max_frames];
    const int count = ::backtrace(addresses, max_frames);
    // backtrace_symbols returns one malloc'd block; it must be freed by us.
    std::unique_ptr<char*, Free_Deleter> symbols(::backtrace_symbols(addresses, count));

    std::string result;
    char line[line_buffer_size];
    for (int64_t i = skip < 0 ? 0 : skip; i < count; ++i) {
        const char* symbol_line = symbols ? symbols.get()[i] : "";
        std::puts(symbol_line);
        Dl_info info{};
        if (::dladdr(addresses[i], &info) != 0 && info.dli_sname != nullptr) {
            const char* name = info.dli_sname;
            std::unique_ptr<char, Free_Deleter> demangled;
            if (name[0] == '_') {
                int status = 0;
                demangled.reset(abi::__cxa_demangle(name, nullptr, nullptr, &status));
                if (status == 0 && demangled)
                    name = demangled.get();
            }
            const auto offset = static_cast<char*>(addresses[i]) - static_cast<char*>(info.dli_saddr);
            std::snprintf(line, sizeof line, "%-3d %*p %s + %zd\n", static_cast<int>(i), 18, addresses[i], name,
                          static_cast<ssize_t>(offset));
        } else {
            std::snprintf(line, sizeof line, "%-3d %*p %s\n", static_cast<int>(i), 18, addresses[i], symbol_line);
        }
        result += line;
    }
    if (count == max_frames)
        result += "[truncated]\n";
    return result;
}

} // namespace kv
