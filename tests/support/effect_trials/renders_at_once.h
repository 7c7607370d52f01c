#pragma once
// Instances of one effect in one host rendering at the same time, each from a host thread of its own,
// as a host that renders several frames or nodes at once does. Each instance is first rendered alone;
// every render made at the same time as the others must succeed and give that image.

#include <string>
#include <vector>

#include "support/effect_trials/render_case.h"

namespace kv::test {

// One instance per case (its clips, values, depth and scale; the host is made with the first case's
// options). Each renders `rounds` times at once with the others. Returns what went wrong: a failed
// render, or one that differs from the instance's render alone by more than `tolerance` (largest
// channel difference, white 1); empty when all held.
std::vector<std::string> renders_at_once(const Effect_Profile& profile, const std::vector<Render_Case>& cases,
                                         int rounds, double tolerance);

} // namespace kv::test
