#include "nebulite_host.h"

#include <gtest/gtest.h>

#include "ofx_api.h"
#include "support/private_home.h"

namespace kv::test {
namespace {

const std::string& home()
{
    return private_home("nebulite_ofx");
}

} // namespace

std::string nebulite_log_path()
{
    return home() + "/korvane/nebulite_ofx.log";
}

Nebulite_Host::Nebulite_Host(host::Host_Options options) : host(std::move(options))
{
    home(); // HOME points at the private folder before the effect first asks for it
    std::string error;
    plugin = host::Plugin::open(host, KV_NEBULITE_PLUGIN, 0, error);
    if (!plugin) ADD_FAILURE() << error;
}

bool Nebulite_Host::describe(const std::string& context)
{
    const bool ok = plugin && plugin->load_and_describe(context) == kOfxStatOK;
    if (!ok) ADD_FAILURE() << "describe in " << context << " failed";
    return ok;
}

std::unique_ptr<host::Instance> Nebulite_Host::instance(const std::string& context)
{
    if (!describe(context)) return nullptr;
    OfxStatus status = kOfxStatFailed;
    auto result = plugin->create_instance(context, status);
    EXPECT_EQ(status, kOfxStatOK);
    return result;
}

void set_value(host::Instance& instance, const std::string& name, std::initializer_list<double> value)
{
    instance.param(name).value = value;
}

} // namespace kv::test
