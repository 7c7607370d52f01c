/*
 * Wraps the POSIX and glibc calls the framework needs: environment and user-database lookups,
 * folder creation, opening existing files for appending, local time, and stack capture with symbol
 * lookup. The functions share no state. Failures come back as an empty optional, a null handle,
 * false, or empty results. Addresses from stack_addresses can be turned into text with
 * stack_symbol_lines or find_code_symbol.
 */
#include "util/platform.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace kv::platform {

namespace {

// The system hands out these blocks with malloc; they are ours to free.
struct Free_Deleter {
    // backtrace_symbols and __cxa_demangle return malloc'd memory, which must be released with
    // free, not delete.
    void operator()(void* p) const { std::free(p); }
};

} // namespace

std::optional<std::string> environment_variable(const char* name)
{
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
}

std::optional<std::string> user_database_home()
{
    // The re-entrant lookup: hosts call in from several threads.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when no limit is set, so a fixed starting size is used instead.
    if (size <= 0) size = 16384;
    std::vector<char> buffer(static_cast<size_t>(size));
    for (;;) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        // The buffer doubles while the entry does not fit: 16384, 32768, 65536 and so on up to 1
        // MiB. Once the buffer is 1 MiB, another ERANGE falls through and is reported as no entry.
        if (error == ERANGE && buffer.size() < (size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
        return std::string(found->pw_dir);
    }
}

bool create_private_folder(const std::string& path)
{
    return ::mkdir(path.c_str(), 0700) == 0;
}

std::FILE* open_existing_for_append(const std::string& path)
{
    // No O_CREAT: a missing file stays missing.
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "a+");
    // On failure the descriptor is closed here; on success the FILE owns it and fclose closes it.
    if (!file) ::close(fd);
    return file;
}

std::tm local_time(std::time_t t)
{
    std::tm local{};
    ::localtime_r(&t, &local);
    return local;
}

// Kept out of line so that its own frame is always the first one captured, and dropped.
[[gnu::noinline]] std::vector<void*> stack_addresses(int max_frames)
{
    if (max_frames <= 0) return {};
    // There is one extra slot for this function's own frame: max_frames 8 asks backtrace for 9
    // addresses, and the first one is then erased.
    std::vector<void*> addresses(static_cast<size_t>(max_frames) + 1);
    const int count = ::backtrace(addresses.data(), static_cast<int>(addresses.size()));
    if (count <= 1) return {};
    addresses.resize(static_cast<size_t>(count));
    addresses.erase(addresses.begin());
    return addresses;
}

std::vector<std::string> stack_symbol_lines(const std::vector<void*>& addresses)
{
    std::vector<std::string> lines(addresses.size());
    if (addresses.empty()) return lines;
    // backtrace_symbols returns one block holding the pointer array and its strings, so a single
    // free releases everything. A null result leaves every line empty.
    const std::unique_ptr<char*, Free_Deleter> symbols(
        ::backtrace_symbols(addresses.data(), static_cast<int>(addresses.size())));
    if (symbols) {
        for (size_t i = 0; i < addresses.size(); ++i)
            lines[i] = symbols.get()[i] ? symbols.get()[i] : "";
    }
    return lines;
}

std::optional<Code_Symbol> find_code_symbol(void* address)
{
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_sname == nullptr) return std::nullopt;
    Code_Symbol symbol;
    symbol.name = info.dli_sname;
    if (info.dli_sname[0] == '_') {
        int status = 0;
        const std::unique_ptr<char, Free_Deleter> demangled(
            abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status));
        if (status == 0 && demangled) symbol.name = demangled.get();
    }
    symbol.offset = static_cast<char*>(address) - static_cast<char*>(info.dli_saddr);
    return symbol;
}

} // namespace kv::platform
