// No exception leaves a suite entry of the host: what its body throws comes back to the plug-in as a
// status (or the answer the entry names), and what it returns passes through unchanged. An entry of the
// host's own suites is tried in minimal_plugin_test.cpp (an image that cannot be made).
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "suite_entry.h"

namespace kv::host {
namespace {

OfxStatus passes_through(int status, const char* text)
{
    return text && std::string(text) == "yes" ? status : kOfxStatErrValue;
}
OfxStatus allocation_fails(int, const char*)
{
    throw std::bad_alloc();
}
OfxStatus array_too_long(int, const char*)
{
    throw std::bad_array_new_length();
}
OfxStatus bad_bounds(int, const char*)
{
    throw std::invalid_argument("bad image bounds");
}
OfxStatus not_a_standard_exception(int, const char*)
{
    throw 42;
}
int asked_to_abort(int, const char*)
{
    throw std::runtime_error("no clock");
}

TEST(Suite_Entry, ExceptionsBecomeStatusesAndAnswersPassThrough)
{
    struct Case {
        const char* what;
        OfxStatus (*entry)(int, const char*);
        OfxStatus expected;
    };
    const Case cases[] = {
        {"no exception: the body's status", catching<passes_through>, kOfxStatErrBadIndex},
        {"std::bad_alloc", catching<allocation_fails>, kOfxStatErrMemory},
        {"std::bad_array_new_length", catching<array_too_long>, kOfxStatErrMemory},
        {"std::invalid_argument", catching<bad_bounds>, kOfxStatFailed},
        {"not a std::exception", catching<not_a_standard_exception>, kOfxStatFailed},
        {"an answer, not a status", catching<asked_to_abort, 0>, 0},
        {"an answer named for the exception", catching<allocation_fails, kOfxStatReplyNo>, kOfxStatReplyNo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OfxStatus status = -1;
        EXPECT_NO_THROW(status = c.entry(kOfxStatErrBadIndex, "yes"));
        EXPECT_EQ(status, c.expected);
    }
}

} // namespace
} // namespace kv::host
