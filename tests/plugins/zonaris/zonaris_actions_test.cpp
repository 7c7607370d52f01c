// The focal-distance pick and "auto range" in the test program, with a processor clock the test
// sets: the pick gate, the point's conversion, the scan's range rules, and the deferral of both actions
// to the next render on Fusion and DaVinci Resolve.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "in_process.h"
#include "plugins/zonaris/zonaris_actions.h"
#include "support/test_layer.h"
#include "support/test_render_context.h"
#include "util/log.h"

namespace kv::test {
namespace {

Pixel_Rgba_F32 grey(float v)
{
    Pixel_Rgba_F32 p{};
    p.r() = p.g() = p.b() = v;
    p.a() = 1.0f;
    return p;
}

// A float Depth image of constant grey `v`, with one pixel of grey `spot` at (sx, sy).
struct Depth_Image {
    Depth_Image(std::int64_t w, std::int64_t h, Image_Options options, float v) : image(w, h, options)
    {
        fill(image.layer(), grey(v));
    }
    Layer_Description description() const { return description_of(image.layer()); }
    Test_Image<Pixel_Rgba_F32> image;
};

void change(In_Process_Zonaris& z, const std::string& name)
{
    Test_Render_Context rc(1);
    z.plugin->parameter_changed(z.plugin_context(), rc, name);
}

// The pick gate counts from the library's last change of another parameter, whichever test made it:
// make one and let the gate's time pass.
void open_pick_gate(In_Process_Zonaris& z, Fake_Processor_Clock& clock)
{
    change(z, "radius");
    clock.advance(zonaris_pick_gate_ticks);
}

TEST(Zonaris_Pick, gate_after_other_changes)
{
    Fake_Processor_Clock clock;
    In_Process_Zonaris z;
    Depth_Image depth(8, 6, {}, 0.5f);
    z.clips["Depth"] = depth.description();
    z.set("focal_point", {4, 3});
    struct Step {
        std::clock_t after_radius; // ticks between the "radius" change and the pick
        bool focal_changed_between;
        bool picked;
    };
    const Step steps[] = {{0, false, false},     {200000, false, false}, {300000, false, false},
                          {300001, false, true}, {2000000, false, true}, {300001, true, true}};
    for (const Step& s : steps) {
        z.set("focal_distance", {-1});
        change(z, "radius");
        clock.advance(s.after_radius - 1);
        if (s.focal_changed_between) change(z, "focal_distance"); // does not renew the stamp
        clock.advance(1);
        change(z, "focal_point");
        EXPECT_EQ(z.value("focal_distance"), s.picked ? 127.5 : -1.0) << s.after_radius;
        clock.advance(1000000);
    }
}

// The Depth image's pixel under the point; the image is offset and seen at render scale 0.5 with
// pixel aspect 2, so the full-resolution point (400, 300) lands on its image-plane pixel (100, 150).
TEST(Zonaris_Pick, point_converted_to_the_depth_pixels)
{
    Fake_Processor_Clock clock;
    In_Process_Zonaris z;
    open_pick_gate(z, clock);
    Depth_Image depth(
        40, 30,
        {.bottom_up = true, .x = 90, .y = 140, .scale_x = 0.5f, .scale_y = 0.5f, .pixel_aspect = 2.0f},
        0.75f);
    depth.image.at(10, 10) = grey(0.25f);
    z.clips["Depth"] = depth.description();
    z.set("focal_point", {400, 300});
    change(z, "focal_point");
    EXPECT_EQ(z.value("focal_distance"), 63.75);
    // One full-resolution pixel aside is the neighbour.
    z.set("focal_point", {404, 300});
    change(z, "focal_point");
    EXPECT_EQ(z.value("focal_distance"), 191.25);
}

// Without a Depth image the pick sets 0 (no depth buffer with this binding), inverted or not; points
// far outside or not numbers stay defined.
TEST(Zonaris_Pick, without_depth_or_with_odd_points)
{
    Fake_Processor_Clock clock;
    In_Process_Zonaris z;
    open_pick_gate(z, clock);
    for (bool invert : {false, true}) {
        z.set("focal_distance", {99});
        z.set("depth_invert", {invert ? 1.0 : 0.0});
        change(z, "focal_point");
        EXPECT_EQ(z.value("focal_distance"), 0.0) << invert;
    }
    z.set("depth_invert", {0});
    Depth_Image depth(4, 4, {}, 0.2f);
    depth.image.at(3, 0) = grey(0.6f);
    z.clips["Depth"] = depth.description();
    const double inf = std::numeric_limits<double>::infinity();
    for (std::vector<double> point : {std::vector<double>{1e30, -1e30}, {inf, -inf}, {std::nan(""), 2}}) {
        z.set("focal_point", point);
        change(z, "focal_point");
        const double f = z.value("focal_distance");
        EXPECT_TRUE(f == 255.0 * 0.2f || f == 255.0 * 0.6f) << point[0] << " gives " << f;
    }
}

// The pick reads a Depth image of each pixel type through the pixel-type translation.
TEST(Zonaris_Pick, integer_depth_images)
{
    Fake_Processor_Clock clock;
    In_Process_Zonaris z;
    open_pick_gate(z, clock);
    Test_Image<Pixel_Rgba_U8> depth8(2, 2);
    fill(depth8.layer(), Pixel_Rgba_U8{{50, 50, 50, 255}});
    z.clips["Depth"] = description_of(depth8.layer());
    z.set("focal_point", {1, 1});
    change(z, "focal_point");
    EXPECT_DOUBLE_EQ(z.value("focal_distance"), 50.0);
    const auto lines = process_log().lines();
    EXPECT_EQ(lines.back(), "translating render call to 8 bit rgba uc - cpu\n");

    Test_Image<Pixel_Rgba_U16> depth16(2, 2);
    fill(depth16.layer(), Pixel_Rgba_U16{{1000, 1000, 1000, 65535}});
    z.clips["Depth"] = description_of(depth16.layer());
    change(z, "focal_point");
    EXPECT_DOUBLE_EQ(z.value("focal_distance"), 255.0 * 1000.0 / 65535.0);
}

// --- auto range -------------------------------------------------------------------------------------

struct Scan_Case {
    std::string name;
    std::vector<float> visited; // in visiting order
    float black, white;
    float display_min, display_max;
};

// The values in visiting order: rows from the top down, each left to right, in a 3-wide image stored
// bottom-up; the last row may be padded with copies of its last value, which change nothing.
std::unique_ptr<Test_Image<Pixel_Rgba_F32>> visiting(const std::vector<float>& values)
{
    const std::int64_t width = 3;
    const std::int64_t height = (static_cast<std::int64_t>(values.size()) + width - 1) / width;
    auto image =
        std::make_unique<Test_Image<Pixel_Rgba_F32>>(width, height, Image_Options{.bottom_up = true});
    for (std::int64_t k = 0; k < width * height; ++k) {
        const float v = values[std::min<std::size_t>(k, values.size() - 1)];
        Pixel_Rgba_F32 p{};
        p.r() = p.g() = p.b() = v;
        p.a() = 1.0f;
        image->at(k % width, k / width) = p;
    }
    return image;
}

TEST(Zonaris_Auto_Range, scan_rules)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<Scan_Case> cases = {
        {"a stray maximum first", {1000, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 2, 10, 2, 10},
        {"the maximum last is kept", {2, 3, 4, 5, 6, 7, 8, 9, 10, 1000}, 2, 1000, 2, 1000},
        {"constant inside [0, 1]", {0.25f, 0.25f, 0.25f}, 0.25f, 0.25f, 0, 1},
        {"constant outside [0, 1]", {3, 3, 3}, 3, 3, 0, 1},
        {"two values rising", {0, 1}, 1, 1, 0, 1},
        {"two values falling", {1, 0}, 0, 0, 0, 1},
        {"a two-valued matte crossing the rule", {0, 2, 0}, 0, 2, 0, 2},
        {"values that are not finite read as 0", {nan, 0.25f, inf, 0.5f, -inf, 0.75f}, 0, 0.75f, 0, 1},
        {"a range partly outside [0, 1]", {-0.5f, 0.0f, 0.5f, 1.0f, 1.5f}, -0.5f, 1.5f, -0.5f, 1.5f},
    };
    for (const Scan_Case& c : cases) {
        In_Process_Zonaris z;
        const auto image = visiting(c.visited);
        scan_depth_range(z.plugin->parameter_set, image->layer());
        EXPECT_EQ(z.value("black_point"), c.black) << c.name;
        EXPECT_EQ(z.value("white_point"), c.white) << c.name;
        for (const char* point : {"black_point", "white_point"}) {
            EXPECT_EQ(z.factory.display_ranges.at(point), (std::vector<double>{c.display_min, c.display_max}))
                << c.name << " " << point;
        }
    }
}

// A Depth image whose every depth overflows single precision (the grey of huge channels), or without
// pixels, leaves the points and sliders alone.
TEST(Zonaris_Auto_Range, nothing_to_measure_changes_nothing)
{
    In_Process_Zonaris z;
    z.set("black_point", {0.1});
    z.set("white_point", {0.9});
    const auto image = visiting({3e38f, FLT_MAX, 3e38f});
    scan_depth_range(z.plugin->parameter_set, image->layer());
    scan_depth_range(z.plugin->parameter_set, Layer<Pixel_Rgba_F32>{});
    EXPECT_EQ(z.value("black_point"), 0.1);
    EXPECT_EQ(z.value("white_point"), 0.9);
    for (const std::string& call : z.factory.calls)
        EXPECT_TRUE(call.rfind("set", 0) != 0 && call.rfind("display", 0) != 0) << call;
}

// Integer images measure floor((r + g + b) / 3) scaled by the single-precision reciprocal of white;
// alpha is not read (an invisible matte is still measured).
TEST(Zonaris_Auto_Range, integer_images)
{
    In_Process_Zonaris z;
    Test_Image<Pixel_Rgba_U8> u8(3, 1);
    u8.at(0, 0) = Pixel_Rgba_U8{{10, 11, 13, 0}};  // grey 11
    u8.at(1, 0) = Pixel_Rgba_U8{{72, 72, 74, 0}};  // grey 72
    u8.at(2, 0) = Pixel_Rgba_U8{{200, 201, 0, 0}}; // grey 133
    scan_depth_range(z.plugin->parameter_set, u8.layer());
    EXPECT_EQ(z.value("black_point"), 11.0f * (1.0f / 255.0f));
    EXPECT_EQ(z.value("white_point"), 133.0f * (1.0f / 255.0f));

    Test_Image<Pixel_Rgba_U16> u16(3, 1);
    u16.at(0, 0) = Pixel_Rgba_U16{{0, 0, 2, 0}};             // grey 0
    u16.at(1, 0) = Pixel_Rgba_U16{{32767, 32767, 32767, 0}}; // grey 32767
    u16.at(2, 0) = Pixel_Rgba_U16{{65535, 65535, 65534, 9}}; // grey 65534
    scan_depth_range(z.plugin->parameter_set, u16.layer());
    EXPECT_EQ(z.value("black_point"), 0.0);
    EXPECT_EQ(z.value("white_point"), 65534.0f * (1.0f / 65535.0f));
}

// The scan and the blur read a Depth image with NaN or an infinity in one colour channel of some
// pixels alike: such a channel counts as 0 in both. On an opaque image the black and white points are
// then the least and greatest depth the blur's sampling gives (written out here from the rule:
// ((r + b) + g) / 3 with such a channel as 0), and every pixel samples to (d - black) / (white - black),
// exactly 0 and 1 only where d is.
TEST(Zonaris_Auto_Range, reads_depth_as_the_blur_does)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Test_Image<Pixel_Rgba_F32> depth(7, 5, {.bottom_up = true, .x = 3, .y = -2});
    for (std::int64_t j = 0; j < 5; ++j)
        for (std::int64_t i = 0; i < 7; ++i) {
            Pixel_Rgba_F32& p = depth.at(i, j);
            const float v = 0.3f + 0.015f * static_cast<float>(i + 7 * j); // 0.3 .. 0.81
            p.r() = v;
            p.g() = v + 0.01f;
            p.b() = v - 0.01f;
            p.a() = 1.0f;
        }
    depth.at(0, 0).r() = nan; // the least grey, two thirds of it
    depth.at(2, 1).g() = nan; // two thirds of its grey
    depth.at(6, 4).b() = inf; // the greatest grey, at two thirds: no longer the greatest
    depth.at(5, 4).g() = -inf;

