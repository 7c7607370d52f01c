// The host's timing of the work a render does between two abort polls, in each thread's processor
// time: which stretches count (within a render, on the calling thread from the start and to the end,
// on another thread to the end of the last render), which do not (work between renders, the host's own
// filling of image memory), and where the longest lay. Durations are processor time that this thread
// spends on purpose, which a busy machine does not shorten or stretch.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "host.h"
#include "ofx_api.h"
#include "suites.h"
#include "thread_cpu_clock.h"

namespace kv::host {
namespace {

double thread_seconds()
{
    return Thread_Cpu_Clock::of_this_thread()->seconds().value();
}

// Uses up `seconds` of this thread's processor time.
void spend(double seconds)
{
    const double until = thread_seconds() + seconds;
    volatile double sink = 0;
    while (thread_seconds() < until)
        for (int k = 0; k < 1000; ++k)
            sink = sink + 1.0;
}

// Blocks, spending no processor time, until `step` reaches `value`.
void wait_for(const std::atomic<int>& step, int value)
{
    for (int now = step.load(); now < value; now = step.load())
        step.wait(now);
}

void go_to(std::atomic<int>& step, int value)
{
    step = value;
    step.notify_all();
}

const std::string on_caller = " on the thread that called it";

TEST(Host_Unpolled_Stretch, the_longest_stretch_of_the_calling_thread_and_where_it_lay)
{
    struct Row {
        double before, between, after; // processor seconds before the first poll, between two, after
        std::string where;
    };
    const Row rows[] = {
        {0.06, 0.01, 0.01, "from the start of the render to a poll" + on_caller},
        {0.01, 0.06, 0.01, "from a poll to a poll" + on_caller},
        {0.01, 0.01, 0.06, "from a poll to the end of the render" + on_caller},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.where);
        Host host;
        Effect effect(host, Effect_Kind::instance);
        const auto e = handle_of<OfxImageEffectHandle>(&effect);
        spend(0.1); // before the render: the host's own work, not timed
        host.action_started(&effect, kOfxImageEffectActionRender);
        spend(row.before);
        EXPECT_EQ(image_effect_suite()->abort(e), 0);
        spend(row.between);
        EXPECT_EQ(image_effect_suite()->abort(e), 0);
        spend(row.after);
        host.action_ended(&effect, kOfxImageEffectActionRender);
        spend(0.1); // after it
        const Unpolled_Stretch longest = host.longest_unpolled_stretch();
        EXPECT_EQ(longest.where, row.where);
        EXPECT_GE(longest.seconds, 0.06);
        EXPECT_LT(longest.seconds, 0.07); // no two stretches taken as one, nothing outside the render
        host.forget_unpolled_stretches();
        EXPECT_EQ(host.longest_unpolled_stretch().seconds, 0.0);
    }

    // A render that never polls is one stretch; other actions are not timed.
    Host host;
    Effect effect(host, Effect_Kind::instance);
    host.action_started(&effect, kOfxActionInstanceChanged);
    spend(0.05);
    host.action_ended(&effect, kOfxActionInstanceChanged);
    EXPECT_EQ(host.longest_unpolled_stretch().where, "");
    host.action_started(&effect, kOfxImageEffectActionRender);
    spend(0.03);
    host.action_ended(&effect, kOfxImageEffectActionRender);
    EXPECT_EQ(host.longest_unpolled_stretch().where,
              "from the start of the render to the end of the render" + on_caller);
    EXPECT_GE(host.longest_unpolled_stretch().seconds, 0.03);
    EXPECT_LT(host.longest_unpolled_stretch().seconds, 0.05);
}

// A plug-in's pool thread: timed from poll to poll and from its last poll to the end of the render, then
// again from the start of the next render, never while it waits (or works) between renders.
TEST(Host_Unpolled_Stretch, another_thread_is_timed_until_the_render_ends_and_from_the_next_start)
{
    Host host;
    Effect effect(host, Effect_Kind::instance);
    const auto e = handle_of<OfxImageEffectHandle>(&effect);
    std::atomic<int> step{0};
    std::thread pool([&] {
        wait_for(step, 1);
        image_effect_suite()->abort(e); // its first poll in this host ends no stretch
        spend(0.02);
        image_effect_suite()->abort(e);
        spend(0.04); // to the end of the render
        go_to(step, 2);
        wait_for(step, 3);
        spend(0.1); // between renders
        image_effect_suite()->abort(e);
        go_to(step, 4);
        wait_for(step, 5);
        spend(0.03); // from the start of the second render
        image_effect_suite()->abort(e);
        go_to(step, 6);
    });
    host.action_started(&effect, kOfxImageEffectActionRender);
    go_to(step, 1);
    wait_for(step, 2);
    host.action_ended(&effect, kOfxImageEffectActionRender);
    Unpolled_Stretch longest = host.longest_unpolled_stretch();
    EXPECT_EQ(longest.where, "from a poll to the end of the render on another thread");
    EXPECT_GE(longest.seconds, 0.04);
    EXPECT_LT(longest.seconds, 0.06);

    host.forget_unpolled_stretches();
    go_to(step, 3);
    wait_for(step, 4);
    host.action_started(&effect, kOfxImageEffectActionRender);
    go_to(step, 5);
    wait_for(step, 6);
    pool.join();
    host.action_ended(&effect, kOfxImageEffectActionRender);
    longest = host.longest_unpolled_stretch();
    EXPECT_EQ(longest.where, "from the start of the render to a poll on another thread");
    EXPECT_GE(longest.seconds, 0.03);
    EXPECT_LT(longest.seconds, 0.1);
}

// Filling image memory with the test byte (a stand-in for memory handed out as it is) and giving it
// back are the host's work: the plug-in cannot poll inside those calls.
TEST(Host_Unpolled_Stretch, the_hosts_own_work_on_image_memory_is_not_timed)
{
    Host_Options options;
    options.fill_byte = 0x5A;
    Host host(options);
    Effect effect(host, Effect_Kind::instance);
    const auto e = handle_of<OfxImageEffectHandle>(&effect);
    host.action_started(&effect, kOfxImageEffectActionRender);
    const double start = thread_seconds();
    OfxImageMemoryHandle memory = nullptr;
    ASSERT_EQ(image_effect_suite()->imageMemoryAlloc(e, 32 << 20, &memory), kOfxStatOK);
    ASSERT_EQ(image_effect_suite()->imageMemoryFree(memory), kOfxStatOK);
    const double host_work = thread_seconds() - start;
    image_effect_suite()->abort(e);
    host.action_ended(&effect, kOfxImageEffectActionRender);
    EXPECT_LT(host.longest_unpolled_stretch().seconds, host_work / 2)
        << "taking and giving back 32 MiB took " << host_work << " s of processor time";
}

} // namespace
} // namespace kv::host
