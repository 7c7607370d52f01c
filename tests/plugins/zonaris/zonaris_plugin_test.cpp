// Zonaris_Plugin in the test program on in-memory parameters: the parameter list, the enabled table
// by view and clip connections, the region of definition, and renders refused for odd geometry.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "in_process.h"
#include "support/test_layer.h"
#include "support/test_render_context.h"
#include "util/assert.h"

namespace kv::test {
namespace {

// The names come from the plug-in's own parameter list, so the order checked here is the order in
// which the parameters were declared.
TEST(Zonaris_Parameter_Set, list_in_declaration_order_and_members_on_their_parameters)
{
    In_Process_Zonaris z;
    Zonaris_Parameter_Set& set = z.plugin->parameter_set;
    std::vector<std::string> names;
    for (Parameter* p : z.plugin->parameters())
        names.push_back(p->description().unique_name);
    // Each empty name sits at the end of a "->_..." group, four in all, which brings the list to
    // 34 entries.
    const std::vector<std::string> expected = {"show",
                                               "Depth",
                                               "radius",
                                               "focal_distance",
                                               "focal_point",
                                               "highlight_intensity",
                                               "gamma_correction",
                                               "->_Depth_Buffer...",
                                               "depth_invert",
                                               "depth_curve",
                                               "black_point",
                                               "white_point",
                                               "auto_range",
                                               "",
                                               "->_Iris...",
                                               "Iris",
                                               "iris_rounded",
                                               "iris_facets",
                                               "iris_angle",
                                               "iris_border_thickness",
                                               "iris_border_brightness",
                                               "iris_aspect",
                                               "",
                                               "->_Highlight_Selection...",
                                               "Highlight",
                                               "lightness_start",
                                               "lightness_end",
                                               "lightness_soften",
                                               "",
                                               "->_Outside_Image...",
                                               "outside_horizontal",
                                               "outside_vertical",
                                               "outside_color",
                                               ""};
    // Comparing whole vectors catches a missing, extra or reordered parameter in a single check.
    EXPECT_EQ(names, expected);

    // Each member owns the parameter of its label.
    const std::pair<Parameter*, const char*> members[] = {
        {set.show.get(), "show"},
        {set.pick_focal_distance.get(), "pick focal distance"},
        {set.auto_range.get(), ""},
        {set.facets.get(), "facets"},
        {set.angle.get(), "angle"},
        {set.rounded.get(), "rounded"},
        {set.border_brightness.get(), "border brightness"},
        {set.border_thickness.get(), "border thickness"},
        {set.aspect.get(), "x/y aspect"},
        {set.lightness_soften.get(), "lightness soften"},
        {set.outside_color.get(), "outside color"},
    };
    // Each member pointer must reach the parameter with the expected label; auto_range has an
    // empty label and is told apart by its button text instead.
    for (const auto& [member, label] : members)
        EXPECT_EQ(member->description().label, label);
    EXPECT_EQ(set.auto_range->description().button_text, "auto range");
}

// One row of the enabled table: the parameters, the views that enable them, and what else they need.
enum class Also { nothing, no_iris_clip, outside_color_mode, depth_clip };
// Each row groups the parameters that share one enabling rule: the show values listed in shows,
// narrowed by also.
struct Enabled_Row {
    std::vector<std::string> names;
    std::set<int> shows;
    // no_iris_clip requires the Iris clip to be unconnected, outside_color_mode requires either
    // outside mode to be 3, and depth_clip requires the Depth clip to be connected.
    Also also;
};

// Every "show" value, clip connection and outside mode: the enabled state of each parameter, the
// order of the calls, and "outside vertical" read only when the horizontal mode is not "color".
TEST(Zonaris_Plugin, enabled_table)
{
    // The rows are listed in the order in which update_parameter_states must issue its enable
    // calls; call_order below is built from them.
    const std::vector<Enabled_Row> table = {
        {{"Depth"}, {0, 2, 5, 6}, Also::nothing},
        {{"highlight_intensity", "gamma_correction"}, {0, 5}, Also::nothing},
        {{"radius", "focal_point"}, {0, 5, 6}, Also::nothing},
        {{"->_Depth_Buffer...", "depth_invert", "depth_curve"}, {0, 2, 5, 6}, Also::nothing},
        {{"->_Iris...", "Iris"}, {0, 1, 5}, Also::nothing},
        {{"iris_facets", "iris_angle", "iris_rounded", "iris_border_brightness", "iris_border_thickness",
          "iris_aspect"},
         {0, 1, 5},
         Also::no_iris_clip},
        {{"->_Highlight_Selection...", "Highlight", "lightness_start", "lightness_end", "lightness_soften"},
         {0, 3, 4, 5},
         Also::nothing},
        {{"->_Outside_Image...", "outside_horizontal", "outside_vertical"}, {0}, Also::nothing},
        {{"outside_color"}, {0}, Also::outside_color_mode},
        {{"black_point", "white_point", "auto_range"}, {0, 2, 5, 6}, Also::depth_clip},
    };
    std::vector<std::string> call_order;
    for (const Enabled_Row& row : table)
        call_order.insert(call_order.end(), row.names.begin(), row.names.end());

    In_Process_Zonaris z;
    // The loops cover 7 show values, 8 clip combinations and 4 x 4 outside modes: 896 states in
    // all.
    for (int show = 0; show <= 6; ++show) {
        for (int clips = 0; clips < 8; ++clips) {
            // Bit 0 of clips stands for Depth, bit 1 for Iris and bit 2 for Highlight; for
            // example, clips 5 means Depth and Highlight connected with Iris left out.
            const bool depth = clips & 1, iris = clips & 2, highlight = clips & 4;
            for (int horizontal = 0; horizontal < 4; ++horizontal) {
                for (int vertical = 0; vertical < 4; ++vertical) {
                    z.set("show", {double(show)});
                    z.set("Depth", {depth ? 1.0 : 0.0});
                    z.set("Iris", {iris ? 1.0 : 0.0});
                    z.set("Highlight", {highlight ? 1.0 : 0.0});
                    z.set("outside_horizontal", {double(horizontal)});
                    z.set("outside_vertical", {double(vertical)});
                    // Clearing both records before the call keeps only this state's calls and
                    // enabled flags; otherwise entries left from the previous state would hide a
                    // parameter that was not touched.
                    z.factory.calls.clear();
                    z.factory.enabled.clear();
                    z.plugin->update_parameter_states(z.plugin_context());

                    const std::string where = "show " + std::to_string(show) + " clips " +
                                              std::to_string(clips) + " outside " +
                                              std::to_string(horizontal) + "/" + std::to_string(vertical);
                    std::vector<std::string> enables;
                    bool vertical_read = false;
                    for (const std::string& call : z.factory.calls) {
                        // Takes calls starting with "enable " and cuts off the 7-character prefix
                        // and the last two characters, which leaves the parameter name.
                        if (call.rfind("enable ", 0) == 0) enables.push_back(call.substr(7, call.size() - 9));
                        if (call == "get outside_vertical") vertical_read = true;
                    }
                    // Every state enables the same parameters in the same order; only the true or
                    // false value changes.
                    ASSERT_EQ(enables, call_order) << where;
                    // Per this test's own comment, value 3 is the "color" mode. With horizontal
                    // set to 3 the result is known without reading vertical, so vertical must not
                    // be read.
                    EXPECT_EQ(vertical_read, horizontal != 3) << where;

                    for (const Enabled_Row& row : table) {
                        // Example: show 1 with Iris connected gives false for iris_facets, because
                        // show 1 is in the row's set but no_iris_clip fails. Show 0 with outside
                        // modes 0/3 enables outside_color.
                        bool expected = row.shows.count(show) > 0;
                        if (row.also == Also::no_iris_clip) expected = expected && !iris;
                        if (row.also == Also::outside_color_mode)
                            expected = expected && (horizontal == 3 || vertical == 3);
                        if (row.also == Also::depth_clip) expected = expected && depth;
                        for (const std::string& name : row.names)
                            ASSERT_EQ(z.factory.enabled.at(name), expected) << name << " at " << where;
                    }
                    // Never touched: "show", "focal distance" and the group ends.
                    for (const char* name : {"show", "focal_distance", ""})
                        ASSERT_EQ(z.factory.enabled.count(name), 0u) << name;
                }
            }
        }
    }
}

// The result must equal the Source region, with Source's scale and its pixel aspect of 2.0, never
// Depth's 1.0. Radius 999 shows that even a huge blur does not grow the region.
TEST(Zonaris_Plugin, region_of_definition_is_the_source_region)
{
    In_Process_Zonaris z;
    const std::map<std::string, Layer_Region> regions = {
        {"Source", {-10, 630, 5, 365, 0.5f, 0.5f, 2.0f}},
        {"Depth", {0, 10, 0, 10, 0.5f, 0.5f, 1.0f}},
    };
    // The three radii are 0 (no blur), 40 and 999, each checked under every show value.
    for (double radius : {0.0, 40.0, 999.0}) {
        for (int show = 0; show <= 6; ++show) {
            z.set("radius", {radius});
            z.set("show", {double(show)});
            const Layer_Region r = z.plugin->region_of_definition(z.plugin_context(), regions);
            EXPECT_TRUE(r.x_min == -10 && r.x_max == 630 && r.y_min == 5 && r.y_max == 365 &&
                        r.scale_x == 0.5f && r.pixel_aspect == 2.0f)
                << radius << " " << show;
        }
    }
}

// Render scales and pixel aspects that kernels would divide by fail the render before anything is
// written.
TEST(Zonaris_Plugin, odd_render_geometry_fails_the_render)
{
    // NaN and infinity are included because a simple "> 0" or "!= 0" test would let one of them
    // through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Geometry {
        float scale_x, scale_y, pixel_aspect;
        bool on_depth; // on the Depth clip instead of the output
    };
    // Eight cases put a zero, negative, NaN or infinite scale or aspect on the output; the last
    // two put a zero aspect or zero scale_x on the Depth clip.
    const Geometry odd[] = {{0, 1, 1, false}, {1, -0.5f, 1, false}, {nan, 1, 1, false}, {1, inf, 1, false},
                            {1, 1, 0, false}, {1, 1, -2, false},    {1, 1, nan, false}, {1, 1, inf, false},
                            {1, 1, 0, true},  {0, 1, 1, true}};
    Test_Render_Context rc(2);
    for (const Geometry& g : odd) {
        // A fresh instance for each case keeps a failure in one case from affecting the next.
        In_Process_Zonaris z;
        z.set("show", {6.0}); // sharp zone: divides by both
        Test_Image<Pixel_Rgba_U8> output(4, 3, {.bottom_up = true});
        Test_Image<Pixel_Rgba_U8> depth(4, 3);
        Layer<Pixel_Rgba_U8> o = output.layer();
        Layer<Pixel_Rgba_U8> d = depth.layer();
        // Only one of the two layers gets the odd geometry, so the case shows which clip's check
        // must reject it.
        Layer<Pixel_Rgba_U8>& changed = g.on_depth ? d : o;
        changed.scale_x = g.scale_x, changed.scale_y = g.scale_y, changed.pixel_aspect = g.pixel_aspect;
        std::map<std::string, Layer_Description> layers{{"Depth", description_of(d)}};
        // The output description is passed twice, and only Depth is present in the layer map.
        EXPECT_THROW(z.plugin->render(z.plugin_context(), rc, description_of(o), description_of(o), layers,
                                      pixel_format_rgba(1)),
                     Exception_Assert)
            << g.scale_x << " " << g.scale_y << " " << g.pixel_aspect << " depth " << g.on_depth;
        // The output is still untouched only if every channel of every pixel still equals
        // canary_byte, which shows the render failed before writing anything.
        bool untouched = true;
        for_each_pixel(output.layer(), [&](Pixel_Rgba_U8& p, std::int64_t, std::int64_t) {
            for (int c = 0; c < 4; ++c)
                untouched = untouched && p.channel(c) == canary_byte;
        });
        EXPECT_TRUE(untouched);
    }
}

} // namespace
} // namespace kv::test
