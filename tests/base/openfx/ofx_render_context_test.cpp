/*
 * Tests the render context the OpenFX binding provides. It uses the CPU pipeline, takes memory
 * lazily from the host, and checks aborts by asking the host. It keeps thread counts between one
 * and a multiple of the hardware, and sizes the library pool once per process. It places scratch
 * layers in host image memory and names timing scopes only while the log is active. A global
 * environment creates the pool before any test, so every later thread count is measured against
 * pool_cpus.
 */
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/host_recognition.h"
#include "base/openfx/ofx_memory.h"
#include "base/openfx/ofx_render_context.h"
#include "base/system_dependencies.h"
#include "fake_ofx_suites.h"
#include "ofxs_suites.h"
#include "support/test_layer.h"
#include "util/allocated_layer.h"
#include "util/assert.h"
#include "util/kernel/kernel_copy_cpu.h"
#include "util/log.h"

namespace kv {
namespace {

using test::Fake_Effect;
using test::Fake_Ofx_Suites;

// The library's thread pool is made once per process, sized by the host's answer at that moment.
// Making it before any test runs, with a known answer, keeps the tests independent of their order.
constexpr unsigned int pool_cpus = 3;

// Runs once before any test, so the pool exists before the tests change the host's CPU answer.
class Library_Pool_Made_First : public ::testing::Environment {
public:
    void SetUp() override
    {
        // This host lives only through SetUp, and the pool keeps the size it read while the host
        // was alive.
        Fake_Ofx_Suites host;
        host.cpus = pool_cpus;
        library_thread_pool();
    }
};

// Registering at static initialisation is what makes the environment run before the tests. Google
// Test takes ownership of the object.
const ::testing::Environment* const library_pool_made_first =
    ::testing::AddGlobalTestEnvironment(new Library_Pool_Made_First);

TEST(Ofx_Render_Context, ServicesBoundToTheInstance)
{
    Fake_Ofx_Suites host;
    Fake_Effect effect(host);
    Timing_Table table;
    const Render_Context rc = make_render_context_ofx(&effect, &table);
    EXPECT_EQ(rc.render_pipeline(), KV_Render_Pipeline_Cpu);
    // No scope section is given for a name, and a timing mark has no visible effect.
    EXPECT_EQ(rc.scope_section("x"), nullptr);
    rc.timing_mark("nothing happens");

    auto scratch = rc.create_memory_2d(48, 3);
    auto bytes = rc.create_memory(10);
    // Creating either buffer requests nothing from the host.
    EXPECT_EQ(host.allocations(), 0);
    // A 48-byte row is padded to 128, so the first touch requests 128 × 3 = 384 bytes.
    EXPECT_EQ(scratch->device_pitch(), 128);
    // CPU and device data are the same pointer, and reading them is the first touch, which makes
    // one request.
    EXPECT_EQ(scratch->cpu_data(), scratch->device_data());
    EXPECT_EQ(host.allocations(), 1);
    EXPECT_EQ(host.block(0).bytes, 384u);
    bytes->upload(); // both halves are one buffer
    EXPECT_EQ(host.allocations(), 2);

    auto mapped = rc.map_memory_2d(std::make_shared<Memory_2d_Cpu_OFX_Lazy>(1, 1, &effect));
    // A mapped CPU buffer keeps one pitch for both sides.
    EXPECT_EQ(mapped->cpu_pitch(), mapped->device_pitch());

    // The first query gets a zero answer and returns. Once the host answers 1 the context throws
    // Exception_Abort. Each call asks the host once, two in all.
    rc.check_abort();
    host.abort_answer = 1;
    EXPECT_THROW(rc.check_abort(), Exception_Abort);
    EXPECT_EQ(host.abort_queries(), 2);
}

TEST(Ofx_Render_Context, ThreadCountsAreKeptWithinSaneBounds)
{
    struct Case {
        std::int64_t reported, hardware, expected;
    };
    // Traced cases: a report of 0 or -3 is raised to 1. A report of 1000 on 4 hardware threads is
    // capped at 16. With a hardware count of 0, 10 is capped at 4. A report of 8 on 16 passes
    // through.
    for (const Case c : {Case{8, 16, 8}, Case{0, 16, 1}, Case{-3, 4, 1}, Case{1000, 4, 16}, Case{10, 0, 4}}) {
        EXPECT_EQ(clamp_thread_count(c.reported, c.hardware), c.expected) << c.reported << " " << c.hardware;
    }

    Fake_Ofx_Suites host;
    // The cap below is computed from this hardware count.
    const std::int64_t hardware = cpu_count(-1);
    host.cpus = 2;
    EXPECT_EQ(host_thread_count(), 2);
    host.cpus = 0; // a host that claims no CPU still renders
    EXPECT_EQ(host_thread_count(), 1);
    host.cpus = 1u << 30;
    EXPECT_EQ(host_thread_count(), max_threads_per_hardware_thread * hardware);
    host.cpus = 2;
    // A failing CPU query gives 1, whatever count the host holds.
    host.cpu_status = kOfxStatFailed;
    EXPECT_EQ(host_thread_count(), 1);
    host.cpu_status = kOfxStatOK;

    auto& suites = OFX::Private::suites();
    const auto* multi_thread = suites.multiThread;
    // Without a multithread suite the count is 1. The suite pointer is put back so later tests
    // still have it.
    suites.multiThread = nullptr;
    EXPECT_EQ(host_thread_count(), 1);
    suites.multiThread = multi_thread;

    set_host_name_source([] { return std::optional<std::string>("DaVinciResolve"); });
    // Under a Resolve host name the count is the hardware count, not the host's answer of 2.
    EXPECT_EQ(host_thread_count(), hardware);
    set_host_name_source({});
}

// Scratch layers of the binding lie in host image memory: rows padded to 128 bytes, taken at the
// first view, given back with the last owner; a negative size is refused by that memory.
TEST(Ofx_Render_Context, AllocatedLayersLieInHostImageMemory)
{
    Fake_Ofx_Suites host;
    Fake_Effect effect(host);
    Timing_Table table;
    const Render_Context rc = make_render_context_ofx(&effect, &table);
    {
        // Each 3-wide RGBA F32 row is 48 bytes, padded to a stride of 128, so the first view
        // requests 2 × 128 bytes.
        auto layer = allocate_layer<Pixel_Rgba_F32>(rc, 3, 2, true, 5, 6, 2.0f, 0.5f, 0.25f);
        // Never viewed, so it never takes host memory.
        auto untouched = allocate_layer<Pixel_Gray_F32>(rc, 64, 64, true, 0, 0, 1.0f, 1.0f, 1.0f);
        EXPECT_EQ(host.allocations(), 0);
        const auto view = layer->layer();
        EXPECT_EQ(view.stride, 128);
        EXPECT_EQ(view.width(), 3);
        EXPECT_EQ(view.height(), 2);
        ASSERT_EQ(host.allocations(), 1);
        EXPECT_EQ(host.block(0).bytes, 2u * 128u);
        EXPECT_EQ(static_cast<void*>(view.data), static_cast<void*>(host.block(0).data.get()));
        // 40 RGBA U8 pixels make 160 bytes per row, padded to 256.
        auto big = allocate_layer<Pixel_Rgba_U8>(rc, 40, 3, false, 0, 0, 1.0f, 1.0f, 1.0f);
        EXPECT_EQ(big->layer().stride, 256);
        // Only the two viewed layers hold blocks, and both are freed when the scope ends.
        EXPECT_EQ(host.live_blocks(), 2);
    }
    EXPECT_EQ(host.live_blocks(), 0);
    try {
        // A negative width fails the memory's assertion at construction.
        Allocated_Layer<Pixel_Rgba_U16> layer(rc, -1, 2, false, 0, 0, 1.0f, 1.0f, 1.0f);
        FAIL() << "accepted a negative width";
    } catch (const Exception_Assert& e) {
        EXPECT_EQ(e.condition(), "width >= 0 && height >= 0");
    }
}

// Counts each iteration index it is called for and flags any thread id or thread count that
// disagrees with thread_count(0) of the context it was given.
void record_worker(const Iteration& iteration, Render_Context render_context, std::atomic<int>* hits,
                   std::atomic<int>* bad_ids)
{
    hits[iteration.index].fetch_add(1);
    if (iteration.thread_id >= render_context.thread_count(0) ||
        iteration.thread_count != render_context.thread_count(0)) {
        bad_ids->fetch_add(1);
    }
}

TEST(Ofx_Render_Context, PoolIsSizedOnceAndThreadCountAnswersItsSize)
{
    Fake_Ofx_Suites host;
    Fake_Effect effect(host);
    Timing_Table table;
    host.cpus = 5;
    const Render_Context first = make_render_context_ofx(&effect, &table);
    // The pool was made with 3 threads by the environment, so the host's 5 has no effect.
    EXPECT_EQ(library_thread_pool().thread_count(), pool_cpus);
    EXPECT_EQ(first.thread_count(0), pool_cpus);

    // The host's answer drops afterwards (or its query starts failing): scratch sized by
    // thread_count(0) must still cover every worker the pool runs jobs on.
    host.cpus = 1;
    host.cpu_status = kOfxStatFailed;
    const Render_Context later = make_render_context_ofx(&effect, &table);
    EXPECT_EQ(later.thread_count(0), pool_cpus);
    // Zero or negative requests answer the pool size. A smaller request is kept, and a larger one
    // is capped at the pool size.
    EXPECT_EQ(later.thread_count(-5), pool_cpus);
    EXPECT_EQ(later.thread_count(2), 2);
    EXPECT_EQ(later.thread_count(7), pool_cpus);

    std::vector<std::atomic<int>> hits(500);
    std::atomic<int> bad_ids{0};
    // Each of the 500 indices must run exactly once, on ids inside the pool.
    launch_cpu_kernel(500, &record_worker, later, hits.data(), &bad_ids);
    for (const auto& h : hits) {
        ASSERT_EQ(h.load(), 1);
    }
    EXPECT_EQ(bad_ids.load(), 0);
}

TEST(Ofx_Render_Context, ScopesAreNamedOnlyWhileTheLogIsActive)
{
    Fake_Ofx_Suites host;
    Fake_Effect effect(host);
    Timing_Table table;
    const Render_Context rc = make_render_context_ofx(&effect, &table);

    // Both 8 by 6 images are stored bottom-up.
    test::Test_Image<Pixel_Rgba_U8> in(8, 6, {.bottom_up = true});
    test::Test_Image<Pixel_Rgba_U8> out(8, 6, {.bottom_up = true});
    test::fill_random(in.layer(), 3);
    Kernel_Copy<Layer<Pixel_Rgba_U8>, Layer<Pixel_Rgba_U8>, Cpu_Pixel> copy;
    copy.in.image.in = in.layer();
    copy.in.image.out = out.layer();
    copy.in.scale = 1.0f;
    copy.in.outside_pixel = {};

    // The first run is made with the log inactive and the second with it active.
    process_log().set_active(false);
    copy.run(rc);
    process_log().set_active(true);
    copy.run(rc);
    process_log().set_active(false);

    EXPECT_TRUE(test::same_pixels(out.layer(), in.layer()));
    // One abort query before the kernel, one per row, one after the launch, for each run.
    EXPECT_EQ(host.abort_queries(), 2 * (1 + 6 + 1));

    const auto& scopes = table.root()->children;
    ASSERT_EQ(scopes.size(), 2u);
    // With the log inactive the scope is "(Void)" with dedicated time 0. With it active the scope
    // is named after the kernel, with dedicated -1. Both record the copy's workload.
    EXPECT_EQ(scopes[0]->name, "(Void)");
    EXPECT_EQ(scopes[0]->dedicated, 0.0);
    EXPECT_EQ(scopes[0]->workload, copy.workload());
    EXPECT_EQ(scopes[1]->name, "Copy (Cpu)");
    EXPECT_EQ(scopes[1]->dedicated, -1.0);
    EXPECT_EQ(scopes[1]->workload, copy.workload());
}

} // namespace
} // namespace kv
