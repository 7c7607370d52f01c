// Two Zonaris instances rendering at the same time from two host threads, each checked against a
// render it made alone. Also run under ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "ofx_api.h"
#include "zonaris_host.h"

namespace kv::test {
namespace {

using host::Image_Buffer;
using host::Pixel_Depth;

// True only when both buffers hold the same number of bytes and every byte matches; the size test
// comes first, so memcmp never reads past the shorter buffer.
bool same_bytes(const Image_Buffer& a, const Image_Buffer& b)
{
    return a.storage.size() == b.storage.size() &&
           std::memcmp(a.storage.data(), b.storage.data(), a.storage.size()) == 0;
}

TEST(Zonaris_Render_Concurrency, two_instances_on_two_threads)
{
    Zonaris_Host z;
    ASSERT_TRUE(z.describe(kOfxImageEffectContextFilter));
    // Each thread works on its own Job, so the failure counts are never shared between threads.
    struct Job {
        std::unique_ptr<host::Instance> instance;
        Pixel_Depth depth;
        std::shared_ptr<Image_Buffer> alone;
        int failures = 0;
    };
    std::vector<Job> jobs(2);
    jobs[0].depth = Pixel_Depth::f32;
    jobs[1].depth = Pixel_Depth::u8;
    // The second frame starts at a negative x and is smaller, so the two instances differ in
    // geometry as well as in depth and view.
    const OfxRectI bounds[2] = {{0, 0, 96, 64}, {-7, 3, 90, 40}};
    for (int k = 0; k < 2; ++k) {
        Job& job = jobs[k];
        OfxStatus status = kOfxStatFailed;
        job.instance = z.plugin->create_instance(kOfxImageEffectContextFilter, status);
        ASSERT_EQ(status, kOfxStatOK);
        // Colour cycles through seventeen levels, e.g. x = 1, y = 0, c = 0 gives 7 / 16; alpha is
        // always 1.
        job.instance->connect("Source", make_image(Pixel_Depth::f32, bounds[k], [](int x, int y, int c) {
                                  return c == 3 ? 1.0f
                                                : static_cast<float>((x * 7 + y * 3 + c * 5) % 17) / 16.0f;
                              }));
        job.instance->connect("Depth", make_image(Pixel_Depth::f32, bounds[k], [](int x, int y, int c) {
                                  return c == 3 ? 1.0f : static_cast<float>((x + 2 * y) % 40) / 39.0f;
                              }));
        // The depth view in one, the sharp zone in the other.
        set_value(*job.instance, "show", {k == 0 ? 2.0 : 6.0});
        set_value(*job.instance, "radius", {30});
        set_value(*job.instance, "focal_distance", {120});
        host::Render_Request request;
        request.depth = job.depth;
        // This lone render is the reference that every concurrent render must match byte for byte.
        ASSERT_EQ(job.instance->render(request, job.alone), kOfxStatOK);
    }

    // Counts the threads that have started; each thread spins until both have arrived, so their
    // renders overlap.
    std::atomic<int> ready{0};
    auto run = [&](Job& job) {
        ++ready;
        while (ready.load() < 2)
            std::this_thread::yield();
        for (int i = 0; i < 8; ++i) {
            host::Render_Request request;
            request.depth = job.depth;
            std::shared_ptr<Image_Buffer> output;
            // A render counts as a failure on a non-OK status, a null output or any byte
            // difference.
            if (job.instance->render(request, output) != kOfxStatOK || !output ||
                !same_bytes(*job.alone, *output))
                ++job.failures;
        }
    };
    std::thread a(run, std::ref(jobs[0]));
    std::thread b(run, std::ref(jobs[1]));
    a.join();
    b.join();
    EXPECT_EQ(jobs[0].failures, 0);
    EXPECT_EQ(jobs[1].failures, 0);
    // Checked after both joins, when neither instance is rendering any more.
    EXPECT_TRUE(z.host.violations().empty());
    EXPECT_EQ(z.host.live_images(), 0u);
}

} // namespace
} // namespace kv::test
