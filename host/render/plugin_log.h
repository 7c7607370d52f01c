#pragma once
// The plug-ins' log files: they write to files under ~/korvane/ only when the user created them. This
// notes how long each file is before a run, so the lines a run added can be shown afterwards.

#include <map>
#include <string>
#include <vector>

namespace kv::render {

class Plugin_Log_Watch {
public:
    Plugin_Log_Watch();
    // The lines appended to any of the log files since construction, each prefixed with the file's name.
    std::vector<std::string> new_lines() const;
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    std::map<std::string, long long> sizes_;
};

} // namespace kv::render
