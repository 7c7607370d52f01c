#pragma once
// The Nebulite plug-in loaded into the in-process host, with its log file.

#include <string>

#include "support/effect_trials/effect_in_host.h"

namespace kv::test {

// The log file the effect appends to; created once per test program in a private home folder.
std::string nebulite_log_path();

struct Nebulite_Host : Effect_In_Host {
    explicit Nebulite_Host(host::Host_Options options = {});
};

} // namespace kv::test
