#pragma once
// One render of an effect repeated with a failure placed at every point the host can place one, in a
// single instance as a host would meet it: every image-memory request refused in turn, the memory limit
// set just below every peak the render reaches, the host's abort answered from many of its queries on.
// Each such render must end cleanly: out of memory or aborted (or, where the effect recovers, as
// Zonaris does by refining its tiles, with the right image), nothing written outside the output, every
// image and block of image memory given back; and the render right after it, with the failure gone,
// must give the right image.

#include <map>
#include <string>
#include <vector>

#include "support/effect_trials/render_case.h"

namespace kv::test {

struct Sweep_Report {
    long long points = 0;                // failures placed
    long long places = 0;                // memory requests or abort queries of the undisturbed render
    std::map<std::string, int> outcomes; // how the disturbed renders ended
    std::vector<std::string> failures;   // empty when every point held
};

// Where failures are placed among `places` (memory requests, limits, abort queries): every one below
// `first`, and `spread` more spread evenly over the rest.
struct Sweep_Points {
    int first = 24;
    int spread = 32;
};

// `c`: the set-up (its first render only; no edits). A render that recovers from a shortage may differ
// from the undisturbed one by `recovered_tolerance` (largest channel difference, white 1); the render
// after each failure, with the failure gone, must equal it within `same_tolerance`.
Sweep_Report sweep_memory_failures(const Effect_Profile& profile, const Render_Case& c, Sweep_Points points,
                                   double recovered_tolerance, double same_tolerance);

// Abort answered from query n on, n taken from the undisturbed render's queries by `points`.
Sweep_Report sweep_aborts(const Effect_Profile& profile, const Render_Case& c, Sweep_Points points,
                          double same_tolerance);

// Largest channel difference of two outputs (white 1); infinity when their bounds differ or a value
// differs in being finite.
double image_difference(const host::Image_Buffer& a, const host::Image_Buffer& b);

// The report as a test message: points, places, outcomes, failures.
std::string describe(const Sweep_Report& report);

} // namespace kv::test
