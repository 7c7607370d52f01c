#pragma once
// What the framework needs to know of its environment: the only place that asks for these facts
// (through the operating-system calls of util/platform).

#include <cstdint>
#include <string>

namespace kv {

// The user's home folder, always ending in "/": HOME, else HOMEPATH, else the user database entry of
// the real user; "/" when nothing is found.
std::string home_folder();

// home_folder() + "korvane/"; with create, the folder is made (owner-only) unless it exists.
std::string data_folder(bool create);

// The hardware thread count (at least 1), capped at requested when requested > 0.
int64_t cpu_count(int64_t requested);
// The same rule for a given hardware count.
int64_t cpu_count(int64_t requested, int64_t hardware);

// The name of the platform the plug-ins are made for: "OSX".
std::string platform_name();

// Byte alignment of the row pitch of 2-D buffers.
int64_t memory_alignment();

} // namespace kv