    auto reference = [](Pixel_Rgba_F32 p) {
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(p.v[c])) p.v[c] = 0.0f;
        return p.a() * (((p.r() + p.b()) + p.g()) / 3.0f);
    };
    float least = FLT_MAX, greatest = -FLT_MAX;
    for_each_pixel(depth.layer(), [&](const Pixel_Rgba_F32& p, std::int64_t, std::int64_t) {
        least = std::min(least, reference(p));
        greatest = std::max(greatest, reference(p));
    });
    ASSERT_LT(least, 0.3f);

    In_Process_Zonaris z;
    scan_depth_range(z.plugin->parameter_set, depth.layer());
    const double black = z.value("black_point"), white = z.value("white_point");
    EXPECT_EQ(black, least);
    EXPECT_EQ(white, greatest);
    for_each_pixel(depth.layer(), [&](const Pixel_Rgba_F32& p, std::int64_t i, std::int64_t j) {
        const double t = sample_depth(depth.layer().x + i, depth.layer().y + j, depth_channel_luminance,
                                      false, 1.0f, black, white, depth.layer(), Depth_Buffer_Layer{});
        const double d = reference(p);
        EXPECT_EQ(t, (d - black) / (white - black)) << "pixel " << i << ", " << j;
        EXPECT_EQ(t == 0.0, d == least) << "pixel " << i << ", " << j;
        EXPECT_EQ(t == 1.0, d == greatest) << "pixel " << i << ", " << j;
    });
}

