#pragma once
// The operating-system calls of the framework, and nothing else: the rest of src/ asks the system
// only through these functions, so moving to another system means rewriting this one file pair.
// Each function is a thin wrapper; the rules built on top of them live with their callers.

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace kv::platform {

// The value of an environment variable, or nothing when it is not set (an empty value is a value).
std::optional<std::string> environment_variable(const char* name);

// The home directory in the user database entry of the real user; nothing when there is no entry.
// Safe to call from several threads at once.
std::optional<std::string> user_database_home();

// Creates a folder that only its owner may read, write and enter. An existing folder or a failure
// is reported as false and changes nothing.
bool create_private_folder(const std::string& path);

// Opens an existing file for appending ("a+") and never creates it, so there is no window between
// testing for the file and opening it; null when the file is missing or cannot be opened. The
// handle is closed with std::fclose.
std::FILE* open_existing_for_append(const std::string& path);

// The local calendar time of t; safe to call from several threads at once.
std::tm local_time(std::time_t t);

// The return addresses of the calling thread, innermost first, starting with the caller of this
// function (this function's own frame is left out); at most max_frames of them.
std::vector<void*> stack_addresses(int max_frames);

// One descriptive line per address (module, symbol, address), as the system formats it; empty
// lines when the system cannot describe them.
std::vector<std::string> stack_symbol_lines(const std::vector<void*>& addresses);

// The symbol whose code holds address: its name (demangled when the name begins with '_' and can
// be demangled, the raw name otherwise) and the distance of address from the symbol's start.
// Nothing when the address resolves to no symbol name.
struct Code_Symbol {
    std::string name;
    std::ptrdiff_t offset = 0;
};
std::optional<Code_Symbol> find_code_symbol(void* address);

} // namespace kv::platform
