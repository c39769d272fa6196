// A console reporter that also keeps each benchmark's figures, so that a program can print
// them as ratios to a baseline measured in the same run. With repetitions, the median is kept.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace hvbench {

struct RunFigures {
    std::string function;           // e.g. "BM_EncodeRuns"
    std::string args;               // e.g. "noise:1/scalar:0", empty without arguments
    double secondsPerIteration = 0;
    double bytesPerSecond = 0;      // 0 when the benchmark sets no byte count
    std::map<std::string, double> counters;   // the benchmark's own counters
};

class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || (!single && !median))
                continue;
            RunFigures figures;
            figures.function = run.run_name.function_name;
            figures.args = run.run_name.args;
            figures.secondsPerIteration = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            const auto rate = run.counters.find("bytes_per_second");
            figures.bytesPerSecond = rate == run.counters.end() ? 0 : double(rate->second.value);
            for (const auto& [name, counter] : run.counters)
                figures.counters[name] = double(counter.value);
            keep(std::move(figures));
        }
    }

    // Every benchmark's figures, in the order they ran.
    const std::vector<RunFigures>& all() const { return figures_; }

    // The figures of one benchmark, or nullptr when it did not run.
    const RunFigures* find(const std::string& function, const std::string& args = {}) const
    {
        for (const RunFigures& f : figures_)
            if (f.function == function && f.args == args)
                return &f;
        return nullptr;
    }

private:
    void keep(RunFigures figures)
    {
        for (RunFigures& f : figures_) {
            if (f.function == figures.function && f.args == figures.args) {
                f = std::move(figures);
                return;
            }
        }
        figures_.push_back(std::move(figures));
    }

    std::vector<RunFigures> figures_;
};

} // namespace hvbench
