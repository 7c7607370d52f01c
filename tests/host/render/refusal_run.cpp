/*
 * Checks that a kv-render run is a refusal as expected. refusal_failures fills the target with
 * known bytes, lists its folder, and runs kv-render with the Nebulite plug-in and radius=0 in a
 * runner of its own. It then compares the exit code, both outputs, the target's bytes and the
 * folder's names against what was there before. cannot_read, cannot_write and unread_input build
 * the messages a refusal is expected to start with or say.
 */
#include "refusal_run.h"

#include <filesystem>
#include <fstream>
#include <set>

#include "render_cell_runner.h"
#include "test_file_bytes.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;

// The target's bytes before the run; finding any other bytes afterwards means the run wrote,
// replaced or removed it.
const std::string earlier_bytes = "an earlier render, to be replaced only by a whole file\n";

std::set<std::string> files_in(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

} // namespace

std::string cannot_read(const std::string& path)
{
    return "kv-render: cannot read '" + path + "': ";
}

std::string cannot_write(const std::string& path)
{
    return "kv-render: cannot write '" + path + "': ";
}

std::string refusal_failures(const std::vector<std::string>& args, const std::string& target,
                             const Expected_Refusal& expected, const std::string& scratch)
{
    // The target is written before the folder is listed, so it is in `before` and never counted as
    // a file left beside it.
    std::ofstream(target, std::ios::binary) << earlier_bytes;
    const fs::path folder = fs::path(target).parent_path();
    const std::set<std::string> before = files_in(folder);
    std::vector<std::string> command = {KV_NEBULITE_PLUGIN};
    command.insert(command.end(), args.begin(), args.end());
    // After the caller's arguments, so these settings come last on the command line.
    command.insert(command.end(), {"--set", "radius=0"});
    const Cell_Run run = run_render_cell(command, scratch);
    std::string failures;
    const auto fail = [&](const std::string& why) { failures += "    " + why + "\n"; };
    if (run.code != 2) fail(ending_text(run) + ", want 2");
    if (!run.out.empty()) fail("printed on standard output (an input read, or the output planned)");
    if (!run.err.starts_with(expected.start)) fail("the message does not start \"" + expected.start + "\"");
    for (const std::string& text : expected.says)
        if (run.err.find(text) == std::string::npos) fail("the message does not say \"" + text + "\"");
    if (bytes_of_file(target) != earlier_bytes) fail("the target was replaced or removed");
    // A name present now but not before is a file the run left beside the target.
    for (const std::string& name : files_in(folder))
        if (!before.count(name)) fail("left " + name + " beside the target");
    if (failures.empty()) return {};
    // The run's own output is appended, so a failure shows what kv-render actually said.
    return failures + "    said: " + run.out + run.err + "\n";
}

Expected_Refusal unread_input(const std::string& path, const std::string& what)
{
    return {cannot_read(path), {what, "kv-render reads OpenEXR, TIFF, PNG", "oiiotool converts it first"}};
}

} // namespace kv::test
