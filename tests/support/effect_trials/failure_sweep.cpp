/*
 * Runs one render case in a host of its own, first undisturbed to get a reference image and a
 * count of places where a failure can be placed, then again with one failure per picked place.
 * Session owns the host, plugin and instance for the whole sweep, so every disturbed render and
 * the clean render after it reuse one instance, and all problems go into the caller's failure
 * list. The sweeps steer the host only through its options: a refusal, limit or abort point is set
 * before a render and reset to -1 right after it.
 */
#include "support/effect_trials/failure_sweep.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <sstream>

#include "ofx_api.h"
#include "plugin.h"
#include "support/effect_trials/effect_trial.h"

namespace kv::test {

using host::Image_Buffer;

// Keeps the largest absolute channel difference over a's bounds; equal values and pairs of NaN
// count as zero, so two images with NaN in the same places still compare as 0.
double image_difference(const Image_Buffer& a, const Image_Buffer& b)
{
    // Images with different bounds cannot be compared pixel by pixel, so they report infinity.
    if (a.bounds.x1 != b.bounds.x1 || a.bounds.x2 != b.bounds.x2 || a.bounds.y1 != b.bounds.y1 ||
        a.bounds.y2 != b.bounds.y2)
        return INFINITY;
    double worst = 0;
    for (int y = a.bounds.y1; y < a.bounds.y2; ++y)
        for (int x = a.bounds.x1; x < a.bounds.x2; ++x)
            for (int c = 0; c < 4; ++c) {
                const float u = a.get(x, y, c), v = b.get(x, y, c);
                if (u == v || (std::isnan(u) && std::isnan(v))) continue;
                // A difference that is not finite, such as 1 against NaN or +inf against -inf,
                // makes the result infinite and so exceeds any finite tolerance.
                worst = std::max(worst, std::isfinite(u - v) ? double(std::fabs(u - v)) : INFINITY);
            }
    return worst;
}

namespace {

// The case's instance in a host of its own, set up as run_render_case does.
class Session {
public:
    // On a load, describe or create failure it records a message and leaves instance_ empty, so
    // ready() is false; callers must check ready() before render, which dereferences instance_.
    Session(const Effect_Profile& profile, const Render_Case& c, std::vector<std::string>& failures)
        : profile_(profile), c_(c), failures_(failures), host_(c.host)
    {
        effect_log_path(profile.name);
        std::string error;
        plugin_ = host::Plugin::open(host_, profile.binary, 0, error);
        if (!plugin_ || plugin_->load_and_describe(c.context) != kOfxStatOK) {
            failures.push_back("cannot load and describe: " + error);
            return;
        }
        instance_ = std::make_unique<host::Instance>(*plugin_, *plugin_->context_descriptor(c.context));
        for (const auto& [name, clip] : c.clips)
            if (clip.image) instance_->connect(name, clip.image);
        instance_->set_depth(c.depth);
        for (const auto& [name, v] : c.values)
            instance_->param(name).value = v;
        if (instance_->create() != kOfxStatOK) {
            failures.push_back("create instance failed");
            instance_.reset();
        }
    }
    ~Session()
    {
        // The instance is destroyed before the host check, so the check under "instance destroyed"
        // sees what the instance's destruction gave back.
        instance_.reset();
        check_host(host_, "instance destroyed", failures_);
    }
    bool ready() const { return instance_ != nullptr; }
    host::Host& host() { return host_; }

    // One render; `outcome` as action_outcome gives it; canaries and the host checked under `when`.
    OfxStatus render(std::shared_ptr<Image_Buffer>& output, std::string& outcome, const std::string& when)
    {
        const host::Render_Request request = c_.request(32, true);
        const Log_Tail log(profile_.name);
        const OfxStatus s = instance_->render(request, output);
        outcome = action_outcome(s, log);
        // Output problems are checked whenever an output exists, even after a failed render; the
        // last argument tells output_problems whether the render succeeded.
        if (output)
            for (const std::string& p : output_problems(*output, c_.host.output_margin,
                                                        c_.host.fill_byte.value_or(0), s == kOfxStatOK))
                failures_.push_back(when + ": " + p);
        check_host(host_, when, failures_);
        return s;
    }

