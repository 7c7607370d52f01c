/*
 * Drives an effect plugin through the in-process host for the robustness trials, checking each
 * action it takes. run_render_case loads the plugin into a host of its own and creates an instance
 * from the case's clips and values. For each group of user edits it sends instance-changed calls
 * and then renders, checking the status, the output's canaries and finite values, parameter ranges
 * and the host's bookkeeping after every action. A render that succeeds is rendered again into an
 * output of another fill byte, and the two are compared. Log_Tail reads the effect's log from a
 * recorded offset so that action_outcome can tell a declared assertion from an undeclared failure,
 * and Cancel_After runs a watcher thread that asks the host to abort after a deadline.
 * run_random_renders draws seeded cases and gathers their statistics, and reproduction_command
 * turns a failing case into a kv-render command line.
 */
#include "support/effect_trials/effect_trial.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "image_write.h"
#include "ofx_api.h"
#include "plugin.h"
#include "support/effect_trials/random_draw.h"
#include "support/private_home.h"

namespace kv::test {
namespace {

using host::Image_Buffer;
using host::Pixel_Depth;

// The fixed prefix Log_Tail::assertion searches the log for; the text after it, up to the end of
// its line, is the assertion's head line.
constexpr const char* assertion_mark = "-**### ASSERTION FAILED ###** ";

// Size in bytes of the file at path, or 0 when stat fails (for example when the log does not exist
// yet), so a tail made before the log exists reads from its start.
long file_size(const std::string& path)
{
    struct stat s {};
    return stat(path.c_str(), &s) == 0 ? static_cast<long>(s.st_size) : 0;
}

// Joins the values with commas at 17 significant digits, enough for each double to read back as
// the same value; the text serves both failure messages and kv-render's --set arguments. An empty
// vector gives an empty string.
std::string numbers(const std::vector<double>& v)
{
    std::ostringstream s;
    s.precision(17);
    for (size_t i = 0; i < v.size(); ++i)
        s << (i ? "," : "") << v[i];
    return s.str();
}

// kOfxStatReplyDefault counts as success as well as kOfxStatOK, since in OFX it tells the host to
// do its default for the action.
bool succeeded(OfxStatus s)
{
    return s == kOfxStatOK || s == kOfxStatReplyDefault;
}

// Every value of the instance's parameters finite and inside its declared range: what the user's edits
// (a pick, "auto range") set must be a value the host would accept.
void check_parameters(host::Instance& instance, const Declared_Effect& effect, const std::string& when,
                      std::vector<std::string>& failures)
{
    for (const Declared_Parameter& d : effect.parameters) {
        // 2D doubles and parameters of dimension 0 are not checked; for the rest only the
        // components present in both the value and the declared minimum are compared.
        if (d.type == kOfxParamTypeDouble2D || d.dimension == 0) continue;
        const host::Param_Object& p = instance.param(d.name);
        for (size_t i = 0; i < p.value.size() && i < d.min.size(); ++i) {
            const double v = p.value[i];
            // isfinite catches NaN, which compares false against both bounds and would pass the
            // range test alone. The message is added once for each component that is out, and it
            // holds the whole value and both ranges.
            if (!std::isfinite(v) || v < d.min[i] || v > d.max[i])
                failures.push_back(when + ": parameter " + d.name + " is " + numbers(p.value) +
                                   ", outside its range " + numbers(d.min) + " .. " + numbers(d.max));
        }
    }
}

// The fill byte of a second render's output: a value far from the first fill's as a float (3.4e38 against
// NaN, -2.9e-16 or 0.0115; 0.0115 against 3.4e38) and as an 8-bit or 16-bit value, so that pixels the
// effect leaves unwritten differ by far more than any tolerance.
unsigned char other_fill(unsigned char fill)
{
    // Any fill other than 0x7F gives 0x7F, and 0x7F gives 0x3C, so the two fills always differ.
    return fill == 0x7F ? 0x3C : 0x7F;
}

// For the length of one render, the case's float inputs hold 0 wherever they held a value that is not
// finite, and get their own values back after it. The effects take such a value as 0 where they read it,
// so a render of the zeroed inputs must give the same frame: a value that slips past that rule into an
// 8-bit or 16-bit output, or changes a finite output, shows as a difference. Only at render scale 1, where
// the host hands the inputs over unchanged (its averaging for a smaller scale spreads a NaN over a block).
class Zeroed_Inputs {
public:
    // Only clips that the case does not promise finite and whose image is 32-bit float are
    // touched. At a scale other than 1 nothing is kept, and any() is false.
    explicit Zeroed_Inputs(const Render_Case& c)
    {
        if (c.scale != 1.0) return;
        for (const auto& [name, clip] : c.clips) {
            if (clip.finite || !clip.image || clip.image->depth != Pixel_Depth::f32) continue;
            Image_Buffer& image = *clip.image;
            // The whole storage is copied before any value is zeroed, so the destructor puts back
            // the exact bit patterns, NaN payloads included.
            std::vector<unsigned char> own = image.storage;
            // Walks the pixels inside the bounds only, through get and set, so the storage outside
            // them is left as it was.
            for (int y = image.bounds.y1; y < image.bounds.y2; ++y)
                for (int x = image.bounds.x1; x < image.bounds.x2; ++x)
                    for (int ch = 0; ch < 4; ++ch)
                        if (!std::isfinite(image.get(x, y, ch))) image.set(x, y, ch, 0.0f);
            // The shared pointer is the one the case's clip holds, so the bytes are restored into
            // the same buffer that the instance reads.
            kept_.emplace_back(clip.image, std::move(own));
        }
    }
    // Moves each saved copy back when the scope ends, also when the render between construction
    // and destruction throws.
    ~Zeroed_Inputs()
    {
        for (auto& [image, own] : kept_)
            image->storage = std::move(own);
    }
    // Copying is deleted so that only one object restores each image.
    Zeroed_Inputs(const Zeroed_Inputs&) = delete;
    Zeroed_Inputs& operator=(const Zeroed_Inputs&) = delete;
    // True when at least one input was zeroed; the caller uses it only to name the repeated
    // render.
    bool any() const { return !kept_.empty(); }

private:
    // Each zeroed image, paired with its bytes as they were before the zeroing.
    std::vector<std::pair<std::shared_ptr<Image_Buffer>, std::vector<unsigned char>>> kept_;
};

// Values of the render window (`margin` pixels inside the bounds) of two renders of one case that differ
// by more than Effect_Profile::repeat_tolerance allows: a float by that fraction of the largest finite
// magnitude in the window (at least 1), an 8-bit or 16-bit value by one code value; NaN matches NaN.
std::vector<std::string> repeat_differences(const Image_Buffer& first, const Image_Buffer& second, int margin,
                                            double tolerance)
{
    // A pixel-by-pixel comparison needs the same bounds and depth; otherwise a single problem is
    // returned and no pixel is read.
    if (first.bounds.x1 != second.bounds.x1 || first.bounds.y1 != second.bounds.y1 ||
        first.bounds.x2 != second.bounds.x2 || first.bounds.y2 != second.bounds.y2 ||
        first.depth != second.depth)
        return {"the second render's output has other bounds or another depth"};
    // For 8-bit and 16-bit outputs differences are multiplied by this number of code values, so a
    // difference of 1/255 in an 8-bit output counts as one code value; 0 marks a float output.
    const double code = first.depth == Pixel_Depth::u8    ? 255.0
                        : first.depth == Pixel_Depth::u16 ? 65535.0
                                                          : 0.0;
    // Bounds 0,0..100,50 with margin 2 give the window 2,2..98,48; a margin of 0 compares the
    // whole image.
    const OfxRectI window{first.bounds.x1 + margin, first.bounds.y1 + margin, first.bounds.x2 - margin,
                          first.bounds.y2 - margin};
    // The largest magnitude both renders agree on: a fill value left in one of them does not widen it.
    double scale = 1.0;
    for (int y = window.y1; y < window.y2; ++y)
        for (int x = window.x1; x < window.x2; ++x)
            for (int c = 0; c < 4; ++c) {
                const double v = std::min(std::fabs(first.get(x, y, c)), std::fabs(second.get(x, y, c)));
                // Values that are not finite are skipped, so an infinity cannot make every
                // difference allowed.
                if (std::isfinite(v)) scale = std::max(scale, v);
            }
    // For integer depths any positive tolerance allows exactly one code value and a tolerance of 0
    // allows none. For floats the allowance is relative: tolerance 1e-5 with a largest magnitude
    // of 200 allows 0.002, and with all magnitudes under 1 it allows 1e-5.
    const double allowed = code > 0 ? (tolerance > 0 ? 1.0 : 0.0) : tolerance * scale;
    long differing = 0;
    double largest = -1;
    std::string where;
    for (int y = window.y1; y < window.y2; ++y)
        for (int x = window.x1; x < window.x2; ++x)
            for (int c = 0; c < 4; ++c) {
                const double a = first.get(x, y, c), b = second.get(x, y, c);
                // Equal values, equal infinities among them, and NaN against NaN pass. NaN against
                // a number gives a NaN difference, which the next lines turn into HUGE_VAL so that
                // it always fails.
                if (a == b || (std::isnan(a) && std::isnan(b))) continue;
                double difference = std::fabs(a - b) * (code > 0 ? code : 1.0);
                if (!std::isfinite(difference)) difference = HUGE_VAL;
                // Integer values come back as floats: one code value may read as a little more.
                if (difference <= allowed * (code > 0 ? 1.01 : 1.0)) continue;
                // Every differing value is counted, but only the first one with the largest
                // difference is described; a later value with an equal difference does not replace
                // it.
                ++differing;
                if (difference > largest) {
                    largest = difference;
                    std::ostringstream s;
                    s.precision(9);
                    s << " (largest at " << x << "," << y << " channel " << c << ": " << a << " then " << b
                      << ")";
                    where = s.str();
                }
            }
    if (differing == 0) return {};
    std::ostringstream s;
    s << differing << " values differ in a second render into an output of another fill byte, by up to "
      << largest << (code > 0 ? " code values" : "") << where;
    // The allowance is printed only for floats, where it depends on the window's largest
    // magnitude.
    if (code == 0) s << "; allowed " << allowed;
    return {s.str()};
}

// Whether the memory the case needs explains an "out of memory": the host refused the output image
// (`output_refused`) or a request for image memory, or the frame widened by the effect's reach could not
// be held at one float per pixel in the memory the host offers.
bool shortage_explained(const Effect_Profile& profile, const Render_Case& c, const host::Host& host,
                        bool output_refused)
{
    // A refused output image explains the shortage on its own, before any size is looked at.
    if (output_refused) return true;
    const long long limit = c.host.memory_limit_bytes;
    // With a negative limit, 2^40 bytes is taken as the memory the host offers.
    const double offered = limit >= 0 ? double(limit) : 0x1p40;
    // Any single request for image memory recorded since forget_memory_needs was last called that
    // is larger than the offer explains the shortage.
    for (const long long need : host.memory_needs())
        if (double(need) > offered) return true;
    double reach = 0;
    // reach_of, when it is set, computes the reach from the whole case. Otherwise the magnitude of
    // the first component of each named parameter is summed over every value entry with that name.
    if (profile.reach_of) {
        reach = std::fabs(profile.reach_of(c));
    } else {
        for (const std::string& name : profile.reach)
            for (const auto& [n, v] : c.values)
                if (n == name && !v.empty()) reach += std::fabs(v[0]);
    }
    // Scaled by the render scale, as the image sizes below are, so that both count pixels at
    // render scale.
    reach *= profile.reach_factor * c.scale;
    double width = 0, height = 0;
    for (const auto& [name, clip] : c.clips)
        if (clip.image) {
            width = std::max(width, double(clip.image->width()) * c.scale);
            height = std::max(height, double(clip.image->height()) * c.scale);
        }
    // Four bytes (one float) for each pixel of the largest clip, widened by the reach on every
    // side. A 1000 by 1000 clip with reach 50 needs 4 x 1100 x 1100 = 4.84e6 bytes, so the
    // shortage is explained only when less than that is offered.
    return 4.0 * (width + 2 * reach) * (height + 2 * reach) > offered;
}

} // namespace

// Called between actions, so any image or memory block still counted as live is one the effect
// kept past the action that fetched it.
void check_host(host::Host& host, const std::string& when, std::vector<std::string>& failures)
{
    for (const std::string& v : host.violations())
        failures.push_back(when + ": host saw: " + v);
    if (host.live_images() != 0)
        failures.push_back(when + ": " + std::to_string(host.live_images()) + " images not released");
    if (host.live_memory_blocks() != 0)
        failures.push_back(when + ": " + std::to_string(host.live_memory_blocks()) +
                           " memory blocks not freed");
}

namespace {

// TIFF for the integer depths: it keeps premultiplied values as they are, where PNG stores straight
// alpha and would change colour under faint or zero alpha on the way back.
std::string extension_for(Pixel_Depth depth)
{
    return depth == Pixel_Depth::f32 ? ".exr" : ".tif";
}

std::string depth_option(Pixel_Depth depth)
{
    // The value for kv-render's --depth option; any depth other than float and 16-bit maps to "8".
    return depth == Pixel_Depth::f32 ? "float" : depth == Pixel_Depth::u16 ? "16" : "8";
}

// Asks the host to abort once `seconds` have passed, as a user cancels a render that takes too long;
// takes the request back when it goes.
class Cancel_After {
public:
    // With seconds not above 0 no thread starts, since_request stays negative, and the destructor
    // only clears the abort request.
    Cancel_After(host::Host& host, double seconds) : host_(host)
    {
        if (seconds > 0) watch_ = std::thread([this, seconds] { run(seconds); });
    }
    ~Cancel_After()
    {
        {
            // done_ is set under the mutex before the notify, so the watcher cannot miss it
            // between testing its predicate and starting to wait.
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        // Joined before the abort is cleared, so a request from a watcher that fires late cannot
        // stay in force for the next action.
        if (watch_.joinable()) watch_.join();
        host_.request_abort(false);
    }
    // Seconds from the request to now; negative when nothing was asked.
    double since_request() const
    {
        // The lock pairs with the watcher thread's write of requested_.
        std::lock_guard lock(mutex_);
        if (!requested_) return -1;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - *requested_).count();
    }

private:
    void run(double seconds)
    {
        std::unique_lock lock(mutex_);
        // wait_for with a predicate keeps waiting through spurious wake-ups and returns true when
        // done_ is set first; then no abort is asked.
        if (wake_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return done_; })) return;
        // The time is taken before the abort is requested, so the latency counts from before the
        // effect can see the request.
        requested_ = std::chrono::steady_clock::now();
        host_.request_abort(true);
    }

