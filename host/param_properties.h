#pragma once
// The properties a parameter of each type starts with, and the value shape of each type.

#include <string>

#include "host_objects.h"

namespace kv::host {

// False for a type the host does not know (kOfxStatErrUnknown) or does not support (set `unsupported`).
bool is_known_param_type(const std::string& type, bool& unsupported);
// Defines the descriptor properties of a new parameter and its value shape.
void init_param_descriptor(Param_Object& param, bool fusion_host);
// Turns a copy of a descriptor into an instance parameter holding its default value.
void init_param_instance(Param_Object& param);

} // namespace kv::host
