#include "replacing_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>

namespace kv::render {
namespace fs = std::filesystem;

namespace {

std::string system_error(int code)
{
    return std::strerror(code);
}

// Retries a call that a signal interrupted.
template <class Call>
auto retry(Call call)
{
    decltype(call()) r;
    do {
        r = call();
    } while (r < 0 && errno == EINTR);
    return r;
}

// The temporary file a signal removes: the path is built before it is armed, so that the handler only
// calls unlink (async-signal-safe).
char signal_path[PATH_MAX];
volatile std::sig_atomic_t signal_armed = 0;

extern "C" void remove_on_signal(int signal)
{
    if (signal_armed) ::unlink(signal_path);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// The signals that end the program with the temporary file removed: Ctrl-C, a kill, a closed terminal.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};
// The signals of a crash, in kv-render or in a library it runs (a decoder that reads out of bounds,
// divides by zero, aborts): the temporary file goes, and the signal ends the program as it would have.
constexpr int crash_signals[] = {SIGSEGV, SIGFPE, SIGBUS, SIGILL, SIGABRT};

// A stack of its own for the handler, so that it runs after a crash that exhausted the main thread's.
alignas(16) char handler_stack[1 << 16];

// Blocks the ending signals for the object's life, so that arming and disarming happen whole.
class Signals_Held {
public:
    Signals_Held()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int s : ending_signals)
            sigaddset(&set, s);
        ::pthread_sigmask(SIG_BLOCK, &set, &before_);
    }
    ~Signals_Held() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    Signals_Held(const Signals_Held&) = delete;
    Signals_Held& operator=(const Signals_Held&) = delete;

private:
    sigset_t before_;
};

} // namespace

bool standard_error_is_terminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

void remove_temporary_file_on_signals()
{
    struct sigaction action {};
    action.sa_handler = remove_on_signal;
    sigemptyset(&action.sa_mask);
    for (int s : ending_signals) {
        // A hang-up ignored when the program started (under nohup) stays ignored.
        struct sigaction before {};
        if (s == SIGHUP && ::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(s, &action, nullptr);
    }
    // The handler takes the place of any before it for a crash (a sanitizer's report): it raises the
    // signal again under its default action, which ends the program with the signal's status (and a
    // core dump where those are taken), on a stack of its own where the main thread's ran out.
    stack_t stack{};
    stack.ss_sp = handler_stack;
    stack.ss_size = sizeof handler_stack;
    const bool own_stack = ::sigaltstack(&stack, nullptr) == 0;
    action.sa_flags = own_stack ? SA_ONSTACK : 0;
    for (int s : crash_signals)
        ::sigaction(s, &action, nullptr);
    // Past a file-size limit a write fails ("File too large") as on a full disk, instead of ending the
    // program with its file half written.
    ::signal(SIGXFSZ, SIG_IGN);
}

Path_Kind path_kind(const std::string& path, std::string* resolved)
{
    if (resolved) *resolved = path;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Path_Kind::missing;
    if (resolved) {
        std::error_code ec;
        const fs::path real = fs::canonical(path, ec);
        if (!ec) *resolved = real.string();
    }
    if (S_ISREG(st.st_mode)) return Path_Kind::file;
    if (S_ISDIR(st.st_mode)) return Path_Kind::folder;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return Path_Kind::device;
    return Path_Kind::other;
}

std::string kind_text(Path_Kind kind)
{
    switch (kind) {
        case Path_Kind::missing: return "missing";
        case Path_Kind::file: return "a file";
        case Path_Kind::folder: return "a folder";
        case Path_Kind::device: return "a device";
        case Path_Kind::other: return "a pipe or socket";
    }
    return "unknown";
}

long long free_bytes(const std::string& path)
{
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.f_bavail) * static_cast<long long>(st.f_frsize);
}

Replacing_File::~Replacing_File()
{
    discard();
}

void Replacing_File::discard()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    const Signals_Held held;
    if (!temporary_.empty() && !committed_) ::unlink(temporary_.c_str());
    if (!temporary_.empty()) signal_armed = 0;
    temporary_.clear();
}

