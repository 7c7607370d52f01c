// How long a render takes to stop once the host asks it to: each plug-in loaded in the in-process
// host, a float RGBA frame of 1920 x 1080 or 3840 x 2160 (Zonaris with a depth ramp, far at the top,
// focus in the middle), radius 50, hexagon iris. A render is started on a host thread; after a
// chosen part of its undisturbed time the host's abort is raised (as a user's cancel), and the time
// from that moment to the render's return is the measured time. Times count from the plug-in's first
// abort query of the render: the in-process host's own preparation of the inputs before it calls the
// plug-in is not the plug-in's to cut short. Counters: render_ms (the undisturbed render), cancel_at_ms
// (when the abort was raised), aborted (the share of runs that did stop early), stop_ms (the mean
// time to return over those runs alone: a run that ended before the abort came counts 0 in the time)
// and unpolled_ms (the longest stretch of a render thread's processor time without an abort poll, as
// the host measures it, over every run: what a stop takes at least on an idle machine). The tests
// bound the last; the wall-clock time to stop is measured here only, as a busy machine stretches it.
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>

#include <benchmark/benchmark.h>

#include "ofx_api.h"
#include "plugin.h"

namespace {

using namespace kv::host;
using Clock = std::chrono::steady_clock;

constexpr int threads = 4;

std::shared_ptr<Image_Buffer> frame_image(int w, int h, bool depth)
{
    auto image = Image_Buffer::make(Pixel_Depth::f32, {0, 0, w, h});
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool check = ((x / 48) + (y / 48)) % 2 == 0;
            const float bright = x % 97 == 13 && y % 89 == 7 ? 4.0f : 0.0f; // highlights
            const float t = float(h - 1 - y) / float(h - 1);
            const float v[4] = {depth ? t : (check ? 0.7f : 0.15f) + bright,
                                depth ? t : 0.2f + 0.6f * float(y) / float(h) + bright,
                                depth ? t : (check ? 0.2f : 0.5f) + bright, 1.0f};
            for (int c = 0; c < 4; ++c)
                image->set(x, y, c, v[c]);
        }
    }
    return image;
}

// One plug-in instance on one frame, kept for every run of the same arguments.
struct Setup {
    Host host;
    std::unique_ptr<Plugin> plugin;
    std::unique_ptr<Instance> instance;
    double render_seconds = 0;

    Setup(const std::string& binary, bool zonaris, int w, int h) : host(options())
    {
        std::string error;
        plugin = Plugin::open(host, binary, 0, error);
        if (!plugin || plugin->load_and_describe(kOfxImageEffectContextFilter) != kOfxStatOK) return;
        OfxStatus status = kOfxStatFailed;
        instance = plugin->create_instance(kOfxImageEffectContextFilter, status);
        if (!instance) return;
        instance->connect("Source", frame_image(w, h, false));
        if (zonaris) {
            instance->connect("Depth", frame_image(w, h, true));
            instance->param("focal_distance").value = {128.0};
            instance->param("highlight_intensity").value = {1.0};
        } else {
            instance->param("additive_highlight").value = {1.0};
        }
        instance->param("radius").value = {50.0};
        instance->param("iris_facets").value = {6.0};
        // Twice: the first render also maps fresh memory and builds tables.
        for (int i = 0; i < 2; ++i) {
            std::atomic<bool> done{false};
            OfxStatus status = kOfxStatOK;
            std::thread render([&] {
                std::shared_ptr<Image_Buffer> output;
                status = instance->render({}, output);
                done = true;
            });
            const Clock::time_point start = plugin_start(host, done);
            render.join();
            if (status != kOfxStatOK) {
                instance.reset();
                return;
            }
            render_seconds = std::chrono::duration<double>(Clock::now() - start).count();
        }
    }

    // Waits until the render that runs until `done` first queries the abort (or ends) and returns
    // that moment.
    static Clock::time_point plugin_start(Host& host, const std::atomic<bool>& done)
    {
        const long queries = host.abort_queries();
        while (!done && host.abort_queries() == queries)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        return Clock::now();
    }

    static Host_Options options()
    {
        Host_Options o;
        o.cpu_count = threads;
        return o;
    }
};

Setup& setup(int plugin, int frame)
{
    static std::map<std::pair<int, int>, std::unique_ptr<Setup>> setups;
    auto& s = setups[{plugin, frame}];
    if (!s) {
        const int w = frame == 0 ? 1920 : 3840, h = frame == 0 ? 1080 : 2160;
        s = std::make_unique<Setup>(plugin == 0 ? KV_NEBULITE_PLUGIN : KV_ZONARIS_PLUGIN, plugin == 1, w, h);
    }
    return *s;
}

// Arguments: plug-in (0 Nebulite, 1 Zonaris), frame (0 HD, 1 UHD), the cancel's moment in percent of
// the undisturbed render.
void abort_latency(benchmark::State& state)
{
    Setup& s = setup(int(state.range(0)), int(state.range(1)));
    if (!s.instance) {
        state.SkipWithError("the plug-in could not be set up");
        return;
    }
    const double cancel_at = s.render_seconds * double(state.range(2)) / 100.0;
    int aborted = 0, runs = 0;
    double aborted_seconds = 0.0; // over the runs that did stop early
    s.host.forget_unpolled_stretches();
    for (auto _ : state) {
        std::atomic<bool> done{false};
        Clock::time_point returned;
        OfxStatus status = kOfxStatOK;
        std::thread render([&] {
            std::shared_ptr<Image_Buffer> output;
            status = s.instance->render({}, output);
            returned = Clock::now();
            done = true;
        });
        const Clock::time_point deadline =
            Setup::plugin_start(s.host, done) +
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(cancel_at));
        while (!done && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const Clock::time_point requested = Clock::now();
        s.host.request_abort(true);
        render.join();
        s.host.request_abort(false);
        ++runs;
        const double latency = std::max(0.0, std::chrono::duration<double>(returned - requested).count());
        if (status != kOfxStatOK) {
            ++aborted;
            aborted_seconds += latency;
        }
        state.SetIterationTime(latency);
    }
    state.counters["render_ms"] = s.render_seconds * 1e3;
    state.counters["cancel_at_ms"] = cancel_at * 1e3;
    state.counters["aborted"] = runs ? double(aborted) / runs : 0.0;
    state.counters["stop_ms"] = aborted ? aborted_seconds / aborted * 1e3 : 0.0;
    state.counters["unpolled_ms"] = s.host.longest_unpolled_stretch().seconds * 1e3;
}

void arguments(benchmark::internal::Benchmark* b)
{
    for (int plugin : {0, 1})
        for (int frame : {0, 1})
            for (int percent : {10, 50, 90})
                b->Args({plugin, frame, percent});
    b->ArgNames({"plugin", "uhd", "cancel_percent"});
}

BENCHMARK(abort_latency)->Apply(arguments)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