// Without a Depth image "auto range" measures the depth buffer when the binding offers one.
TEST(Zonaris_Auto_Range, depth_buffer_fall_back)
{
    In_Process_Zonaris z;
    auto buffer = std::make_shared<Layer<float>>();
    std::vector<float> values = {2.0f, 3.0f, 4.0f, 6.0f};
    buffer->data = values.data();
    buffer->stride = 2 * sizeof(float);
    buffer->set_dim(2, 2);
    Plugin_Context context = z.plugin_context();
    std::string asked;
    context.get_float_layer = [&](std::string name) {
        asked = name;
        return buffer;
    };
    Host_Context host = z.plugin->host_context;
    run_auto_range(host, context, z.plugin->parameter_set, Layer<Pixel_Rgba_U8>{});
    EXPECT_EQ(asked, "Source");
    EXPECT_EQ(z.value("black_point"), 2.0);
    EXPECT_EQ(z.value("white_point"), 6.0);
    EXPECT_EQ(z.factory.display_ranges.at("white_point"), (std::vector<double>{2.0, 6.0}));
}

// Pressed on a host that runs it at once: the Depth clip of the action is measured, or without one
// nothing changes.
TEST(Zonaris_Auto_Range, button_runs_at_once)
{
    In_Process_Zonaris z;
    change(z, "auto_range");
    EXPECT_EQ(z.value("black_point"), 0.0);
    EXPECT_EQ(z.value("white_point"), 1.0);
    const auto image = visiting({0.3f, 0.7f, 0.5f});
    z.clips["Depth"] = description_of(image->layer());
    change(z, "auto_range");
    EXPECT_EQ(z.value("black_point"), 0.3f);
    EXPECT_EQ(z.value("white_point"), 0.7f);
}

