// Renders one plug-in many times in one process, as a host does over a long session, and reports the
// resident memory of the process. Each render changes the parameters (radius, iris, highlights, view;
// for Zonaris the focal distance, with "auto range" presses and focal-point picks in between) and every
// 25th render the frame size and depth. The resident memory is read after every render. The first
// eighth of the renders is the warm-up (the thread pool, the FFT tables and the allocator's per-thread
// arenas come into being and reach their working size, which takes a few hundred renders of changing
// sizes); the level at the start is the highest reading from the warm-up to half-way, the level at the
// end the highest of the last quarter. A leak raises the end above the start; an allocator that keeps
// freed pages swings between renders but not upwards. The program fails when a render or an edit fails,
// when images or image memory are left with the host, or when the end is more than 5 % above the start.
//
//   effect_soak nebulite|zonaris [RENDERS]     (default 2000)
//   KV_SOAK_VERBOSE=1 prints the resident memory every 250 renders.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ofx_api.h"
#include "plugin.h"
#include "resident_memory.h"

namespace {

using namespace kv::host;

struct Frame {
    int width, height;
    Pixel_Depth depth;
};

const Frame frames[] = {
    {320, 180, Pixel_Depth::f32}, {257, 131, Pixel_Depth::u8}, {400, 300, Pixel_Depth::u16},
    {96, 401, Pixel_Depth::f32},  {333, 77, Pixel_Depth::u16}, {128, 128, Pixel_Depth::u8},
};
constexpr int renders_per_frame = 25;

// Soft colour ramps with a few hot spots (so that highlights have something to select).
std::shared_ptr<Image_Buffer> colour_image(const Frame& f)
{
    auto image = Image_Buffer::make(f.depth, {0, 0, f.width, f.height});
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const float hot = (x * 7 + y * 13) % 53 == 0 ? 1.0f : 0.0f;
            image->set(x, y, 0, std::min(1.0f, float(x) / float(f.width) + hot));
            image->set(x, y, 1, std::min(1.0f, float(y) / float(f.height) + hot));
            image->set(x, y, 2, std::min(1.0f, 0.3f + hot));
            image->set(x, y, 3, 1.0f);
        }
    return image;
}

// Near at the bottom, far at the top, with a nearer box in the middle.
std::shared_ptr<Image_Buffer> depth_image(const Frame& f)
{
    auto image = Image_Buffer::make(f.depth, {0, 0, f.width, f.height});
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const bool box =
                x > f.width / 3 && x < 2 * f.width / 3 && y > f.height / 3 && y < 2 * f.height / 3;
            const float d = box ? 0.2f : float(y) / float(f.height);
            for (int c = 0; c < 4; ++c)
                image->set(x, y, c, c == 3 ? 1.0f : d);
        }
    return image;
}

struct Soak {
    std::string name;
    std::string binary;
    int views;
};

void set(Instance& instance, const char* name, double v)
{
    instance.param(name).value = {v};
}

// New values for the parameters both plug-ins have, and for each one's own.
void change_parameters(Instance& instance, const Soak& soak, std::mt19937& rng, int render)
{
    auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    auto integer = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    // Mostly the blur, now and then another view.
    set(instance, "show", render % 7 == 3 ? integer(1, soak.views - 1) : 0);
    set(instance, "radius", integer(0, 9) == 0 ? 0.0 : uniform(0.5, 40.0));
    set(instance, "gamma_correction", integer(0, 1));
    set(instance, "iris_facets", integer(3, 9));
    set(instance, "iris_angle", uniform(0, 360));
    set(instance, "iris_rounded", uniform(0, 1));
    set(instance, "iris_aspect", uniform(-0.75, 0.75));
    set(instance, "lightness_start", uniform(0.4, 0.9));
    set(instance, "outside_horizontal", integer(0, 3));
    set(instance, "outside_vertical", integer(0, 3));
    if (soak.name == "nebulite") {
        set(instance, "preservative_highlight", integer(0, 1) ? uniform(0, 2) : 0.0);
        set(instance, "additive_highlight", integer(0, 1) ? uniform(0, 2) : 0.0);
        set(instance, "iris_soften", integer(0, 3) == 0 ? uniform(0, 10) : 0.0);
    } else {
        set(instance, "focal_distance", uniform(0, 255));
        set(instance, "highlight_intensity", integer(0, 1) ? uniform(0, 2) : 0.0);
    }
}

// The user's edits between renders of Zonaris: "auto range" and a focal-point pick.
OfxStatus user_edits(Instance& instance, std::mt19937& rng, const Frame& f, int render)
{
    if (render % 10 == 5) {
        return instance.instance_changed(kOfxTypeParameter, "auto_range", kOfxChangeUserEdited);
    }
    if (render % 10 == 8) {
        std::uniform_real_distribution<double> d(0.0, 1.0);
        instance.param("focal_point").value = {d(rng) * f.width, d(rng) * f.height};
        return instance.instance_changed(kOfxTypeParameter, "focal_point", kOfxChangeUserEdited);
    }
    return kOfxStatOK;
}

