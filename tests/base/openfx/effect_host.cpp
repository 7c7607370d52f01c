/*
 * Supports the effect tests: gives the process a private HOME folder holding the effect's log,
 * loads the test plugin into the test host and reads back what the effect logs. Loaded_Effect
 * swaps the host's fetchSuite for one handing out copies of the image and parameter suites whose
 * clipGetImage and paramSetValue route through test hooks. The hooks are globals guarded by one
 * mutex, set by set_image_tamper and set_param_write_hook and cleared when a Loaded_Effect is
 * destroyed. Pixel helpers build a pattern and compare buffers.
 */
#include "effect_host.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "host_objects.h"
#include "ofx_api.h"

namespace kv::test {
namespace {

// The private home folder, removed again when the program ends.
struct Home {
    std::string path;
    ~Home()
    {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

std::string make_home()
{
    // mkdtemp rewrites the X's in place, so the pattern must be a writable array; on failure an
    // empty path leaves HOME unchanged.
    char pattern[] = "/tmp/kv_test_effect_XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr) return {};
    const std::string home = dir;
    mkdir((home + "/korvane").c_str(), 0700);
    // The temporary stream creates the log file empty, so it exists before the effect first
    // writes.
    std::ofstream(home + "/korvane/test_effect_ofx.log").flush();
    setenv("HOME", home.c_str(), 1);
    return home;
}

const std::string& home()
{
    // Made once on first call and removed at program exit by Home's destructor.
    static const Home folder{make_home()};
    return folder.path;
}

long file_size(const std::string& path)
{
    struct stat s {};
    return stat(path.c_str(), &s) == 0 ? static_cast<long>(s.st_size) : 0;
}

// tamper_mutex guards tamper and write_hook; the real suite pointers and the patched copies are
// set when the plugin fetches a suite.
std::mutex tamper_mutex;
Image_Tamper tamper;
const OfxImageEffectSuiteV1* real_image_suite = nullptr;
OfxImageEffectSuiteV1 tampering_suite{};
Param_Write_Hook write_hook;
const OfxParameterSuiteV1* real_param_suite = nullptr;
OfxParameterSuiteV1 hooked_param_suite{};
const void* (*real_fetch_suite)(OfxPropertySetHandle, const char*, int) = nullptr;

OfxStatus tampering_get_image(OfxImageClipHandle clip, OfxTime time, const OfxRectD* region,
                              OfxPropertySetHandle* image)
{
    const OfxStatus status = real_image_suite->clipGetImage(clip, time, region, image);
    // The hook is copied under the lock and called without it, so a hook may call set_image_tamper
    // without deadlocking on the non-recursive mutex.
    Image_Tamper change;
    {
        std::lock_guard lock(tamper_mutex);
        change = tamper;
    }
    // Only successful fetches are changed, and only when both the clip and the image's property
    // set resolve; the tamper edits the image's properties by clip name.
    if (status == kOfxStatOK && change) {
        auto* c = host::Tracked::lookup<host::Clip_Object>(clip, host::Handle_Kind::clip);
        auto* props = host::Property_Set::from(*image);
        if (c != nullptr && props != nullptr) change(c->name, *props);
    }
    return status;
}

// Forwards the variadic values by the parameter's kind: ints for integer kinds, else doubles.
OfxStatus hooked_set_value(OfxParamHandle handle, ...)
{
    auto* param = host::Tracked::lookup<host::Param_Object>(handle, host::Handle_Kind::param);
    if (param == nullptr) return kOfxStatErrBadHandle;
    Param_Write_Hook hook;
    {
        std::lock_guard lock(tamper_mutex);
        hook = write_hook;
    }
    if (hook) {
        const OfxStatus status = hook(*param);
        // A hook that returns an error rejects the write before the real setter is called.
        if (status != kOfxStatOK) return status;
    }
    va_list args;
    va_start(args, handle);
    double d[4] = {0, 0, 0, 0};
    int i = 0;
    // Integer kinds pass one int, others up to four doubles, e.g. an RGB parameter of dimension 3
    // forwards d[0] to d[2].
    if (param->is_int) {
        i = va_arg(args, int);
    } else {
        for (int k = 0; k < param->dimension && k < 4; ++k)
            d[k] = va_arg(args, double);
    }
    va_end(args);
    if (param->is_int) return real_param_suite->paramSetValue(handle, i);
    switch (param->dimension) {
        case 1: return real_param_suite->paramSetValue(handle, d[0]);
        case 2: return real_param_suite->paramSetValue(handle, d[0], d[1]);
        case 3: return real_param_suite->paramSetValue(handle, d[0], d[1], d[2]);
        default: return real_param_suite->paramSetValue(handle, d[0], d[1], d[2], d[3]);
    }
}

const void* tampering_fetch_suite(OfxPropertySetHandle host, const char* name, int version)
{
    const void* suite = real_fetch_suite(host, name, version);
    // Only version 1 of the two suites is replaced; every other suite passes through unchanged.
    if (suite != nullptr && std::strcmp(name, kOfxImageEffectSuite) == 0 && version == 1) {
        real_image_suite = static_cast<const OfxImageEffectSuiteV1*>(suite);
        tampering_suite = *real_image_suite;
        tampering_suite.clipGetImage = tampering_get_image;
        return &tampering_suite;
    }
    if (suite != nullptr && std::strcmp(name, kOfxParameterSuite) == 0 && version == 1) {
        real_param_suite = static_cast<const OfxParameterSuiteV1*>(suite);
        hooked_param_suite = *real_param_suite;
        hooked_param_suite.paramSetValue = hooked_set_value;
        return &hooked_param_suite;
    }
    return suite;
}

} // namespace

std::string effect_log_path()
{
    return home() + "/korvane/test_effect_ofx.log";
}

// The start offset is the log's size now, so text and reports see only what is written afterwards.
Log_Reader::Log_Reader() : start_(file_size(effect_log_path())) {}

std::string Log_Reader::text() const
{
    std::ifstream in(effect_log_path(), std::ios::binary);
    in.seekg(start_);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Log_Reader::reports(const std::string& prefix) const
{
    std::vector<std::string> result;
    std::istringstream lines(text());
    const std::string head = "test effect " + prefix;
    for (std::string line; std::getline(lines, line);) {
        // Keeps lines that begin with the head, minus the head: with prefix x and a space, the
        // line test effect x 3 yields 3.
        if (line.rfind(head, 0) == 0) result.push_back(line.substr(head.size()));
    }
    return result;
}

Loaded_Effect::Loaded_Effect(host::Host_Options options) : host(std::move(options))
{
    home(); // HOME points at the private folder before the effect first asks for it
    // Images pass through the tampering suite; without a tamper it changes nothing.
    real_fetch_suite = host.ofx_host()->fetchSuite;
    host.ofx_host()->fetchSuite = tampering_fetch_suite;
    std::string error;
    plugin = host::Plugin::open(host, KV_TEST_EFFECT_PLUGIN, 0, error);
    // ADD_FAILURE is non-fatal: the test continues with a null plugin, and describe then returns
    // false.
    if (!plugin) ADD_FAILURE() << error;
}

Loaded_Effect::~Loaded_Effect()
{
    // The hooks are globals, so clearing them keeps one test's hooks out of the next.
    set_image_tamper(nullptr);
    set_param_write_hook(nullptr);
}

bool Loaded_Effect::describe(const std::string& context)
{
    return plugin && plugin->load_and_describe(context) == kOfxStatOK;
}

std::unique_ptr<host::Instance> Loaded_Effect::create(const std::string& context, OfxStatus& status)
{
    return plugin->create_instance(context, status);
}

std::unique_ptr<host::Instance> Loaded_Effect::instance(const std::string& context)
{
    if (!describe(context)) {
        ADD_FAILURE() << "describe failed";
        return nullptr;
    }
    OfxStatus status = kOfxStatFailed;
    auto result = create(context, status);
    EXPECT_EQ(status, kOfxStatOK);
    return result;
}

void set_image_tamper(Image_Tamper change)
{
    std::lock_guard lock(tamper_mutex);
    tamper = std::move(change);
}

void set_param_write_hook(Param_Write_Hook hook)
{
    std::lock_guard lock(tamper_mutex);
    write_hook = std::move(hook);
}

std::shared_ptr<host::Image_Buffer> pattern(host::Pixel_Depth depth, OfxRectI bounds, int padding)
{
    auto image = host::Image_Buffer::make(depth, bounds, padding);
    for (int y = bounds.y1; y < bounds.y2; ++y) {
        for (int x = bounds.x1; x < bounds.x2; ++x) {
            for (int c = 0; c < 4; ++c) {
                // Values lie strictly between 0 and 1 for non-negative coordinates, so a cleared
                // pixel stands out; e.g. x 1, y 2, c 3 gives 121/251.
                image->set(x, y, c, static_cast<float>(1 + (x * 7 + y * 13 + c * 29) % 250) / 251.0f);
            }
        }
    }
    return image;
}

bool same_pixels(const host::Image_Buffer& a, const host::Image_Buffer& b)
{
    if (a.bounds.x1 != b.bounds.x1 || a.bounds.y1 != b.bounds.y1 || a.bounds.x2 != b.bounds.x2 ||
        a.bounds.y2 != b.bounds.y2 || a.depth != b.depth) {
        return false;
    }
    // Compares only each row's pixel bytes, so row padding is ignored.
    const size_t row = static_cast<size_t>(a.width()) * static_cast<size_t>(a.pixel_bytes());
    for (int y = a.bounds.y1; y < a.bounds.y2; ++y) {
        if (std::memcmp(a.pixel(a.bounds.x1, y), b.pixel(b.bounds.x1, y), row) != 0) return false;
    }
    return true;
}

bool holds_in_place(const host::Image_Buffer& output, const host::Image_Buffer& expected)
{
    const OfxRectI o = output.bounds, e = expected.bounds;
    // The output must cover the expected bounds; inside them each channel must match, elsewhere be
    // 0, e.g. a 2x2 expected inside a 4x4 output leaves 12 pixels that must be 0.
    if (o.x1 > e.x1 || o.y1 > e.y1 || o.x2 < e.x2 || o.y2 < e.y2) return false;
    for (int y = o.y1; y < o.y2; ++y)
        for (int x = o.x1; x < o.x2; ++x)
            for (int c = 0; c < 4; ++c)
                if (output.get(x, y, c) != (expected.contains(x, y) ? expected.get(x, y, c) : 0.0f))
                    return false;
    return true;
}

bool padding_untouched(host::Image_Buffer& image)
{
    const size_t row = static_cast<size_t>(image.width()) * static_cast<size_t>(image.pixel_bytes());
    for (int y = 0; y < image.height(); ++y) {
        const unsigned char* start =
            image.data() + static_cast<size_t>(y) * static_cast<size_t>(image.row_bytes);
        // Bytes from the end of the row's pixels up to row_bytes are padding and must all stay 0.
        for (size_t i = row; i < static_cast<size_t>(image.row_bytes); ++i) {
            if (start[i] != 0) return false;
        }
    }
    return true;
}

} // namespace kv::test
