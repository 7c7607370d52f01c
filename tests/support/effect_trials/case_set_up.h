#pragma once
// Hand-made cases that one effect test runs in several ways (failure sweeps, renders at once): a frame
// in a depth, inputs connected as copies of the Source and parameter values, each effect keeping only
// its table of them; and the test bodies those ways share.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/effect_trials/render_case.h"

namespace kv::test {

struct Case_Set_Up {
    std::string name;
    OfxRectI frame;
    host::Pixel_Depth depth;
    std::vector<std::string> source_copies; // inputs connected as copies of the Source
    std::vector<std::pair<std::string, std::vector<double>>> values;
};

// The effect as it declares itself in the filter context; a test failure when it cannot be described.
Declared_Effect filter_effect(const Effect_Profile& profile);

// plain_case of the set-up's frame and depth (the Source drawn from `seed`) in the filter context, with
// its inputs and values.
Render_Case set_up_case(const Declared_Effect& effect, const Case_Set_Up& s, std::uint64_t seed);

// set_up_case for the failure sweeps: in a host of 3 CPUs with no memory limit, so that every failure
// placed is the sweep's own.
Render_Case sweep_set_up_case(const Effect_Profile& profile, const Case_Set_Up& s, std::uint64_t seed);

// An input of `c` replaced by `image`, labelled `how`.
void connect_clip(Render_Case& c, const std::string& name, const std::string& how,
                  std::shared_ptr<host::Image_Buffer> image);

// The failure sweeps (failure_sweep.h) of `c` as test expectations, their reports printed under the
// effect's and the set-up's names.
void expect_memory_failures_handled(const Effect_Profile& profile, const Render_Case& c,
                                    const std::string& set_up, double recovered_tolerance,
                                    double same_tolerance);
void expect_aborts_handled(const Effect_Profile& profile, const Render_Case& c, const std::string& set_up,
                           double same_tolerance);

// renders_at_once (renders_at_once.h) of `cases`, each failure a test failure.
void expect_renders_at_once(const Effect_Profile& profile, const std::vector<Render_Case>& cases, int rounds,
                            double tolerance);

} // namespace kv::test
