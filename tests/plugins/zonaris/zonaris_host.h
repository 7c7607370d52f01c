#pragma once
// The Zonaris plug-in loaded into the in-process host, with its log file, and the user's actions its
// tests need.

#include <string>

#include "support/effect_trials/effect_in_host.h"
#include "support/effect_trials/effect_trial.h"

namespace kv::test {

// The log file the effect appends to; created once per test program in a private home folder.
std::string zonaris_log_path();

// Text appended to the effect's log file since the reader was made.
class Zonaris_Log_Reader : public Log_Tail {
public:
    Zonaris_Log_Reader() : Log_Tail("zonaris") {}
};

struct Zonaris_Host : Effect_In_Host {
    explicit Zonaris_Host(host::Host_Options options = {});
};

// Uses up `seconds` of the process's processor time. The focal-distance pick is gated by processor time
// since the last other parameter change, counted from the library's load: a test that picks through a
// freshly loaded plug-in waits this way once (a sleep would use no processor time).
void spend_processor_time(double seconds);

// A user edit of a parameter (the host's instance-changed action); true when the plug-in handled it.
bool user_edit(host::Instance& instance, const std::string& name, OfxPointD render_scale = {1, 1});

} // namespace kv::test