bool Replacing_File::create(const std::string& target, std::string& error)
{
    discard();
    committed_ = false;
    // Replace what a link leads to, not the link.
    std::error_code ec;
    fs::path real = fs::weakly_canonical(fs::absolute(target, ec), ec);
    if (ec || real.empty()) real = fs::path(target);
    target_ = real.string();
    const fs::path folder = real.parent_path();
    const std::string stem = real.stem().string(), extension = real.extension().string();
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = "." + stem + ".kv-render-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(counter++) + "-" + std::to_string(random() % 100000) +
                                 extension;
        const std::string path = (folder / name).string();
        // Exclusive creation: an existing file (or a planted link) is never written through.
        const Signals_Held held;
        const int fd =
            retry([&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
        if (fd >= 0) {
            fd_ = fd;
            temporary_ = path;
            if (path.size() < sizeof signal_path) {
                std::memcpy(signal_path, path.c_str(), path.size() + 1);
                signal_armed = 1;
            }
            // A file that is replaced keeps its permissions.
            struct stat st {};
            if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, st.st_mode & 07777);
            return true;
        }
        if (errno == ENOENT) {
            // A folder that exists but takes no files (such as /proc) answers as a missing one would.
            struct stat st {};
            error = ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)
                        ? "the folder '" + folder.string() + "' takes no new files"
                        : "there is no folder '" + folder.string() + "'";
            return false;
        }
        if (errno != EEXIST) {
            error = "cannot create a file in '" + folder.string() + "': " + system_error(errno);
            return false;
        }
    }
    error = "cannot create a temporary file in '" + folder.string() + "'";
    return false;
}

bool Replacing_File::write(const std::vector<unsigned char>& bytes, std::string& error)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = retry([&] { return ::write(fd_, bytes.data() + done, bytes.size() - done); });
        if (n < 0) {
            error = system_error(errno);
            return false;
        }
        if (n == 0) {
            error = "nothing written";
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool Replacing_File::write_at(const void* data, size_t size, long long offset, std::string& error)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = retry([&] {
            return ::pwrite(fd_, static_cast<const char*>(data) + done, size - done,
                            static_cast<off_t>(offset) + static_cast<off_t>(done));
        });
        if (n <= 0) {
            error = n < 0 ? system_error(errno) : "nothing written";
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool Replacing_File::read_at(void* data, size_t size, long long offset, size_t& done, std::string& error)
{
    done = 0;
    while (done < size) {
        const ssize_t n = retry([&] {
            return ::pread(fd_, static_cast<char*>(data) + done, size - done,
                           static_cast<off_t>(offset) + static_cast<off_t>(done));
        });
        if (n < 0) {
            error = system_error(errno);
            return false;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool Replacing_File::finish(std::string& error)
{
    if (temporary_.empty()) {
        error = "no file was created";
        return false;
    }
    // After a writer that wrote by name, the file is opened again to flush it.
    int fd = fd_;
    fd_ = -1;
    if (fd < 0) fd = retry([&] { return ::open(temporary_.c_str(), O_WRONLY | O_CLOEXEC); });
    if (fd < 0) {
        error = system_error(errno);
        return false;
    }
    const bool synced = retry([&] { return ::fsync(fd); }) == 0;
    const int sync_error = errno;
    const bool closed = ::close(fd) == 0;
    const int close_error = errno;
    if (!synced || !closed) {
        error = system_error(!synced ? sync_error : close_error);
        return false;
    }
    return true;
}

bool Replacing_File::has_gaps() const
{
    struct stat st {};
    return !temporary_.empty() && ::stat(temporary_.c_str(), &st) == 0 &&
           static_cast<long long>(st.st_blocks) * 512 < static_cast<long long>(st.st_size);
}

std::string Replacing_File::why_writes_fail() const
{
    if (temporary_.empty()) return {};
    const int fd = retry([&] { return ::open(temporary_.c_str(), O_WRONLY | O_CLOEXEC); });
    struct stat st {};
    if (fd < 0) return system_error(errno);
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return {};
    }
    // More than the part of a block that the file's last block may have free.
    static const char zeros[1 << 16] = {};
    std::string why;
    size_t done = 0;
    while (done < sizeof zeros && why.empty()) {
        const ssize_t n = retry([&] {
            return ::pwrite(fd, zeros + done, sizeof zeros - done, st.st_size + static_cast<off_t>(done));
        });
        if (n <= 0)
            why = n < 0 ? system_error(errno) : "nothing written";
        else
            done += static_cast<size_t>(n);
    }
    if (::ftruncate(fd, st.st_size) != 0 && why.empty()) why = system_error(errno);
    ::close(fd);
    return why;
}

bool Replacing_File::commit(std::string& error)
{
    if (temporary_.empty() || fd_ >= 0) {
        error = "the file is not finished";
        return false;
    }
    {
        const Signals_Held held;
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
            error = system_error(errno);
            return false;
        }
        committed_ = true;
        signal_armed = 0;
        temporary_.clear();
    }
    // Make the rename itself durable; a folder that cannot be synced is no failure of the write.
    const int folder = ::open(fs::path(target_).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

} // namespace kv::render
