/*
 * Loads an effect's plug-in into an in-process host and creates instances, reporting every failed
 * step as a gtest failure instead of stopping the test. The constructor opens the binary. describe
 * runs load-and-describe for a context, and instance calls describe every time before creating, so
 * a failed describe yields null.
 */
#include "support/effect_trials/effect_in_host.h"

#include <gtest/gtest.h>

#include "ofx_api.h"
#include "support/effect_trials/effect_trial.h"

namespace kv::test {

Effect_In_Host::Effect_In_Host(const std::string& effect_name, const std::string& binary,
                               host::Host_Options options)
    : host(std::move(options))
{
    effect_log_path(effect_name); // HOME points at the private folder before the effect first asks for it
    std::string error;
    plugin = host::Plugin::open(host, binary, 0, error);
    // The plug-in stays null on failure, so a later describe fails as well and reports it.
    if (!plugin) ADD_FAILURE() << error;
}

bool Effect_In_Host::describe(const std::string& context)
{
    const bool ok = plugin && plugin->load_and_describe(context) == kOfxStatOK;
    if (!ok) ADD_FAILURE() << "describe in " << context << " failed";
    return ok;
}

std::unique_ptr<host::Instance> Effect_In_Host::instance(const std::string& context)
{
    if (!describe(context)) return nullptr;
    OfxStatus status = kOfxStatFailed;
    auto result = plugin->create_instance(context, status);
    // The instance is returned even when the status is not OK; the caller sees only the test
    // failure.
    EXPECT_EQ(status, kOfxStatOK);
    return result;
}

void set_value(host::Instance& instance, const std::string& name, std::initializer_list<double> value)
{
    // The whole value list is replaced, so a colour needs all four values.
    instance.param(name).value = value;
}

} // namespace kv::test
