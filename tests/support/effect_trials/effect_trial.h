#pragma once
// Runs an effect in the in-process host the way the robustness trials need it: a random render case
// with every check (status a success or a declared failure, "out of memory" only where the host's memory
// or the case's sizes explain it, canaries in the output's row padding and before and after its rows
// untouched, finite float output, each successful render repeated into an output of another fill byte
// with the same pixels (at render scale 1 from inputs whose values that are not finite are set to 0),
// parameters left in range by the user's edits,
// every image and block of image memory given back after each action and after the instance is gone), and the
// shell command that repeats a case with kv-render.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host.h"
#include "image_buffer.h"
#include "support/effect_trials/render_case.h"

namespace kv::test {

// Text the effect appended to its log file (<name>_ofx.log in the program's private home folder) since
// the tail was made.
class Log_Tail {
public:
    explicit Log_Tail(const std::string& effect_name);
    std::string text() const;
    // How often `needle` occurs in the text.
    int count(const std::string& needle) const;
    // The first assertion report's head line since the tail was made ("" when there is none), without
    // its fixed prefix: "(condition) in file line N. message".
    std::string assertion() const;

private:
    std::string path_;
    long start_ = 0;
};

// How an action ended: "ok", "out of memory", "assertion: <head line>", or "undeclared failure (status
// N)" when it failed with neither an assertion nor a memory shortage to show for it.
std::string action_outcome(int status, const Log_Tail& log);
bool is_declared(const std::string& outcome);

// Problems of an output image whose render window lies `margin` pixels inside its bounds: canary bytes
// (row padding, the guard before and after the rows) that do not hold `fill` any more, and with
// `finite_expected` float values inside the window that are not finite. Empty when there are none.
std::vector<std::string> output_problems(const host::Image_Buffer& output, int margin, unsigned char fill,
                                         bool finite_expected);

// Adds to `failures` every violation the host saw and every image or block of image memory still held,
// each prefixed by `when`.
void check_host(host::Host& host, const std::string& when, std::vector<std::string>& failures);

struct Case_Report {
    std::vector<std::string> failures; // empty when the case held
    std::vector<std::string> outcomes; // of each render, as action_outcome gives them
    size_t failing_render = 0;         // the render before or in which the first failure came
    double seconds = 0;
    double cancel_latency = -1;      // the longest time a render took to return once cancelled; -1: none was
    host::Unpolled_Stretch unpolled; // the longest over the case's renders
};

// Runs `c` in a host of its own; `effect` is what the effect declares in the case's context. A render
// still running after `cancel_after_seconds` (if above 0) is cancelled through the host's abort, as a
// user would; it then ends "cancelled by the user". Bounds nothing in time: the report holds the
// longest stretch without an abort poll and the slowest answer to the cancel.
Case_Report run_render_case(const Effect_Profile& profile, const Declared_Effect& effect,
                            const Render_Case& c, double cancel_after_seconds = 0);

// Writes the inputs of `c` into a folder under /tmp and returns the command line that renders its
// render number `render` with kv-render (every edit before it included), followed by what the command
// line cannot express.
std::string reproduction_command(const Effect_Profile& profile, const Render_Case& c, size_t render);

// The random-render trial of an effect as a test: `count` cases from seed `first_seed` on, each checked
// by run_render_case; a failing case fails the test with its description, the command that repeats it in
// this program and the kv-render command. KV_RANDOM_RENDERS=N and KV_RANDOM_SEED=S in the environment
// set the count and the first seed (a long run: KV_RANDOM_RENDERS=20000); KV_RANDOM_VERBOSE=1 prints
// every case as it starts and how it ended. A render still running after 2 s (KV_RANDOM_RENDER_SECONDS)
// is cancelled through the host, as a user would: values at the ends of their ranges may ask for renders
// of hours. Whether a render is cancelled or ends first changes no verdict. A case in which a thread of
// a render works longer than Effect_Profile::unpolled_bound_seconds of its processor time without an
// abort poll fails (KV_RANDOM_UNPOLLED_BOUND=S sets another bound for a run, 0 none). The trial stops
// after 10 failing cases. Prints a summary: the cases run, renders, how they ended, the slowest case,
// the longest stretch without a poll and the slowest answer to a cancel in wall-clock time (reported,
// not bounded: a busy machine stretches it), each with the seed of its case.
void run_random_renders(const Effect_Profile& profile, int count, std::uint64_t first_seed);

// Runs `c` and expects every check to hold and every render to succeed.
void expect_case_succeeds(const Effect_Profile& profile, const Declared_Effect& effect, const Render_Case& c,
                          const std::string& what);

// The private home folder's log for `effect_name`, made on first use (before the effect is loaded).
std::string effect_log_path(const std::string& effect_name);

} // namespace kv::test
