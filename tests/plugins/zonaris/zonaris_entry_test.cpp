// The creation functions, called directly: the identity record, the log folder and its line per call,
// and plug-in objects for a parameter factory.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "base/plugin.h"
#include "base/system_dependencies.h"
#include "memory_parameters.h"
#include "plugins/zonaris/zonaris_plugin.h"
#include "util/log.h"

namespace kv::test {
namespace {

// Counts the process log's lines that are exactly "getting plugin description\n"; the count covers
// the whole run, so a test compares counts taken before and after its own calls instead of
// expecting a fixed total.
long description_lines()
{
    const auto lines = process_log().lines();
    return std::count(lines.begin(), lines.end(), std::string("getting plugin description\n"));
}

// Comparing addresses proves both calls return one shared record, and the log delta of exactly 2
// proves each call writes its own line rather than only the first.
TEST(Zonaris_Entry, plugin_description_is_one_record_and_logs_every_call)
{
    const long before = description_lines();
    const Plugin_Description& first = plugin_description();
    const Plugin_Description& second = plugin_description();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(description_lines(), before + 2);
    EXPECT_EQ(first.label, "KV Zonaris");
    EXPECT_EQ(first.grouping, "Korvane");
    EXPECT_EQ(first.version, (std::array<std::uint32_t, 4>{1, 5, 2, 3}));
    EXPECT_EQ(first.identifier, "com.korvane.openFX.Zonaris");
    EXPECT_EQ(first.description, "Simulates a camera's focus change (Zonaris).\n");
}

TEST(Zonaris_Entry, create_plugin_points_the_log_at_the_home_folder)
{
    // Pointing the log elsewhere first means the check below can pass only if create_plugin itself
    // sets the home-folder path.
    process_log().set_path("/nowhere/else");
    Memory_Parameter_Factory factory;
    std::unique_ptr<Plugin> plugin(create_plugin(factory));
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(process_log().get_path(), home_folder() + "korvane/zonaris_ofx");
    // The plug-in's list and the factory's list must both hold 34 entries, the same count as the
    // names in the declaration-order test.
    EXPECT_EQ(plugin->parameters().size(), 34u);
    EXPECT_EQ(factory.parameters().size(), 34u);
}

} // namespace
} // namespace kv::test
