/*
 * Helpers for the Zonaris host tests. The log path and the host constructor pass the name
 * "zonaris" on to the shared effect-in-host support. spend_processor_time busy-loops on
 * std::clock, and user_edit sends a user-edited instance-changed action.
 */
#include "zonaris_host.h"

#include <ctime>

#include "ofx_api.h"

namespace kv::test {

std::string zonaris_log_path()
{
    return effect_log_path("zonaris");
}

Zonaris_Host::Zonaris_Host(host::Host_Options options)
    : Effect_In_Host("zonaris", KV_ZONARIS_PLUGIN, std::move(options))
{}

void spend_processor_time(double seconds)
{
    const std::clock_t start = std::clock();
    // volatile keeps the additions from being optimised away, so the loop really consumes
    // processor time until std::clock has advanced by seconds * CLOCKS_PER_SEC.
    volatile double sink = 0.0;
    while (static_cast<double>(std::clock() - start) < seconds * CLOCKS_PER_SEC) {
        for (int k = 0; k < 10000; ++k)
            sink = sink + 1.0;
    }
}

bool user_edit(host::Instance& instance, const std::string& name, OfxPointD render_scale)
{
    const OfxStatus s =
        instance.instance_changed(kOfxTypeParameter, name, kOfxChangeUserEdited, 0, render_scale);
    // A default reply also counts as handled, not only kOfxStatOK.
    return s == kOfxStatOK || s == kOfxStatReplyDefault;
}

} // namespace kv::test
