/*
 * Reports the OpenFX binding's facts to the shared host layer: the fixed clip names, the host
 * family, and a source for the host's name. The host description is read again at each call, and a
 * null description yields the fallback result.
 */
#include "base/openfx/ofx_host_context.h"

#include <optional>

#include "base/host_recognition.h"
#include "ofxs_host_description.h"

namespace kv {

std::string source_clip_name()
{
    return "Source";
}
std::string output_clip_name()
{
    return "Output";
}

namespace ofx {

// The exact name test runs first, so that name wins over any later recognition test.
Plugin_Host plugin_host()
{
    const OFX::ImageEffectHostDescription* host = OFX::getImageEffectHostDescription();
    if (host != nullptr && host->hostName == "uk.co.thefoundry.nuke") return Plugin_Host::nuke;
    if (host_is_fusion()) return Plugin_Host::fusion;
    if (host_is_resolve()) return Plugin_Host::resolve;
    return Plugin_Host::other;
}

Host_Context host_context()
{
    Host_Context context;
    // The record holds lambdas rather than values, so the host family is worked out again each
    // time it is asked for.
    context.plugin_api = [] { return Plugin_Api::openfx; };
    context.plugin_host = [] { return plugin_host(); };
    context.source_clip_name = [] { return source_clip_name(); };
    context.output_clip_name = [] { return output_clip_name(); };
    return context;
}

void install_host_name_source()
{
    set_host_name_source([]() -> std::optional<std::string> {
        const OFX::ImageEffectHostDescription* host = OFX::getImageEffectHostDescription();
        // Before a host description exists, the result is no name at all.
        if (host == nullptr) return std::nullopt;
        return host->hostName;
    });
}

} // namespace ofx
} // namespace kv
