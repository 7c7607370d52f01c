/*
 * Renders several instances of one effect at the same time and checks each against its own render
 * alone. The plug-in is loaded once, in a host made from the first case's options. Each case gets
 * an instance with its clips, depth and values, which is created and rendered alone to give a
 * reference image. Then one thread per instance waits at an atomic counter until all threads have
 * started, renders rounds times, and compares each output with its reference. Each job collects
 * its failures separately, so threads write no shared state; the failures are merged after the
 * threads are joined.
 */
#include "support/effect_trials/renders_at_once.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "ofx_api.h"
#include "plugin.h"
#include "support/effect_trials/effect_trial.h"
#include "support/effect_trials/failure_sweep.h"

namespace kv::test {

std::vector<std::string> renders_at_once(const Effect_Profile& profile, const std::vector<Render_Case>& cases,
                                         int rounds, double tolerance)
{
    std::vector<std::string> failures;
    // No cases means nothing to check.
    if (cases.empty()) return failures;
    effect_log_path(profile.name);
    host::Host host(cases[0].host);
    std::string error;
    auto plugin = host::Plugin::open(host, profile.binary, 0, error);
    if (!plugin || plugin->load_and_describe(cases[0].context) != kOfxStatOK) {
        failures.push_back("cannot load and describe: " + error);
        return failures;
    }
    struct Job {
        const Render_Case* c = nullptr;
        std::unique_ptr<host::Instance> instance;
        std::shared_ptr<host::Image_Buffer> alone;
        std::vector<std::string> failures;
    };
    std::vector<Job> jobs(cases.size());
    for (size_t k = 0; k < cases.size(); ++k) {
        Job& job = jobs[k];
        job.c = &cases[k];
        job.instance = std::make_unique<host::Instance>(*plugin, *plugin->context_descriptor(job.c->context));
        for (const auto& [name, clip] : job.c->clips)
            if (clip.image) job.instance->connect(name, clip.image);
        job.instance->set_depth(job.c->depth);
        for (const auto& [name, v] : job.c->values)
            job.instance->param(name).value = v;
        // Stops at the first instance that fails to create or render alone. Instances built so far
        // are destroyed with jobs.
        if (job.instance->create() != kOfxStatOK) {
            failures.push_back("instance " + std::to_string(k) + ": create failed");
            return failures;
        }
        if (job.instance->render(job.c->request(), job.alone) != kOfxStatOK) {
            failures.push_back("instance " + std::to_string(k) + ": render alone failed");
            return failures;
        }
    }

    std::atomic<size_t> ready{0};
    auto run = [&](Job& job, size_t k) {
        // The counter makes all threads begin rendering together rather than one after another.
        ++ready;
        while (ready.load() < jobs.size())
            std::this_thread::yield();
        for (int i = 0; i < rounds; ++i) {
            std::shared_ptr<host::Image_Buffer> output;
            const OfxStatus s = job.instance->render(job.c->request(), output);
            const std::string which = "instance " + std::to_string(k) + " round " + std::to_string(i);
            if (s != kOfxStatOK || !output)
                job.failures.push_back(which + ": status " + std::to_string(s));
            else if (const double d = image_difference(*job.alone, *output); d > tolerance)
                job.failures.push_back(which + ": differs from its render alone by " + std::to_string(d));
        }
    };
    std::vector<std::thread> threads;
    for (size_t k = 0; k < jobs.size(); ++k)
        threads.emplace_back(run, std::ref(jobs[k]), k);
    for (std::thread& t : threads)
        t.join();
    for (Job& job : jobs)
        failures.insert(failures.end(), job.failures.begin(), job.failures.end());
    // Destroys every instance before check_host inspects the host.
    jobs.clear();
    check_host(host, "instances destroyed", failures);
    return failures;
}

} // namespace kv::test
