#pragma once
// What a plug-in's status means, for the messages of a failed action: the status's name as OpenFX
// gives it, and what it most likely means for the user of kv-render.

#include <string>

#include "ofx_core.h"

namespace kv::render {

// "kOfxStatErrMemory (status 8)"; "an unknown status (status N)" for one OpenFX does not define.
std::string status_name(OfxStatus s);

// What a failed status most likely means for the user.
std::string status_meaning(OfxStatus s);

} // namespace kv::render
