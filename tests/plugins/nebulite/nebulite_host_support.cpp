/*
 * Gives the Nebulite tests their log path and host wrapper by handing the effect's name to shared
 * trial helpers.
 */
#include "nebulite_host.h"

#include "support/effect_trials/effect_trial.h"

namespace kv::test {

std::string nebulite_log_path()
{
    return effect_log_path("nebulite");
}

Nebulite_Host::Nebulite_Host(host::Host_Options options)
    : Effect_In_Host("nebulite", KV_NEBULITE_PLUGIN, std::move(options))
{}

} // namespace kv::test
