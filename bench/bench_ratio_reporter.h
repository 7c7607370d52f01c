#pragma once
// A console reporter that also keeps the real time per iteration of every benchmark by name (the
// median when repeated, else the single run), for the ratio tables the comparison benchmarks print.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace kv::bench {

class Ratio_Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || (run.run_type != Run::RT_Iteration && !median)) continue;
            const std::string key = run.run_name.function_name;
            if (median || seconds.count(key) == 0 || run.run_type == Run::RT_Iteration)
                seconds[key] = run.real_accumulated_time / static_cast<double>(run.iterations);
        }
    }
    std::map<std::string, double> seconds;
};

} // namespace kv::bench
