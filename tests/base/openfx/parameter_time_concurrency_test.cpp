// A render reads its parameters at its own time while another host thread serves parameter changes of
// the same instance at another time. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "effect_host.h"
#include "ofx_api.h"

namespace kv::test {
namespace {

using host::Image_Buffer;
using host::Pixel_Depth;
using host::Property_Set;

// A user edit of `name` at `time`, sent as an interface thread sends it: the change bracket and the
// change, with no images prepared for it (the render on the other thread owns the clip state).
void send_user_edit(host::Instance& instance, const std::string& name, double time)
{
    host::Plugin& plugin = instance.plugin();
    Property_Set bracket;
    bracket.define_string(kOfxPropChangeReason, {kOfxChangeUserEdited});
    plugin.call(kOfxActionBeginInstanceChanged, &instance.effect(), &bracket, nullptr);
    Property_Set in;
    in.define_string(kOfxPropType, {kOfxTypeParameter});
    in.define_string(kOfxPropName, {name});
    in.define_string(kOfxPropChangeReason, {kOfxChangeUserEdited});
    in.define_double(kOfxPropTime, {time});
    in.define_double(kOfxImageEffectPropRenderScale, {1.0, 1.0});
    plugin.call(kOfxActionInstanceChanged, &instance.effect(), &in, nullptr);
    plugin.call(kOfxActionEndInstanceChanged, &instance.effect(), &bracket, nullptr);
}

TEST(ParameterTimeConcurrency, RenderReadsItsOwnTimeWhileChangesArriveAtAnother)
{
    Loaded_Effect l;
    ASSERT_TRUE(l.describe(kOfxImageEffectContextFilter));
    std::unique_ptr<host::Instance> instance = l.instance();
    ASSERT_TRUE(instance);
    const std::shared_ptr<Image_Buffer> source = pattern(Pixel_Depth::f32, {0, 0, 16, 8});
    instance->connect("Source", source);
    // Animated: the values at time 10 differ from those at time 0 in a double and an int kind.
    instance->param("amount").keys = {{0.0, {0.25}}, {10.0, {0.75}}};
    instance->param("angle").keys = {{0.0, {45.0}}, {10.0, {90.0}}};
    instance->param("mode").keys = {{0.0, {1.0}}, {10.0, {2.0}}};
    instance->param("flag").keys = {{0.0, {1.0}}, {10.0, {0.0}}};
    const std::string at_ten = "0.75 margin=0 angle=90 flag=0 mode=2 ";

    host::Render_Request request;
    request.time = 10.0;
    request.window = OfxRectI{0, 0, 16, 8};
    constexpr int renders = 300;
    Log_Reader log;
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    int failed_renders = 0;
    std::thread renderer([&] {
        while (!started.load())
            std::this_thread::yield();
        for (int i = 0; i < renders; ++i) {
            std::shared_ptr<Image_Buffer> output;
            if (instance->render(request, output) != kOfxStatOK || !output || !same_pixels(*source, *output))
                ++failed_renders;
        }
        done.store(true);
    });
    std::thread interface([&] {
        started.store(true);
        while (!done.load())
            send_user_edit(*instance, "amount", 0.0);
    });
    renderer.join();
    interface.join();

    EXPECT_EQ(failed_renders, 0);
    const std::vector<std::string> seen = log.reports("render amount=");
    ASSERT_EQ(seen.size(), static_cast<size_t>(renders));
    for (const std::string& line : seen)
        ASSERT_EQ(line.rfind(at_ten, 0), 0u) << line;
    // The changes, for their part, read their values at time 0.
    const std::vector<std::string> changes = log.reports("update_parameter_states flag=");
    ASSERT_FALSE(changes.empty());
    for (const std::string& line : changes)
        ASSERT_EQ(line, "1");
    EXPECT_TRUE(l.host.violations().empty());
    EXPECT_EQ(l.host.live_images(), 0u);
}

} // namespace
} // namespace kv::test