    host::Host& host_;
    // Mutable so that the const since_request can lock it.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    // Empty until the watcher asks for the abort.
    std::optional<std::chrono::steady_clock::time_point> requested_;
    std::thread watch_;
};

} // namespace

std::string effect_log_path(const std::string& effect_name)
{
    // By the header's account, this call also makes the private home folder, which is why
    // run_render_case calls it before the plugin is loaded.
    return private_home(effect_name + "_ofx") + "/korvane/" + effect_name + "_ofx.log";
}

// path_ is declared before start_ and so is initialised first, which start_'s initialiser needs.
// start_ is the log's size at construction, so text() returns only what is appended afterwards.
Log_Tail::Log_Tail(const std::string& effect_name)
    : path_(effect_log_path(effect_name)), start_(file_size(path_))
{}

std::string Log_Tail::text() const
{
    std::ifstream in(path_, std::ios::binary);
    // Each call reads from start_ to the log's current end, so later calls also see what was
    // appended after earlier ones.
    in.seekg(start_);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int Log_Tail::count(const std::string& needle) const
{
    const std::string t = text();
    int n = 0;
    // The search resumes after each match, so matches do not overlap: "aa" occurs twice in "aaaa".
    for (size_t at = t.find(needle); at != std::string::npos; at = t.find(needle, at + needle.size()))
        ++n;
    return n;
}

std::string Log_Tail::assertion() const
{
    const std::string t = text();
    const size_t at = t.find(assertion_mark);
    if (at == std::string::npos) return {};
    const size_t from = at + std::strlen(assertion_mark);
    // Only the first mark counts. When no newline follows it, find returns npos and substr takes
    // the rest of the text.
    return t.substr(from, t.find('\n', from) - from);
}

std::string action_outcome(int status, const Log_Tail& log)
{
    // Success is judged before the log is read. An out-of-memory status is declared whatever the
    // log holds.
    if (succeeded(status)) return "ok";
    if (status == kOfxStatErrMemory) return "out of memory";
    const std::string assertion = log.assertion();
    // kOfxStatFailed is declared only when an assertion was logged since the tail was made; every
    // other status is undeclared.
    if (status == kOfxStatFailed && !assertion.empty()) return "assertion: " + assertion;
    return "undeclared failure (status " + std::to_string(status) + ")";
}

bool is_declared(const std::string& outcome)
{
    // rfind from position 0 tests for a prefix. Only outcomes that begin with "undeclared" fail,
    // so "ok" and "cancelled by the user" also count as declared.
    return outcome.rfind("undeclared", 0) != 0;
}

std::vector<std::string> output_problems(const Image_Buffer& output, int margin, unsigned char fill,
                                         bool finite_expected)
{
    std::vector<std::string> problems;
    // The bytes that one row's pixels take; whatever lies between this and row_bytes is padding.
    const size_t line = size_t(output.width()) * size_t(output.pixel_bytes());
    // A negative height gives no rows.
    const size_t rows = size_t(std::max(output.height(), 0));
    long canaries = 0, not_finite = 0;
    const unsigned char* bytes = output.storage.data();
    const size_t guard = size_t(output.guard), end = output.storage.size();
    // guard bytes before the first row and guard bytes at the end of storage are checked in pairs,
    // so a guard of 16 can count up to 32 canaries. The test b < end stops the loop when the
    // storage is shorter than the guard.
    for (size_t b = 0; b < guard && b < end; ++b)
        canaries += (bytes[b] != fill) + (bytes[end - 1 - b] != fill);
    // The padding of each row is checked, taking row r to start guard + r x row_bytes bytes into
    // the storage.
    for (size_t r = 0; r < rows; ++r)
        for (size_t b = line; b < size_t(output.row_bytes); ++b)
            canaries += bytes[guard + r * size_t(output.row_bytes) + b] != fill;
    // Only float outputs are checked for finite values, and only when the caller expects them
    // finite.
    if (finite_expected && output.depth == Pixel_Depth::f32)
        for (int y = output.bounds.y1 + margin; y < output.bounds.y2 - margin; ++y)
            for (int x = output.bounds.x1 + margin; x < output.bounds.x2 - margin; ++x)
                for (int c = 0; c < 4; ++c)
                    not_finite += !std::isfinite(output.get(x, y, c));
    if (canaries) problems.push_back(std::to_string(canaries) + " bytes written outside the output image");
    if (not_finite)
        problems.push_back(std::to_string(not_finite) + " values not finite in the render window");
    return problems;
}

namespace {

// One render of `request` into an output that starts as `fill` bytes, cancelled as a user would after
// `cancel_after_seconds`; returns how it ended and records the cancel latency in `report`.
std::string render_once(const Effect_Profile& profile, host::Host& host, host::Instance& instance,
                        const host::Render_Request& request, unsigned char fill, double cancel_after_seconds,
                        Case_Report& report, std::shared_ptr<Image_Buffer>& output, OfxStatus& status)
{
    // Set before the render so that the output the host allocates starts as fill bytes. Memory
    // needs are forgotten so that shortage_explained judges only this render's requests.
    host.options().fill_byte = fill;
    host.forget_memory_needs();
    // Made just before the render, so the outcome reads only what this render logged.
    const Log_Tail log(profile.name);
    // Lives to the end of the function; its destructor joins the watcher and clears the abort
    // request after the latency has been read.
    Cancel_After cancel(host, cancel_after_seconds);
    status = instance.render(request, output);
    // Time from the abort request to the render's return, or -1 when the deadline was not reached.
    const double latency = cancel.since_request();
    // Keeps the largest value over all of the case's renders; it stays -1 when no render was
    // cancelled.
    report.cancel_latency = std::max(report.cancel_latency, latency);
    // A failed status after an abort request counts as a user cancel, whatever the log says. Any
    // other status after a request, success or out of memory among them, goes through
    // action_outcome.
    return latency >= 0 && status == kOfxStatFailed ? "cancelled by the user" : action_outcome(status, log);
}

} // namespace

Case_Report run_render_case(const Effect_Profile& profile, const Declared_Effect& effect,
                            const Render_Case& c, double cancel_after_seconds)
{
    Case_Report report;
    std::vector<std::string>& failures = report.failures;
    const auto start = std::chrono::steady_clock::now();
    effect_log_path(profile.name); // the log file exists before the effect first looks for it
    {
        // The host lives in this scope, so the report's unpolled stretch is read while the host
        // exists, and the host's teardown falls inside the measured seconds.
        host::Host host(c.host);
        // Recorded requests are what shortage_explained compares with the memory on offer.
        host.options().record_memory_needs = true;
        std::string error;
        // When opening fails, error says why and the report holds that one failure.
        auto plugin = host::Plugin::open(host, profile.binary, 0, error);
        if (!plugin) {
            failures.push_back(error);
            return report;
        }
        if (const OfxStatus s = plugin->load_and_describe(c.context); s != kOfxStatOK) {
            failures.push_back("describe: status " + std::to_string(s));
            return report;
        }
        // Describe runs a second time only when the case asks for it; a failure is recorded, but
        // the case goes on.
        if (c.host.describe_twice &&
            plugin->call(kOfxActionDescribe, &plugin->descriptor(), nullptr, nullptr) != kOfxStatOK)
            failures.push_back("describe again: failed");
        {
            // As a host loads a saved project: clips connected and values set, then the instance created.
            host::Instance instance(*plugin, *plugin->context_descriptor(c.context));
            for (const auto& [name, clip] : c.clips)
                if (clip.image) instance.connect(name, clip.image);
            instance.set_depth(c.depth);
            for (const auto& [name, v] : c.values)
                instance.param(name).value = v;
            // A tail made just before create, so that an assertion raised in create shows in its
            // outcome.
            const Log_Tail created(profile.name);
            if (const OfxStatus s = instance.create(); s != kOfxStatOK) {
                failures.push_back("create instance: " + action_outcome(s, created));
                return report;
            }
            // Computed once for the case; it decides the finite-value check of every render's
            // output.
            const bool finite = c.finite_output_expected(profile);
            // One render for each entry of edits, made after that entry's edits.
            for (size_t k = 0; k < c.edits.size(); ++k) {
                // Follows k only while no failure has been recorded, so it stops at the render in
                // or before which the first failure came.
                if (failures.empty()) report.failing_render = k;
                const std::string render_name = "render " + std::to_string(k);
                for (const User_Edit& e : c.edits[k]) {
                    host::Param_Object& p = instance.param(e.name);
                    // An edit with an empty point sets no value and only sends the change, which
                    // reproduction_command writes as --press.
                    if (!e.point.empty()) p.value = e.point;
                    const Log_Tail log(profile.name);
                    // Needs are forgotten before each edit, so an out of memory from the edit is
                    // judged on the edit's own requests.
                    host.forget_memory_needs();
                    const OfxStatus s = instance.instance_changed(
                        kOfxTypeParameter, e.name, kOfxChangeUserEdited, 0, {c.scale, c.scale});
                    const std::string outcome = action_outcome(s, log);
                    const std::string when = "edit of " + e.name + " before " + render_name;
                    if (!is_declared(outcome)) failures.push_back(when + ": " + outcome);
                    // An edit has no output image for the host to refuse, hence false.
                    if (outcome == "out of memory" && !shortage_explained(profile, c, host, false))
                        failures.push_back(when +
                                           ": out of memory that neither the host's memory nor the "
                                           "case's sizes explain");
                    check_parameters(instance, effect, when, failures);
                    check_host(host, when, failures);
                }
                const host::Render_Request request = c.request(64, true);
                // The case's host options are expected to hold a fill byte here.
                const unsigned char fill = *c.host.fill_byte;
                std::shared_ptr<Image_Buffer> output;
                // Starts as failed, so the output is trusted only when render_once sets a success.
                OfxStatus s = kOfxStatFailed;
                const std::string outcome = render_once(profile, host, instance, request, fill,
                                                        cancel_after_seconds, report, output, s);
                report.outcomes.push_back(outcome);
                if (!is_declared(outcome)) failures.push_back(render_name + ": " + outcome);
                // No output after the render means the host refused to allocate it, which counts
                // as an explained shortage.
                if (outcome == "out of memory" && !shortage_explained(profile, c, host, !output))
                    failures.push_back(render_name +
                                       ": out of memory that neither the host's memory nor the "
                                       "case's sizes explain");
                if (output) {
                    for (const std::string& problem :
                         output_problems(*output, c.host.output_margin, fill, s == kOfxStatOK && finite))
                        failures.push_back(render_name + " (" + outcome + "): " + problem);
                }
                check_host(host, render_name, failures);
                // Only a render that succeeded and has an output is repeated.
                if (s != kOfxStatOK || !output) continue;

                // The same render again into an output that starts as another byte: an effect that leaves
                // pixels unwritten, or reads what it did not write, gives other pixels.
                std::shared_ptr<Image_Buffer> again;
                OfxStatus s_again = kOfxStatFailed;
                std::string again_name = render_name + " repeated";
                std::string again_outcome;
                {
                    // The scope ends right after the second render, so the inputs hold their own
                    // values again before anything else reads them.
                    const Zeroed_Inputs zeroed(c);
                    if (zeroed.any()) again_name += " with the values that are not finite set to 0";
                    again_outcome = render_once(profile, host, instance, request, other_fill(fill),
                                                cancel_after_seconds, report, again, s_again);
                }
                // A cancelled repeat gives no verdict, because its output may be unfinished.
                if (again_outcome == "cancelled by the user") continue;
                // The first render succeeded, so a repeat that fails for any reason other than a
                // cancel is a failure.
                if (s_again != kOfxStatOK || !again) {
                    failures.push_back(again_name + ": " + again_outcome +
                                       " where the first render succeeded");
                    continue;
                }
                for (const std::string& problem :
                     output_problems(*again, c.host.output_margin, other_fill(fill), finite))
                    failures.push_back(again_name + ": " + problem);
                for (const std::string& problem :
                     repeat_differences(*output, *again, c.host.output_margin, profile.repeat_tolerance))
                    failures.push_back(again_name + ": " + problem);
                check_host(host, again_name, failures);
            }
        }
        // Checked after the instance's scope has closed, so images and blocks still held when the
        // instance was destroyed show up here.
        check_host(host, "instance destroyed", failures);
        report.unpolled = host.longest_unpolled_stretch();
    }
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return report;
}

std::string reproduction_command(const Effect_Profile& profile, const Render_Case& c, size_t render)
{
    // Named after the profile and the seed, so running the same case again rewrites the same
    // files. An error creating the folder is ignored; it then shows as write errors below.
    const std::string folder = "/tmp/kv_" + profile.name + "_case_" + std::to_string(c.seed);
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string binary = profile.binary;
    const size_t bundle_end = binary.find(".ofx.bundle");
    // ".ofx.bundle" has 11 characters, so the substring keeps that suffix: a binary at
    // /b/p/x.ofx.bundle/Contents/... gives /b/p/x.ofx.bundle. A path without it is used whole.
    const std::string bundle = bundle_end == std::string::npos ? binary : binary.substr(0, bundle_end + 11);
    // Two levels above the bundle: /b/p/x.ofx.bundle gives /b, under which kv-render is looked for
    // at host/kv-render.
    const std::string build = std::filesystem::path(bundle).parent_path().parent_path().string();

    std::vector<std::string> cannot;
    std::ostringstream cmd;
    cmd << build << "/host/kv-render " << bundle;
    for (const auto& [name, clip] : c.clips) {
        if (!clip.image) continue;
        // An empty image cannot be written to a file, so it is left out of the command and noted.
        if (clip.image->width() <= 0 || clip.image->height() <= 0) {
            cannot.push_back(name + " is an empty image (" + clip.how + "), left out here");
            continue;
        }
        const std::string file = folder + "/" + name + extension_for(clip.image->depth);
        std::string error;
        // A write error is noted, but the file's argument is still added to the command.
        if (!render::write_image(file, *clip.image, false, error)) cannot.push_back(name + ": " + error);
        // The clip named Source goes as -i; every other clip goes as --clip name=file.
        cmd << (name == "Source" ? " -i " : " --clip " + name + "=") << file;
        const OfxRectI b = clip.image->bounds;
        if (b.x1 != 0 || b.y1 != 0)
            cannot.push_back(name + " lies at (" + std::to_string(b.x1) + ", " + std::to_string(b.y1) + ")");
        if (clip.image->pixel_aspect != 1.0)
            cannot.push_back(name + " has pixel aspect " + std::to_string(clip.image->pixel_aspect));
        if (clip.image->premultiplication != kOfxImagePreMultiplied)
            cannot.push_back(name + " is " + clip.image->premultiplication);
    }
    cmd << " -o " << folder << "/output" << extension_for(c.depth) << " --depth " << depth_option(c.depth)
        << " --scale " << c.scale << " --threads " << c.host.cpu_count << " --context "
        << (c.context == kOfxImageEffectContextGeneral ? "general" : "filter");
    // Without a host name in the case, kv-render is told to report none.
    if (c.host.name)
        cmd << " --host " << *c.host.name;
    else
        cmd << " --no-host-name";
    for (const auto& [name, v] : c.values)
        cmd << " --set " << name << "=" << numbers(v);
    // The edits of every render up to and including render are replayed in order, before
    // kv-render's one render; the bound on edits.size() keeps a render number past the end within
    // the edits there are.
    for (size_t k = 0; k <= render && k < c.edits.size(); ++k)
        for (const User_Edit& e : c.edits[k])
            cmd << (e.point.empty() ? " --press " + e.name : " --set " + e.name + "=" + numbers(e.point));
    if (render > 0)
        cannot.push_back("the " + std::to_string(render) + " renders before this one are not repeated");
    const host::Host_Options& h = c.host;
    // Each host option that kv-render cannot reproduce is noted instead of being written on the
    // command line.
    if (h.negative_row_bytes) cannot.push_back("top-down images");
    if (h.output_margin) cannot.push_back("output margin " + std::to_string(h.output_margin));
    if (c.row_padding) cannot.push_back("row padding " + std::to_string(c.row_padding));
    if (!h.prefill_region_of_definition) cannot.push_back("no pre-filled region of definition");
    if (h.describe_twice) cannot.push_back("Describe run twice");
    if (h.file_path_is_bundle) cannot.push_back("file path names the bundle");
    if (h.private_input_copies) cannot.push_back("private input copies");
    if (h.inputs_in_own_depth) cannot.push_back("inputs in their own depth");
    if (h.cpu_count_fails) cannot.push_back("the CPU-count query fails");
    if (!h.multithread_suite) cannot.push_back("no multi-thread suite");
    if (h.memory_limit_bytes >= 0)
        cannot.push_back("image memory limited to " + std::to_string(h.memory_limit_bytes) + " bytes");
    std::string text = cmd.str();
    if (!cannot.empty()) {
        text += "\n  (kv-render does not repeat:";
        for (size_t i = 0; i < cannot.size(); ++i)
            text += (i ? "; " : " ") + cannot[i];
        text += ")";
    }
    return text;
}

void expect_case_succeeds(const Effect_Profile& profile, const Declared_Effect& effect, const Render_Case& c,
                          const std::string& what)
{
    // No cancel deadline is passed, so the case runs to its end however long that takes.
    const Case_Report report = run_render_case(profile, effect, c);
    std::string text;
    for (const std::string& f : report.failures)
        text += "  " + f + "\n";
    EXPECT_TRUE(report.failures.empty()) << what << ":\n" << text << c.describe();
    // Each render must also end "ok": a declared failure such as out of memory passes
    // run_render_case's checks but fails here.
    for (const std::string& outcome : report.outcomes)
        EXPECT_EQ(outcome, "ok") << what << "\n" << c.describe();
}

void run_random_renders(const Effect_Profile& profile, int count, std::uint64_t first_seed)
{
    // Environment values override the arguments; atoi and strtoull give 0 for text that is not a
    // number, so KV_RANDOM_RENDERS=x runs no case.
    if (const char* n = std::getenv("KV_RANDOM_RENDERS")) count = std::atoi(n);
    if (const char* s = std::getenv("KV_RANDOM_SEED")) first_seed = std::strtoull(s, nullptr, 10);
    const bool verbose = std::getenv("KV_RANDOM_VERBOSE") != nullptr;
    double cancel_after = 2.0;
    if (const char* t = std::getenv("KV_RANDOM_RENDER_SECONDS")) cancel_after = std::atof(t);
    double unpolled_bound = profile.unpolled_bound_seconds;
    if (const char* b = std::getenv("KV_RANDOM_UNPOLLED_BOUND")) unpolled_bound = std::atof(b);
    std::string error;
    std::map<std::string, Declared_Effect> effects;
    // What the effect declares is read once for each context and reused by every case; an error
    // ends the test, since ASSERT_TRUE returns from this function.
    for (const char* context : {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}) {
        effects[context] = declared_effect(profile.binary, context, error);
        ASSERT_TRUE(error.empty()) << error;
    }
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The path of this test program plus a filter for the running test; together with
    // KV_RANDOM_SEED and KV_RANDOM_RENDERS=1 it reruns only the failing case.
    const std::string repeat = std::filesystem::read_symlink("/proc/self/exe").string() +
                               " --gtest_filter=" + test->test_suite_name() + "." + test->name();
    std::map<std::string, int> outcomes;
    int ran = 0, renders = 0, failed = 0;
    double slowest = 0, total = 0, worst_latency = -1;
    std::uint64_t slowest_seed = first_seed, worst_latency_seed = first_seed,
                  worst_unpolled_seed = first_seed;
    host::Unpolled_Stretch worst_unpolled;
    // Stops after count cases or at the tenth failing case, whichever comes first.
    for (int i = 0; i < count && failed < 10; ++i) {
        const std::uint64_t seed = first_seed + std::uint64_t(i);
        // The context comes from a generator of its own, seeded from the case's seed, so a given
        // seed always picks the same context, the filter context with a chance of 0.8.
        Random_Draw context_draw(seed ^ 0x5EEDu);
        const std::string context =
            context_draw.chance(0.8) ? kOfxImageEffectContextFilter : kOfxImageEffectContextGeneral;
        const Render_Case c = draw_render_case(profile, effects[context], context, seed);
        if (verbose) std::cout << c.describe() << std::flush;
        Case_Report report = run_render_case(profile, effects[context], c, cancel_after);
        ++ran;
        // Comma expressions: both assignments happen only when the condition holds.
        if (report.cancel_latency > worst_latency)
            worst_latency = report.cancel_latency, worst_latency_seed = seed;
        if (report.unpolled.seconds > worst_unpolled.seconds)
            worst_unpolled = report.unpolled, worst_unpolled_seed = seed;
        // The unpolled bound is checked here rather than in run_render_case, and its failure is
        // added to that case's report.
        if (unpolled_bound > 0 && report.unpolled.seconds > unpolled_bound) {
            std::ostringstream s;
            s << "a render worked " << report.unpolled.seconds
              << " s of processor time without asking the host for the abort (" << report.unpolled.where
              << "), beyond the bound of " << unpolled_bound << " s";
            report.failures.push_back(s.str());
        }
        if (verbose) {
            std::cout << "  " << report.seconds << " s:";
            for (const std::string& o : report.outcomes)
                std::cout << " [" << o << "]";
            std::cout << " longest without a poll " << report.unpolled.seconds << " s";
            if (report.cancel_latency >= 0)
                std::cout << ", cancel answered in " << report.cancel_latency << " s";
            std::cout << std::endl;
        }
        total += report.seconds;
        if (report.seconds > slowest) slowest = report.seconds, slowest_seed = seed;
        for (const std::string& o : report.outcomes) {
            ++renders;
            // Outcomes are counted by their first 120 characters, so long outcomes that share
            // their start are counted together.
            ++outcomes[o.substr(0, 120)];
        }
        if (report.failures.empty()) continue;
        ++failed;
        std::string text;
        for (const std::string& f : report.failures)
            text += "  " + f + "\n";
        ADD_FAILURE() << profile.name << " random render case failed:\n"
                      << text << c.describe() << "repeat: KV_RANDOM_SEED=" << seed << " KV_RANDOM_RENDERS=1 "
                      << repeat << "\nkv-render: " << reproduction_command(profile, c, report.failing_render);
    }
    std::cout << profile.name << " random renders: " << ran << " cases from seed " << first_seed;
    // Shown only when the run stopped at ten failing cases before reaching count.
    if (ran < count) std::cout << " (of " << count << " asked for: stopped after " << failed << " failing)";
    std::cout << ", " << renders << " renders, " << failed << " failing cases, " << total
              << " s; slowest case " << slowest << " s (seed " << slowest_seed
              << "); longest work without an abort poll " << worst_unpolled.seconds
              << " s of processor time (seed " << worst_unpolled_seed;
    if (!worst_unpolled.where.empty()) std::cout << ", " << worst_unpolled.where;
    std::cout << ")";
    if (unpolled_bound > 0) std::cout << ", bound " << unpolled_bound << " s";
    // Prints 0 when no render was cancelled; the seed is then left out.
    std::cout << "; renders cancelled after " << cancel_after << " s returned within "
              << std::max(worst_latency, 0.0) << " s";
    if (worst_latency >= 0) std::cout << " (seed " << worst_latency_seed << ")";
    std::cout << "\n";
    for (const auto& [outcome, n] : outcomes)
        std::cout << "  " << n << " x " << outcome << "\n";
}

} // namespace kv::test
