// A deferred pick or "auto range" pressed while a long render runs, on hosts that defer them to the
// next render (Fusion, DaVinci Resolve), with a processor clock the test sets. The request is older
// than the deferral window by the time that render ends, but the next render follows the end of the
// long one at once, so it must still carry the request out: a render's end counts as fresh activity.

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>

#include "fake_clock.h"
#include "in_process.h"
#include "support/test_layer.h"
#include "support/test_render_context.h"

namespace kv::test {
namespace {

struct Action {
    const char* button;      // the parameter pressed during the render
    const char* changed;     // the parameter the action sets
    double before, expected; // its value before, and after with a Depth image of constant 0.6
};

TEST(Zonaris_Deferred_During_Render, RequestDuringALongRenderRunsInTheNext)
{
    const float depth_value = 0.6f;
    const Action actions[] = {{"focal_point", "focal_distance", 255.0, 255.0 * double(depth_value)},
                              {"auto_range", "white_point", 1.0, double(depth_value)}};
    for (Plugin_Host host : {Plugin_Host::fusion, Plugin_Host::resolve}) {
        for (const Action& action : actions) {
            Fake_Processor_Clock clock;
            In_Process_Zonaris z(host);
            Test_Render_Context rc(2);
            Test_Render_Context change_rc(1);
            Test_Image<Pixel_Rgba_F32> source(6, 4), output(6, 4), depth(6, 4);
            Pixel_Rgba_F32 grey{};
            grey.r() = grey.g() = grey.b() = depth_value;
            grey.a() = 1.0f;
            fill(source.layer(), grey);
            fill(depth.layer(), grey);
            std::map<std::string, Layer_Description> layers{{"Depth", description_of(depth.layer())}};
            z.set("show", {2}); // the depth view: a short render whose time the clock stands for
            z.set("focal_point", {2, 2});
            auto render = [&](Render_Context context) {
                z.plugin->render(z.plugin_context(), context, description_of(source.layer()),
                                 description_of(output.layer()), layers, pixel_format_rgba(4));
            };
            clock.advance_seconds(10.0);

            // The button is pressed as the render starts; the render then takes 2 s of processor time.
            std::once_flag pressed;
            Render_Context long_render = rc.context();
            const auto check_abort = long_render.check_abort;
            long_render.check_abort = [&, check_abort] {
                std::call_once(pressed, [&] {
                    z.plugin->parameter_changed(z.plugin_context(), change_rc, action.button);
                    clock.advance_seconds(2.0);
                });
                check_abort();
            };
            render(long_render);
            EXPECT_EQ(z.value(action.changed), action.before) << action.button << ": deferred";

            clock.advance_seconds(0.1);
            render(rc.context());
            EXPECT_NEAR(z.value(action.changed), action.expected, 1e-4)
                << action.button << " on host " << int(host);
        }
    }
}

} // namespace
} // namespace kv::test
