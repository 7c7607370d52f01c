/*
 * Tests how Kernel_Implementation::run wraps a kernel's execute in a timing scope, and how
 * launch_cpu_kernel spreads a range of indices over worker threads. Probe_Kernel counts the calls
 * run makes to name and execute, and can run a chained kernel or throw. Each test reads both these
 * counters and the scope tree that the Test_Render_Context's timing table holds afterwards. The
 * tests expect an abort to be seen before anything is asked of the kernel, and a throwing execute
 * to still close its scope. They also expect a launch to check for abort once for the whole range.
 */
#include <atomic>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_render_context.h"
#include "util/assert.h"
#include "util/kernel.h"
#include "util/pixel/pixel.h"

namespace kv {
namespace {

// A kernel that records what run() asked of it and optionally runs another kernel or throws.
class Probe_Kernel : public Kernel_Implementation<Cpu_Pixel> {
public:
    std::string label = "probe";
    std::int64_t bytes = 1234;
    bool fail = false;
    // When set, execute runs this kernel with the same context, so the chained kernel's scope
    // opens inside this one's.
    Kernel* inner = nullptr;
    // Mutable because name() is const; the count lets a test show that run never asked for the
    // name.
    mutable int names = 0;
    int executions = 0;

    std::string name() const override
    {
        ++names;
        return label;
    }
    std::int64_t workload() const override { return bytes; }
    void execute(Render_Context render_context) override
    {
        ++executions;
        if (inner != nullptr) {
            // The chained run comes before the possible throw, so a chain of probes nests one
            // scope per level.
            inner->run(render_context);
        }
        if (fail) {
            throw std::runtime_error("execute failed");
        }
    }
};

TEST(Kernel, AbortBeforeRunOpensNoScopeAndNeverAsksTheKernel)
{
    test::Test_Render_Context rc;
    rc.set_abort(true);
    Probe_Kernel kernel;
    EXPECT_THROW(kernel.run(rc), Exception_Abort);
    // No call to name shows that the abort check comes before the scope is opened, since the
    // scope's row is labelled with the name.
    EXPECT_EQ(kernel.names, 0);
    EXPECT_EQ(kernel.executions, 0);
    // The root has no children, so no scope was opened at all.
    EXPECT_TRUE(rc.timing().root()->children.empty());
}

TEST(Kernel, RunRecordsWorkloadAndThrowingExecuteLeavesAClosedScope)
{
    test::Test_Render_Context rc;
    Probe_Kernel good;
    good.run(rc);
    Probe_Kernel bad;
    bad.label = "bad";
    bad.fail = true;
    EXPECT_THROW(bad.run(rc), std::runtime_error);

    const auto root = rc.timing().root();
    ASSERT_EQ(root->children.size(), 2u);
    EXPECT_EQ(root->children[0]->name, "probe (Cpu)");
    EXPECT_EQ(root->children[0]->workload, 1234);
    EXPECT_EQ(root->children[1]->name, "bad (Cpu)");
    // The failed kernel's scope keeps workload 0 rather than its 1234, so the test expects the
    // workload to be recorded only after execute returns.
    EXPECT_EQ(root->children[1]->workload, 0);
    // A set end time, together with current() being back at the root, shows the scope was closed
    // while the exception passed through run.
    EXPECT_GE(root->children[1]->end, root->children[1]->start);
    EXPECT_GT(root->children[1]->end, 0.0);
    EXPECT_EQ(rc.timing().current(), root);
}

TEST(Kernel, KernelsRunByKernelsNestTheirScopes)
{
    test::Test_Render_Context rc;
    Probe_Kernel innermost;
    innermost.label = "innermost";
    Probe_Kernel inner;
    inner.label = "inner";
    inner.inner = &innermost;
    Probe_Kernel outer;
    outer.label = "outer";
    outer.inner = &inner;
    outer.run(rc);

    // The name column starts after the start time (7) and two blanks; each level indents by 3.
    const std::string text = rc.timing().to_string();
    std::vector<std::string> names;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("(Cpu)") != std::string::npos) {
            // The name column begins at 9, and the length find(')') - 8 runs through the closing
            // parenthesis: for outer, ')' sits at 22, giving the 14 characters "   outer (Cpu)".
            names.push_back(line.substr(9, line.find(')') - 8));
        }
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"   outer (Cpu)", "      inner (Cpu)", "         innermost (Cpu)"}))
        << text;
    const auto root = rc.timing().root();
    ASSERT_EQ(root->children.size(), 1u);
    ASSERT_EQ(root->children[0]->children.size(), 1u);
    // at(0) makes a missing innermost scope fail the test instead of reading past the vector.
    EXPECT_EQ(root->children[0]->children[0]->children.at(0)->name, "innermost (Cpu)");
}

// Body for launch_cpu_kernel that counts its own index in hits and sets ids_ok to 0 when the
// thread id falls outside [0, thread_count(0)).
void count_body(const Iteration& iteration, Render_Context render_context, std::atomic<int>* hits,
                int* ids_ok)
{
    hits[iteration.index].fetch_add(1);
    if (iteration.thread_id < 0 || iteration.thread_id >= render_context.thread_count(0)) {
        *ids_ok = 0;
    }
}

TEST(Kernel, LaunchRunsEveryIndexOnceThenChecksAbortOnce)
{
    // Each worker count gets its own context, so the single abort check expected below is counted
    // per launch.
    for (std::int64_t workers : {1, 2, 16}) {
        test::Test_Render_Context rc(workers);
        std::vector<std::atomic<int>> hits(1000);
        int ids_ok = 1;
        launch_cpu_kernel(1000, &count_body, rc.context(), hits.data(), &ids_ok);
        for (const auto& h : hits) {
            ASSERT_EQ(h.load(), 1);
        }
        EXPECT_EQ(ids_ok, 1);
        // One abort check for the whole launch of 1000 indices, not one per index.
        EXPECT_EQ(rc.abort_checks(), 1);
    }
    test::Test_Render_Context rc(4);
    int ids_ok = 1;
    // An empty range with a null hits array: no body runs, so hits is never touched, yet abort is
    // still checked once.
    launch_cpu_kernel(0, &count_body, rc.context(), static_cast<std::atomic<int>*>(nullptr), &ids_ok);
    EXPECT_EQ(rc.abort_checks(), 1);
}

void abort_checking_body(const Iteration&, Render_Context render_context)
{
    render_context.check_abort();
}

TEST(Kernel, AbortDuringLaunchEndsIt)
{
    test::Test_Render_Context rc(4);
    // Every one of the 100 bodies checks for abort, so an abort set to come after ten checks falls
    // within the launch, which must end with Exception_Abort.
    rc.abort_after_checks(10);
    EXPECT_THROW(launch_cpu_kernel(100, &abort_checking_body, rc.context()), Exception_Abort);
}

} // namespace
} // namespace kv
