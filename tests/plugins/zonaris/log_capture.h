#pragma once
// The process log's lines written since a capture began: the constructor writes a unique marker
// line at level 0, lines() returns what followed it (without the indent that nested output gets).

#include <deque>
#include <string>
#include <vector>

#include "util/log.h"

namespace kv::test {

class Log_Capture {
public:
    Log_Capture() : marker_("--- log capture " + std::to_string(++counter()) + " ---\n")
    {
        process_log().write(marker_, 0);
    }

    std::vector<std::string> lines() const
    {
        const std::deque<std::string> all = process_log().lines();
        std::vector<std::string> after;
        for (const std::string& line : all) {
            if (line == marker_) {
                after.clear();
                continue;
            }
            after.push_back(line.substr(
                line.find_first_not_of(' ') == std::string::npos ? 0 : line.find_first_not_of(' ')));
        }
        return after;
    }

    // How many captured lines are exactly `text`.
    int count(const std::string& text) const
    {
        int n = 0;
        for (const std::string& line : lines())
            n += line == text ? 1 : 0;
        return n;
    }

private:
    static int& counter()
    {
        static int n = 0;
        return n;
    }
    std::string marker_;
};

} // namespace kv::test
