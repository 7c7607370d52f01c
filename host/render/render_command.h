#pragma once
// The kv-render command: runs one OpenFX plug-in on image files in the in-process host. `args` are the
// command-line words after the program name; help and listings go to `out`, every message about a
// failure to `err`, prefixed "kv-render: ".

#include <ostream>
#include <string>
#include <vector>

namespace kv::render {

// Exit codes: 0 done, 1 the plug-in failed, 2 bad command line or input.
int run_render_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace kv::render
