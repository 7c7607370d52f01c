#include "zonaris_host.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <ctime>
#include <fstream>
#include <sstream>

#include "ofx_api.h"
#include "support/private_home.h"

namespace kv::test {
namespace {

const std::string& home()
{
    return private_home("zonaris_ofx");
}

long file_size(const std::string& path)
{
    struct stat s {};
    return stat(path.c_str(), &s) == 0 ? static_cast<long>(s.st_size) : 0;
}

} // namespace

std::string zonaris_log_path()
{
    return home() + "/korvane/zonaris_ofx.log";
}

Zonaris_Log_Reader::Zonaris_Log_Reader() : start_(file_size(zonaris_log_path())) {}

std::string Zonaris_Log_Reader::text() const
{
    std::ifstream in(zonaris_log_path(), std::ios::binary);
    in.seekg(start_);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int Zonaris_Log_Reader::count(const std::string& needle) const
{
    const std::string t = text();
    int n = 0;
    for (size_t at = t.find(needle); at != std::string::npos; at = t.find(needle, at + needle.size()))
        ++n;
    return n;
}

Zonaris_Host::Zonaris_Host(host::Host_Options options) : host(std::move(options))
{
    home(); // HOME points at the private folder before the effect first asks for it
    std::string error;
    plugin = host::Plugin::open(host, KV_ZONARIS_PLUGIN, 0, error);
    if (!plugin) ADD_FAILURE() << error;
}

bool Zonaris_Host::describe(const std::string& context)
{
    const bool ok = plugin && plugin->load_and_describe(context) == kOfxStatOK;
    if (!ok) ADD_FAILURE() << "describe in " << context << " failed";
    return ok;
}

std::unique_ptr<host::Instance> Zonaris_Host::instance(const std::string& context)
{
    if (!describe(context)) return nullptr;
    OfxStatus status = kOfxStatFailed;
    auto result = plugin->create_instance(context, status);
    EXPECT_EQ(status, kOfxStatOK);
    return result;
}

void spend_processor_time(double seconds)
{
    const std::clock_t start = std::clock();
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
    return s == kOfxStatOK || s == kOfxStatReplyDefault;
}

void set_value(host::Instance& instance, const std::string& name, std::initializer_list<double> value)
{
    instance.param(name).value = value;
}

} // namespace kv::test