std::string mib(long long bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", double(bytes) / (1024.0 * 1024.0));
    return text;
}

int run(const Soak& soak, int renders)
{
    Host host;
    std::string error;
    const auto plugin = Plugin::open(host, soak.binary, 0, error);
    if (!plugin || plugin->load_and_describe(kOfxImageEffectContextFilter) != kOfxStatOK) {
        std::fprintf(stderr, "%s: cannot load %s: %s\n", soak.name.c_str(), soak.binary.c_str(),
                     error.c_str());
        return 1;
    }
    OfxStatus status = kOfxStatFailed;
    auto instance = plugin->create_instance(kOfxImageEffectContextFilter, status);
    if (!instance) {
        std::fprintf(stderr, "%s: the instance could not be created (status %d)\n", soak.name.c_str(),
                     status);
        return 1;
    }

    std::mt19937 rng(2026);
    const bool verbose = std::getenv("KV_SOAK_VERBOSE") != nullptr;
    const long long before = kv::test::resident_memory_bytes();
    const int warm_up = renders / 8, half = renders / 2, last_quarter = renders - renders / 4;
    long long start = 0, end = 0;
    for (int i = 0; i < renders; ++i) {
        const Frame& f = frames[(i / renders_per_frame) % std::size(frames)];
        if (i % renders_per_frame == 0) {
            instance->connect("Source", colour_image(f));
            if (soak.name == "zonaris") instance->connect("Depth", depth_image(f));
            instance->set_depth(f.depth);
        }
        change_parameters(*instance, soak, rng, i);
        if (soak.name == "zonaris") {
            // A plug-in that leaves an edit to the host answers "reply default".
            const OfxStatus edit = user_edits(*instance, rng, f, i);
            if (edit != kOfxStatOK && edit != kOfxStatReplyDefault) {
                std::fprintf(stderr, "%s: an edit before render %d failed (status %d)\n", soak.name.c_str(),
                             i, edit);
                return 1;
            }
        }
        Render_Request request;
        request.depth = f.depth;
        std::shared_ptr<Image_Buffer> output;
        status = instance->render(request, output);
        if (status != kOfxStatOK) {
            std::fprintf(stderr, "%s: render %d failed (status %d)\n", soak.name.c_str(), i, status);
            return 1;
        }
        if (!host.violations().empty() || host.live_images() != 0 || host.live_memory_blocks() != 0) {
            std::fprintf(stderr,
                         "%s: after render %d the host saw %zu violations (%s), %zu images and %zu "
                         "blocks of image memory held\n",
                         soak.name.c_str(), i, host.violations().size(),
                         host.violations().empty() ? "" : host.violations().front().c_str(),
                         host.live_images(), host.live_memory_blocks());
            return 1;
        }
        const long long resident = kv::test::resident_memory_bytes();
        if (i >= warm_up && i < half) start = std::max(start, resident);
        if (i >= last_quarter) end = std::max(end, resident);
        if (verbose && (i + 1) % 250 == 0)
            std::printf("  after %d renders: %s\n", i + 1, mib(kv::test::resident_memory_bytes()).c_str());
    }
    const double growth = 100.0 * (double(end) - double(start)) / double(start);
    std::printf(
        "%s: %d renders; resident memory %s before the first, at the start %s (highest of renders "
        "%d to %d), at the end %s (highest of the last %d): %+.1f %%\n",
        soak.name.c_str(), renders, mib(before).c_str(), mib(start).c_str(), warm_up + 1, half,
        mib(end).c_str(), renders - last_quarter, growth);
    if (before <= 0 || start <= 0) {
        std::fprintf(stderr, "%s: the resident memory cannot be read on this system\n", soak.name.c_str());
        return 1;
    }
    if (growth > 5.0) {
        std::fprintf(stderr, "%s: resident memory grew by more than 5 %%\n", soak.name.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<Soak> soaks = {{"nebulite", KV_NEBULITE_PLUGIN, 4}, {"zonaris", KV_ZONARIS_PLUGIN, 7}};
    const std::string which = argc > 1 ? argv[1] : "";
    const int renders = argc > 2 ? std::atoi(argv[2]) : 2000;
    if (renders < 8) {
        std::fprintf(stderr, "effect_soak: at least 8 renders\n");
        return 2;
    }
    for (const Soak& soak : soaks)
        if (soak.name == which && renders > 0) return run(soak, renders);
    std::fprintf(stderr, "usage: effect_soak nebulite|zonaris [RENDERS]\n");
    return 2;
}
