/*
 * Turns an OpenFX status code into text for error messages. status_name looks the code up in a
 * fixed table and appends the number. status_meaning picks a plain-language cause in a switch
 * whose default covers every other code, kOfxStatOK included.
 */
#include "plugin_status.h"

#include <map>

#include "ofx_api.h"

namespace kv::render {

std::string status_name(OfxStatus s)
{
    // A function-local static, built once on the first call; C++ makes that initialisation
    // thread-safe. The reply codes are named too, so any status a plug-in returns can be printed.
    static const std::map<OfxStatus, const char*> names = {
        {kOfxStatOK, "kOfxStatOK"},
        {kOfxStatFailed, "kOfxStatFailed"},
        {kOfxStatErrFatal, "kOfxStatErrFatal"},
        {kOfxStatErrUnknown, "kOfxStatErrUnknown"},
        {kOfxStatErrMissingHostFeature, "kOfxStatErrMissingHostFeature"},
        {kOfxStatErrUnsupported, "kOfxStatErrUnsupported"},
        {kOfxStatErrExists, "kOfxStatErrExists"},
        {kOfxStatErrFormat, "kOfxStatErrFormat"},
        {kOfxStatErrMemory, "kOfxStatErrMemory"},
        {kOfxStatErrBadHandle, "kOfxStatErrBadHandle"},
        {kOfxStatErrBadIndex, "kOfxStatErrBadIndex"},
        {kOfxStatErrValue, "kOfxStatErrValue"},
        {kOfxStatReplyYes, "kOfxStatReplyYes"},
        {kOfxStatReplyNo, "kOfxStatReplyNo"},
        {kOfxStatReplyDefault, "kOfxStatReplyDefault"},
        {kOfxStatErrImageFormat, "kOfxStatErrImageFormat"},
    };
    auto found = names.find(s);
    // A code absent from the table still yields text, never an empty name: "an unknown status
    // (status N)" with its number.
    return std::string(found == names.end() ? "an unknown status" : found->second) + " (status " +
           std::to_string(s) + ")";
}

std::string status_meaning(OfxStatus s)
{
    switch (s) {
        case kOfxStatFailed: return "the plug-in could not do it";
        case kOfxStatErrFatal: return "a fatal error inside the plug-in";
        case kOfxStatErrMissingHostFeature: return "the plug-in needs a host feature kv-render lacks";
        case kOfxStatErrUnsupported:
            return "the plug-in does not support this set-up (context, depth or clips)";
        case kOfxStatErrMemory:
            return "the plug-in ran out of memory (a smaller --scale or image needs less)";
        case kOfxStatErrImageFormat:
            return "the plug-in cannot take images in this format (try another --depth)";
        case kOfxStatErrFormat: return "something reached the plug-in in a format it did not expect";
        case kOfxStatErrValue: return "the plug-in was given a value it cannot use";
        // Both cases mean the plug-in passed the host something it never handed out, so they share
        // one message.
        case kOfxStatErrBadHandle:
        case kOfxStatErrBadIndex:
            return "the plug-in used a handle or index the host does not know (a plug-in fault)";
        default: return "the plug-in reported a failure";
    }
}

} // namespace kv::render