    // The render after a failure: it must succeed and equal `reference` within `tolerance`.
    void expect_right_image(const Image_Buffer& reference, double tolerance, const std::string& when)
    {
        std::shared_ptr<Image_Buffer> output;
        std::string outcome;
        // A success without an output counts as a failure as well.
        if (render(output, outcome, when + ", then undisturbed") != kOfxStatOK || !output) {
            failures_.push_back(when + ", then undisturbed: " + outcome);
            return;
        }
        const double d = image_difference(reference, *output);
        if (d > tolerance)
            failures_.push_back(when + ", then undisturbed: differs from the first render by " +
                                std::to_string(d));
    }

private:
    // References: the Session must not outlive the profile, the case or the failure vector it was
    // given.
    const Effect_Profile& profile_;
    const Render_Case& c_;
    std::vector<std::string>& failures_;
    // Declared before plugin_ and instance_, so it is built first and destroyed after both.
    host::Host host_;
    std::unique_ptr<host::Plugin> plugin_;
    std::unique_ptr<host::Instance> instance_;
};

// Indices into `count` places as `points` picks them.
std::vector<long long> picked(long long count, Sweep_Points points)
{
    std::set<long long> at;
    for (long long n = 0; n < points.first && n < count; ++n)
        at.insert(n);
    // count*i/spread runs from 0 to count, the top clamped to count-1; with count 100, first 24
    // and spread 32 this adds 0, 3, 6 ... 96, 99 to 0..23, and the set drops duplicates and sorts.
    // A count of 0 yields no indices.
    for (int i = 0; i <= points.spread && count > 0; ++i)
        at.insert(std::min(count - 1, count * i / std::max(points.spread, 1)));
    return {at.begin(), at.end()};
}

} // namespace

Sweep_Report sweep_memory_failures(const Effect_Profile& profile, const Render_Case& c, Sweep_Points points,
                                   double recovered_tolerance, double same_tolerance)
{
    Sweep_Report report;
    // The reference render records each memory request's amount with no limit, giving both the
    // places to refuse and the amounts to limit below.
    Render_Case recorded = c;
    recorded.host.record_memory_needs = true;
    recorded.host.memory_limit_bytes = -1;
    Session s(profile, recorded, report.failures);
    if (!s.ready()) return report;
    host::Host& host = s.host();
    std::shared_ptr<Image_Buffer> reference;
    std::string outcome;
    if (s.render(reference, outcome, "undisturbed render") != kOfxStatOK) {
        report.failures.push_back("undisturbed render: " + outcome);
        return report;
    }
    const std::vector<long long> needs = host.memory_needs();
    // Recording stops here, so later disturbed renders do not add to the recorded needs.
    host.options().record_memory_needs = false;
    report.places = static_cast<long long>(needs.size());

    // A disturbed render ends short of memory, or recovers with the right image.
    auto disturbed = [&](const std::string& when) {
        std::shared_ptr<Image_Buffer> output;
        std::string how;
        const OfxStatus status = s.render(output, how, when);
        ++report.points;
        ++report.outcomes[how];
        if (status == kOfxStatOK) {
            const double d = image_difference(*reference, *output);
            if (d > recovered_tolerance)
                report.failures.push_back(when + ": recovered, but differs by " + std::to_string(d));
        } else if (status != kOfxStatErrMemory) {
            report.failures.push_back(when + ": " + how);
        }
    };
    for (const long long k : picked(report.places, points)) {
        const std::string when = "memory request " + std::to_string(k) + " refused";
        // The host's request counter runs on across renders, so offsetting by it makes the refusal
        // fall on request k of the next render.
        host.options().refuse_memory_request = host.memory_requests() + k;
        disturbed(when);
        host.options().refuse_memory_request = -1;
        s.expect_right_image(*reference, same_tolerance, when);
    }
    // Limits just below the amounts the render held at its requests.
    const std::vector<long long> amounts = [&] {
        // Sorted and without duplicates, so each distinct amount gets one limit.
        const std::set<long long> distinct(needs.begin(), needs.end());
        return std::vector<long long>(distinct.begin(), distinct.end());
    }();
    for (const long long i : picked(static_cast<long long>(amounts.size()), points)) {
        const long long need = amounts[static_cast<size_t>(i)];
        const std::string when = "memory limited to " + std::to_string(need - 1) + " bytes";
        host.options().memory_limit_bytes = need - 1;
        disturbed(when);
        host.options().memory_limit_bytes = -1;
        s.expect_right_image(*reference, same_tolerance, when);
    }
    return report;
}

Sweep_Report sweep_aborts(const Effect_Profile& profile, const Render_Case& c, Sweep_Points points,
                          double same_tolerance)
{
    Sweep_Report report;
    Session s(profile, c, report.failures);
    if (!s.ready()) return report;
    host::Host& host = s.host();
    std::shared_ptr<Image_Buffer> reference;
    std::string outcome;
    // The abort query counter is cumulative; the difference across the reference render gives its
    // own query count.
    const long before = host.abort_queries();
    if (s.render(reference, outcome, "undisturbed render") != kOfxStatOK) {
        report.failures.push_back("undisturbed render: " + outcome);
        return report;
    }
    report.places = host.abort_queries() - before;
    for (const long long n : picked(report.places, points)) {
        const std::string when = "abort from query " + std::to_string(n);
        const long start = host.abort_queries();
        // Set relative to the counter, the abort is answered from query n of this render on.
        host.options().abort_after_queries = start + n;
        std::shared_ptr<Image_Buffer> output;
        std::string how;
        const OfxStatus status = s.render(output, how, when);
        // True only when this render asked more than n times, i.e. the abort answer was actually
        // given.
        const bool answered = host.abort_queries() > start + n;
        host.options().abort_after_queries = -1;
        ++report.points;
        // Several workers ask at once: a render may finish before its last query is answered.
        if (status == kOfxStatFailed && answered && how.rfind("undeclared", 0) == 0) how = "aborted";
        ++report.outcomes[how];
        // An abort can be ignored: a finished render must still match the reference.
        if (status == kOfxStatOK) {
            const double d = image_difference(*reference, *output);
            if (d > same_tolerance)
                report.failures.push_back(when + ": finished, but differs by " + std::to_string(d));
        } else if (how != "aborted") {
            report.failures.push_back(when + ": " + how);
        }
        s.expect_right_image(*reference, same_tolerance, when);
    }
    return report;
}

std::string describe(const Sweep_Report& report)
{
    std::ostringstream s;
    // Outcomes come in the map's key order, then each failure on its own indented line.
    s << report.points << " failure points over " << report.places << " places:";
    for (const auto& [how, n] : report.outcomes)
        s << " " << n << " x " << how << ";";
    for (const std::string& f : report.failures)
        s << "\n  " << f;
    return s.str();
}

} // namespace kv::test
