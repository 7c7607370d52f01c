#pragma once
// Runs kv-render command lines apart from the test program, so that a run that crashes or hangs fails
// its own case readably instead of ending the test program. A runner process (kv_render_cells, in
// tests/host/render_cells/) runs one command after another as a call of
// `kv::render::run_render_command` (a few milliseconds each, where a process of its own takes ten
// times that); when a run ends it, the next run gets a new runner.

#include <string>
#include <vector>

namespace kv::test {

// How a run ended. `code` is the exit code, -1 when the run was ended by a signal (`signal`).
struct Cell_Run {
    int code = -1;
    int signal = 0;
    std::string out; // standard output
    std::string err; // standard error, with anything the process itself printed there (a sanitizer's report)
    bool ended = false;  // the run ended its runner (a crash, the time limit, a sanitizer's report)
    int runs_before = 0; // the runs the same runner had done before this one
};

// A run still going after this many seconds ends its runner and is reported as such.
constexpr unsigned cell_time_limit_seconds = 300;

// Runs `kv-render ARGS` (the arguments after the program's name) in a runner, its standard output
// and error collected through files in `scratch_folder`.
Cell_Run run_render_cell(const std::vector<std::string>& args, const std::string& scratch_folder);

// "exit 2", "killed by signal 11 (Segmentation fault)".
std::string ending_text(const Cell_Run& run);

} // namespace kv::test
