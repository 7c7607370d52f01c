#pragma once
// Errors of the support layer. A failed host suite call becomes OFX::Exception::Suite carrying the
// host's status; a host memory refusal becomes std::bad_alloc. The entry point turns both back into
// status codes, so no exception ever reaches the host.

#include <exception>
#include <string>

#include "ofx_core.h"

namespace OFX {
namespace Exception {

class Suite : public std::exception {
public:
    explicit Suite(OfxStatus status, std::string what = {});
    OfxStatus status() const noexcept { return status_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    OfxStatus status_;
    std::string what_;
};

} // namespace Exception

// Throws the exception that stands for a failed host call: std::bad_alloc for kOfxStatErrMemory,
// Exception::Suite otherwise. `context` names the call for the message.
[[noreturn]] void throwSuiteStatusException(OfxStatus status, const std::string& context = {});

// Returns on kOfxStatOK, throws otherwise.
inline void throwOnError(OfxStatus status, const char* context)
{
    if (status != kOfxStatOK) throwSuiteStatusException(status, context);
}

} // namespace OFX
