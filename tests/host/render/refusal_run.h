#pragma once
// A run of kv-render that must be a refusal before any input is read: run in a runner of its own
// (render_cell_runner.h), so that a reader crashing on a file it should never have opened fails only
// its own case.

#include <string>
#include <vector>

namespace kv::test {

struct Expected_Refusal {
    std::string start;             // how the message starts: "kv-render: cannot read 'IN'"
    std::vector<std::string> says; // what else it holds
};

// Runs kv-render with `args` (Nebulite at radius 0 is put first and last) writing `target`, which is
// made to hold other bytes first, in a folder of its own files; `scratch` is a folder for the runner's
// output. Returns how the run was no refusal as `expected`: its exit code was not 2, it printed anything
// on standard output (read an input or planned the output), its message, or it touched the target or
// left any file beside it. Empty where it was one.
std::string refusal_failures(const std::vector<std::string>& args, const std::string& target,
                             const Expected_Refusal& expected, const std::string& scratch);

// The message of a refusal of the input at `path`, and of a target at `path`.
std::string cannot_read(const std::string& path);
std::string cannot_write(const std::string& path);

// The refusal of the input at `path`, a file of a format kv-render does not read: it says `what` the
// file is, what kv-render reads, and how to convert the file first.
Expected_Refusal unread_input(const std::string& path, const std::string& what);

} // namespace kv::test
