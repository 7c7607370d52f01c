// Two instances rendering at the same time from two host threads. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "effect_host.h"
#include "ofx_api.h"

namespace kv::test {
namespace {

using host::Image_Buffer;
using host::Pixel_Depth;

TEST(RenderConcurrency, TwoInstancesOnTwoThreads)
{
    Loaded_Effect l;
    // Both instances come from one described effect, so they share its loaded code while rendering
    // at once.
    ASSERT_TRUE(l.describe(kOfxImageEffectContextFilter));
    struct Job {
        std::unique_ptr<host::Instance> instance;
        std::shared_ptr<Image_Buffer> source;
        Pixel_Depth depth;
        int failures = 0;
    };
    // The jobs differ in depth and bounds, the second starting at a negative x, so each render
    // checks its own source.
    std::vector<Job> jobs(2);
    jobs[0].depth = Pixel_Depth::f32;
    jobs[0].source = pattern(Pixel_Depth::f32, {0, 0, 64, 48}, 4);
    jobs[1].depth = Pixel_Depth::u8;
    jobs[1].source = pattern(Pixel_Depth::u8, {-7, 3, 90, 40});
    for (Job& job : jobs) {
        OfxStatus status = kOfxStatFailed;
        job.instance = l.create(kOfxImageEffectContextFilter, status);
        ASSERT_EQ(status, kOfxStatOK);
        job.instance->connect("Source", job.source);
    }

    std::atomic<int> ready{0};
    auto run = [&](Job& job) {
        // Each thread counts itself in and spins until both have started, so their eight renders
        // overlap instead of one finishing first.
        ++ready;
        while (ready.load() < 2)
            std::this_thread::yield();
        for (int i = 0; i < 8; ++i) {
            host::Render_Request request;
            request.depth = job.depth;
            request.time = i;
            std::shared_ptr<Image_Buffer> output;
            // Failures are tallied rather than asserted inside the thread; each thread writes only
            // its own Job, so the counts need no locking.
            if (job.instance->render(request, output) != kOfxStatOK || !output ||
                !same_pixels(*job.source, *output))
                ++job.failures;
        }
    };
    std::thread a(run, std::ref(jobs[0]));
    std::thread b(run, std::ref(jobs[1]));
    a.join();
    b.join();
    EXPECT_EQ(jobs[0].failures, 0);
    EXPECT_EQ(jobs[1].failures, 0);
    // Checked only after both joins: the host must report no violations and no images still handed
    // out.
    EXPECT_TRUE(l.host.violations().empty());
    EXPECT_EQ(l.host.live_images(), 0u);
}

} // namespace
} // namespace kv::test
