/*
 * Builds the support layer's exceptions from failed host status codes.
 */
#include "ofxs_exception.h"

#include <new>

namespace OFX {

Exception::Suite::Suite(OfxStatus status, std::string what) : status_(status), what_(std::move(what))
{
    // An empty context still yields a readable message, and the numeric status is always appended
    // to it.
    if (what_.empty()) what_ = "host suite call failed";
    what_ += " (status " + std::to_string(status) + ")";
}

void throwSuiteStatusException(OfxStatus status, const std::string& context)
{
    // A memory refusal becomes std::bad_alloc, so callers can catch it the way they catch ordinary
    // allocation failures.
    if (status == kOfxStatErrMemory) throw std::bad_alloc();
    throw Exception::Suite(status, context);
}

} // namespace OFX