// --- deferred actions ---------------------------------------------------------------------------------

// The pending step alone: carried out when the request or the previous render's end lies less than
// 0.5 s of processor time back, dropped otherwise, cleared in every case; hosts that do not defer
// leave it alone.
TEST(Zonaris_Deferred, pending_step_windows)
{
    struct Window {
        double since_request, since_render;
        bool runs;
    };
    const Window windows[] = {
        {0.2, 5.0, true}, {5.0, 0.2, true}, {0.49, 0.51, true}, {0.5, 0.5, false}, {2.0, 2.0, false}};
    Depth_Image depth(4, 4, {}, 0.5f);
    for (Plugin_Host host : {Plugin_Host::fusion, Plugin_Host::resolve}) {
        for (const Window& w : windows) {
            Fake_Processor_Clock clock(10000000);
            In_Process_Zonaris z(host);
            z.set("focal_point", {1, 1});
            Host_Context host_context = z.plugin->host_context;
            Plugin_Context context = z.plugin_context();
            std::atomic<std::int32_t> pending{zonaris_action_pick};
            const std::clock_t now = clock.now();
            run_pending_action(host_context, context, z.plugin->parameter_set, depth.image.layer(), pending,
                               now - std::clock_t(w.since_request * 1e6),
                               now - std::clock_t(w.since_render * 1e6));
            EXPECT_EQ(z.value("focal_distance"), w.runs ? 127.5 : 255.0)
                << int(host) << " " << w.since_request << " " << w.since_render;
            EXPECT_EQ(pending.load(), 0);
        }
    }
    for (Plugin_Host host : {Plugin_Host::nuke, Plugin_Host::other}) {
        In_Process_Zonaris z(host);
        Host_Context host_context = z.plugin->host_context;
        Plugin_Context context = z.plugin_context();
        std::atomic<std::int32_t> pending{zonaris_action_auto_range};
        run_pending_action(host_context, context, z.plugin->parameter_set, depth.image.layer(), pending,
                           processor_clock(), processor_clock());
        EXPECT_EQ(pending.load(), zonaris_action_auto_range);
        EXPECT_EQ(z.value("white_point"), 1.0);
    }
}

