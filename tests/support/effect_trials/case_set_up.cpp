/*
 * Builds render cases from set-up tables and turns the failure sweeps and the concurrent-render
 * runs into gtest expectations. A case starts from the effect as filter_effect describes it;
 * set_up_case adds the extra inputs and the parameter values, and sweep_set_up_case also fixes the
 * host for the sweeps. Each expect_ helper prints its report and fails the test on any failure the
 * report lists.
 */
#include "support/effect_trials/case_set_up.h"

#include <gtest/gtest.h>

#include <iostream>

#include "ofx_api.h"
#include "support/effect_trials/failure_sweep.h"
#include "support/effect_trials/renders_at_once.h"

namespace kv::test {

Declared_Effect filter_effect(const Effect_Profile& profile)
{
    std::string error;
    Declared_Effect effect = declared_effect(profile.binary, kOfxImageEffectContextFilter, error);
    EXPECT_TRUE(error.empty()) << error;
    return effect;
}

Render_Case set_up_case(const Declared_Effect& effect, const Case_Set_Up& s, std::uint64_t seed)
{
    Render_Case c = plain_case(effect, kOfxImageEffectContextFilter, s.frame, s.depth, seed);
    // Each copy is given the same shared image object as the Source, not a duplicate of its
    // pixels.
    for (const std::string& clip : s.source_copies)
        connect_clip(c, clip, "as the source", c.clips["Source"].image);
    for (const auto& [name, v] : s.values)
        set_case_value(c, name, v);
    return c;
}

Render_Case sweep_set_up_case(const Effect_Profile& profile, const Case_Set_Up& s, std::uint64_t seed)
{
    Render_Case c = set_up_case(filter_effect(profile), s, seed);
    c.host.cpu_count = 3;
    c.host.memory_limit_bytes = -1;
    return c;
}

void connect_clip(Render_Case& c, const std::string& name, const std::string& how,
                  std::shared_ptr<host::Image_Buffer> image)
{
    // operator[] creates the entry when `name` is not yet an input of the case, so a new name adds
    // an input and an existing one is replaced.
    c.clips[name].how = how;
    c.clips[name].image = std::move(image);
}

void expect_memory_failures_handled(const Effect_Profile& profile, const Render_Case& c,
                                    const std::string& set_up, double recovered_tolerance,
                                    double same_tolerance)
{
    const Sweep_Report report = sweep_memory_failures(profile, c, {}, recovered_tolerance, same_tolerance);
    std::cout << profile.name << " memory failures, " << set_up << ": " << describe(report) << "\n";
    EXPECT_TRUE(report.failures.empty()) << set_up << ": " << describe(report);
    // Memory failure points and the places they were put must be both zero or both non-zero.
    EXPECT_EQ(report.points > 0, report.places > 0) << set_up;
}

void expect_aborts_handled(const Effect_Profile& profile, const Render_Case& c, const std::string& set_up,
                           double same_tolerance)
{
    const Sweep_Report report = sweep_aborts(profile, c, {}, same_tolerance);
    std::cout << profile.name << " aborts, " << set_up << ": " << describe(report) << "\n";
    EXPECT_TRUE(report.failures.empty()) << set_up << ": " << describe(report);
    // An abort sweep that found no point at which to abort would test nothing, so at least one
    // point is required.
    EXPECT_GT(report.points, 0) << set_up;
}

void expect_renders_at_once(const Effect_Profile& profile, const std::vector<Render_Case>& cases, int rounds,
                            double tolerance)
{
    for (const std::string& f : renders_at_once(profile, cases, rounds, tolerance))
        ADD_FAILURE() << f;
}

} // namespace kv::test
