#pragma once
// --list: what a plug-in offers in one context, as a user reads it before writing a command line: its
// identifier, version and label, binary, contexts and depths, then its clips and every parameter
// (name, label, kind, default, ranges and options, one line each).

#include <ostream>

#include "host_objects.h"
#include "plugin.h"

namespace kv::render {

// Lists `plugin` as described in `context` on `out`.
void list_plugin(host::Plugin& plugin, const host::Effect& context, std::ostream& out);

} // namespace kv::render