// End to end on a deferring host: the change only records the request (no gate for the pick); the
// next render carries it out before it reads the parameters, with its own Depth image; a render that
// comes too late drops it.
TEST(Zonaris_Deferred, actions_wait_for_the_next_render)
{
    for (Plugin_Host host : {Plugin_Host::fusion, Plugin_Host::resolve}) {
        Fake_Processor_Clock clock;
        In_Process_Zonaris z(host);
        Test_Render_Context rc(2);
        Test_Image<Pixel_Rgba_F32> output(4, 4);
        const auto image = visiting({0.25f, 0.75f, 0.5f, 0.5f});
        std::map<std::string, Layer_Description> layers{{"Depth", description_of(image->layer())}};
        auto render = [&] {
            z.plugin->render(z.plugin_context(), rc, description_of(output.layer()),
                             description_of(output.layer()), layers, pixel_format_rgba(4));
        };
        z.set("show", {2});
        z.set("focal_point", {1, 0});

        change(z, "radius");
        change(z, "focal_point"); // no gate in deferred mode
        EXPECT_EQ(z.plugin->pending_action.load(), zonaris_action_pick);
        EXPECT_EQ(z.value("focal_distance"), 255.0);
        clock.advance_seconds(0.2);
        render();
        EXPECT_EQ(z.value("focal_distance"), 255.0 * 0.75);
        EXPECT_EQ(z.plugin->pending_action.load(), 0);
        // The depth view of that render already used the picked value's settings: nothing else to see.

        change(z, "auto_range");
        EXPECT_EQ(z.plugin->pending_action.load(), zonaris_action_auto_range);
        EXPECT_EQ(z.value("white_point"), 1.0);
        clock.advance_seconds(2.0);
        render(); // both the request and the previous render lie 2 s back: dropped
        EXPECT_EQ(z.plugin->pending_action.load(), 0);
        EXPECT_EQ(z.value("white_point"), 1.0);

        change(z, "auto_range");
        clock.advance_seconds(0.1);
        render();
        EXPECT_EQ(z.value("black_point"), 0.25f);
        EXPECT_EQ(z.value("white_point"), 0.75f);
    }
}

// Hosts that do not defer carry the actions out at once and record nothing.
TEST(Zonaris_Deferred, other_hosts_run_at_once)
{
    Fake_Processor_Clock clock;
    for (Plugin_Host host : {Plugin_Host::nuke, Plugin_Host::other}) {
        In_Process_Zonaris z(host);
        open_pick_gate(z, clock);
        Depth_Image depth(2, 2, {}, 0.5f);
        z.clips["Depth"] = depth.description();
        z.set("focal_point", {1, 1});
        change(z, "focal_point");
        EXPECT_EQ(z.value("focal_distance"), 127.5);
        change(z, "auto_range");
        EXPECT_EQ(z.value("white_point"), 0.5);
        EXPECT_EQ(z.plugin->pending_action.load(), 0);
    }
}

} // namespace
} // namespace kv::test
