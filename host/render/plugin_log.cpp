/*
 * Records the size of each .log file in a folder under $HOME at construction. new_lines() later
 * rescans that folder and reads each file from its recorded size onward, so only text appended
 * since construction is returned.
 */
#include "plugin_log.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kv::render {
namespace fs = std::filesystem;

namespace {

std::map<std::string, long long> log_sizes(const std::string& folder)
{
    std::map<std::string, long long> sizes;
    std::error_code ec;
    // Any filesystem error ends the scan without throwing. A missing folder thus gives an empty
    // map, and a failure midway gives a partial one.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".log" && it->is_regular_file(ec))
            sizes[it->path().string()] = static_cast<long long>(it->file_size(ec));
    return sizes;
}

} // namespace

Plugin_Log_Watch::Plugin_Log_Watch()
{
    const char* home = std::getenv("HOME");
    // With HOME unset the folder becomes /korvane at the root.
    folder_ = std::string(home ? home : "") + "/korvane";
    sizes_ = log_sizes(folder_);
}

std::vector<std::string> Plugin_Log_Watch::new_lines() const
{
    std::vector<std::string> lines;
    for (const auto& [path, size] : log_sizes(folder_)) {
        auto before = sizes_.find(path);
        // A file that is new, or shorter than recorded, is read from its start: recorded 100
        // bytes, now 40, reads from 0.
        const long long start = before == sizes_.end() || before->second > size ? 0 : before->second;
        if (start == size) continue;
        std::ifstream in(path);
        in.seekg(start);
        const std::string name = fs::path(path).filename().string();
        for (std::string line; std::getline(in, line);)
            lines.push_back(name + ": " + line);
    }
    return lines;
}

} // namespace kv::render
