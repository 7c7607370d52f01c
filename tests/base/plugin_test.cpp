/*
 * Exercises the region of definition and region of interest that a Plugin subclass inherits. The
 * subclass used here adds nothing but an empty parameter list, and the host context it gets names
 * its source clip. Both defaults look clips up by name in the region map and throw
 * std::out_of_range when the name is absent.
 */
#include "base/plugin.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kv {
namespace {

class Minimal_Plugin : public Plugin {
public:
    using Plugin::Plugin;
    // Supplies parameters() from its own empty list and inherits everything else.
    std::list<Parameter*>& parameters() override { return parameters_; }

private:
    std::list<Parameter*> parameters_;
};

Host_Context named_clips(const std::string& source)
{
    Host_Context context;
    // The name is captured by copy, so the callback stays valid after the argument is gone.
    context.source_clip_name = [source] { return source; };
    return context;
}

// The result is the source clip's map entry, copied whole, bounds, scales and pixel aspect alike;
// other entries are ignored.
TEST(Plugin, DefaultRegionOfDefinitionIsTheSourceEntry)
{
    Minimal_Plugin plugin(named_clips("Source"));
    std::map<std::string, Layer_Region> regions;
    regions["Source"] = Layer_Region{-5, 105, 10, 60, 0.5f, 0.25f, 2.0f};
    regions["Depth"] = Layer_Region{0, 1, 0, 1, 1.0f, 1.0f, 1.0f};
    const Layer_Region r = plugin.region_of_definition({}, regions);
    EXPECT_EQ(r.x_min, -5);
    EXPECT_EQ(r.x_max, 105);
    EXPECT_EQ(r.y_min, 10);
    EXPECT_EQ(r.y_max, 60);
    EXPECT_EQ(r.scale_x, 0.5f);
    EXPECT_EQ(r.scale_y, 0.25f);
    EXPECT_EQ(r.pixel_aspect, 2.0f);

    regions.erase("Source");
    EXPECT_THROW(plugin.region_of_definition({}, regions), std::out_of_range);
}

TEST(Plugin, DefaultRegionOfInterest)
{
    Minimal_Plugin plugin(named_clips("Source"));
    std::map<std::string, Layer_Region> regions;
    regions["Depth"] = Layer_Region{1, 2, 3, 4, 1.0f, 1.0f, 1.0f};
    const Region_Bounds requested{10, 20, 30, 40};

    // The source clip gets what was asked for, whatever the map holds.
    const Region_Bounds s = plugin.region_of_interest({}, "Source", requested, regions);
    EXPECT_EQ(s.x_min, 10);
    EXPECT_EQ(s.x_max, 20);
    EXPECT_EQ(s.y_min, 30);
    EXPECT_EQ(s.y_max, 40);

    // Clips other than the source get their own entry's bounds, not the requested ones.
    const Region_Bounds d = plugin.region_of_interest({}, "Depth", requested, regions);
    EXPECT_EQ(d.x_min, 1);
    EXPECT_EQ(d.x_max, 2);
    EXPECT_EQ(d.y_min, 3);
    EXPECT_EQ(d.y_max, 4);

    EXPECT_THROW(plugin.region_of_interest({}, "Missing", requested, regions), std::out_of_range);
}

// A default host context holds empty callbacks, so calling one throws std::bad_function_call.
TEST(Plugin, UnsetHostServiceThrows)
{
    Minimal_Plugin plugin(Host_Context{});
    EXPECT_THROW(plugin.host_context.plugin_api(), std::bad_function_call);
}

} // namespace
} // namespace kv
