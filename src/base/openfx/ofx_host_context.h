#pragma once
// The host record the OpenFX binding hands to effects, and the fixed clip names the binding uses.

#include <string>

#include "base/host_context.h"

namespace kv {

std::string source_clip_name(); // "Source"
std::string output_clip_name(); // "Output"

namespace ofx {

Host_Context host_context();

// The host family from the host's name; decided afresh at each call.
Plugin_Host plugin_host();

// Lets the host tests read the name from the OpenFX host description.
void install_host_name_source();

} // namespace ofx
} // namespace kv
