#pragma once
// Files as the renderer reads and writes them: what a path names, and an output file that replaces its
// target only once it is complete. The operating-system calls of the renderer live here.

#include <string>
#include <vector>

namespace kv::render {

enum class Path_Kind { missing, file, folder, device, other };

// What `path` names, following links; `resolved` receives the path with links followed (or the path
// itself when it does not exist).
Path_Kind path_kind(const std::string& path, std::string* resolved = nullptr);

// "a folder", "a device", "a pipe or socket", ... for messages.
std::string kind_text(Path_Kind kind);

// The bytes still free for this user on the disk that holds `path`, or -1 when unknown.
long long free_bytes(const std::string& path);

// Whether standard error is a terminal (where progress may be shown in place).
bool standard_error_is_terminal();

// Makes SIGINT, SIGTERM and SIGHUP (unless ignored, under nohup), and the signals of a crash (SIGSEGV,
// SIGFPE, SIGBUS, SIGILL, SIGABRT), remove the temporary file of the Replacing_File in progress, then end
// the process with the signal's status as its default action would; and makes a write past a file-size
// limit fail as on a full disk rather than end the process.
void remove_temporary_file_on_signals();

// A temporary file in the target's folder (hidden, with the target's extension) that becomes the
// target by rename on commit(); until then the target is untouched, and the temporary file is removed
// when the object goes without a commit. A link as the target is followed: the file it leads to is
// replaced. Every call returns false with `error` naming the cause (the system's message).
class Replacing_File {
public:
    Replacing_File() = default;
    ~Replacing_File();
    Replacing_File(const Replacing_File&) = delete;
    Replacing_File& operator=(const Replacing_File&) = delete;

    bool create(const std::string& target, std::string& error);
    const std::string& temporary_path() const { return temporary_; }
    // Writes all of `bytes` at the start of the temporary file.
    bool write(const std::vector<unsigned char>& bytes, std::string& error);
    // Writes `size` bytes at `offset` of the temporary file, or reads them back from it.
    bool write_at(const void* data, size_t size, long long offset, std::string& error);
    bool read_at(void* data, size_t size, long long offset, size_t& done, std::string& error);
    // Flushes the temporary file to the disk and closes it; a write error the system kept for later
    // shows here. May be called again after another writer wrote the file by its name.
    bool finish(std::string& error);
    // Whether the temporary file holds fewer bytes on the disk than its length: the gaps a writer leaves
    // when it moves on past writes that failed.
    bool has_gaps() const;
    // Why writing more to the temporary file fails now (the system's message: a full disk, a file-size
    // limit), or empty when it does not: the likely cause of a failure that a writer writing by name
    // reported without one. The file is left as it was.
    std::string why_writes_fail() const;
    // Renames the finished temporary file over the target.
    bool commit(std::string& error);

private:
    void discard();

    std::string target_;
    std::string temporary_;
    int fd_ = -1;
    bool committed_ = false;
};

} // namespace kv::render
