// Google Benchmark's console table, keeping each benchmark's median (or its only run) for ratios printed at the end.
#pragma once

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!run.error_occurred && (run.run_type == Run::RT_Iteration || median)) {
                seconds_[run.run_name.function_name] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            }
        }
    }

protected:
    // Real time in seconds of the named benchmark in this run; NaN when it did not run.
    double at(const std::string& name) const {
        const auto found = seconds_.find(name);
        return found == seconds_.end() ? NAN : found->second;
    }

private:
    std::map<std::string, double> seconds_;
};

// A benchmark program's whole main: Google Benchmark's own options, then every
// benchmark `registerBenchmarks` adds, reported through `Reporter`.
template <class Reporter>
int runBenchmarks(int argc, char** argv, void (*registerBenchmarks)()) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    registerBenchmarks();
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
