#pragma once
// Runs kv-render command lines apart from the test program, so that a run that crashes or hangs
// fails its own case readably instead of ending the test program. A runner process runs one command
// after another as a call of `kv::render::run_render_command` (a few milliseconds each, where a
// process of its own takes ten times that); when a run ends it, the next run gets a new runner. The
// runners are forked from a helper process that the test program forks before its first test, while
// the image library has started no thread: a child of a process whose thread pools are running
// (the image library's, OpenEXR's) would inherit the pools without their threads.

#include <string>
#include <vector>

namespace kv::test {

// How a run ended. `code` is the exit code, -1 when the run was ended by a signal (`signal`).
struct Cell_Run {
    int code = -1;
    int signal = 0;
    std::string out; // standard output
    std::string err; // standard error, with anything the process itself printed there (a sanitizer's report)
    int runs_before = 0; // the runs the same runner had done before this one
};

// A run still going after this many seconds is killed and reported as such.
constexpr unsigned cell_time_limit_seconds = 300;

// Runs `kv-render ARGS` (the arguments after the program's name) in a runner, its standard output
// and error collected through files in `scratch_folder`.
Cell_Run run_render_cell(const std::vector<std::string>& args, const std::string& scratch_folder);

// "exit 2", "killed by signal 11 (Segmentation fault)".
std::string ending_text(const Cell_Run& run);

} // namespace kv::test
