#pragma once
// The kv-render command: runs one OpenFX plug-in on image files in the in-process host. `args` are the
// command-line words after the program name; help and listings go to `out`, every message about a
// failure to `err`, prefixed "kv-render: ". Inputs, sizes and names are checked before the plug-in does
// any work; the instance is set up as a host loads a saved project (clips connected, values set, then
// created), point moves and button presses follow as user edits in command-line order, then one frame
// is rendered and written so that a failed write leaves the target as it was.

#include <ostream>
#include <string>
#include <vector>

namespace kv::render {

// Exit codes: 0 done, 1 the plug-in failed, 2 bad command line or input, 3 the output was not written.
// With `err_is_terminal`, the phase and the time elapsed are shown in place on `err`.
int run_render_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                       bool err_is_terminal = false);

} // namespace kv::render
