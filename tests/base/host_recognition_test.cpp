/*
 * Checks the two host recognizers against host names fed through a replaceable name source,
 * installed per case by a scope object that clears it on exit.
 */
#include "base/host_recognition.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kv {
namespace {

struct Host_Name_Scope {
    explicit Host_Name_Scope(std::optional<std::string> name)
    {
        set_host_name_source([name] { return name; });
    }
    // Clearing the source leaves no host description, which the no-description test expects before
    // it installs one.
    ~Host_Name_Scope() { set_host_name_source(nullptr); }
};

TEST(Host_Recognition, NamesOfTheSpecialHosts)
{
    struct Case {
        const char* name;
        bool fusion, resolve;
    };
    // The table expects the first recognizer to accept just its two exact names, case included,
    // and the second to accept its name and longer names starting with it, but not shorter,
    // lower-case or prefixed ones.
    const Case cases[] = {
        {"com.eyeonline.Fusion", true, false},
        {"com.blackmagicdesign.Fusion", true, false},
        {"com.eyeonline.Fusion2", false, false},
        {"com.blackmagicdesign.FusionX", false, false},
        {"com.eyeonline.fusion", false, false},
        {"com.blackmagicdesign.fusion", false, false},
        {"DaVinciResolve", false, true},
        {"DaVinciResolveLite", false, true},
        {"DaVinciResolv", false, false},
        {"davinciresolve", false, false},
        {"BlackmagicDaVinciResolve", false, false},
        {"uk.co.thefoundry.nuke", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        const Host_Name_Scope host(std::string(c.name));
        EXPECT_EQ(host_is_fusion(), c.fusion) << c.name;
        EXPECT_EQ(host_is_resolve(), c.resolve) << c.name;
    }
}

TEST(Host_Recognition, NoHostDescription)
{
    EXPECT_FALSE(host_is_fusion());
    EXPECT_FALSE(host_is_resolve());
    const Host_Name_Scope host(std::nullopt);
    EXPECT_FALSE(host_is_fusion());
    EXPECT_FALSE(host_is_resolve());
}

} // namespace
} // namespace kv
