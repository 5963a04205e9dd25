#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

// Keeps the best CPU time and the best wall-clock time of every benchmark it reports.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colour only on a terminal, so captured output stays plain text.
    RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const std::string name = run.run_name.function_name;
            // CPU time is steadier than wall time on a busy machine. Both are kept in seconds, so
            // runs reported in different units compare.
            const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
            keep(best_, name, run.GetAdjustedCPUTime() / unit);
            keep(bestReal_, name, run.GetAdjustedRealTime() / unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    const std::map<std::string, double>& best() const { return best_; }
    // Wall-clock times: for work done off the benchmark's thread, such as a GPU's.
    const std::map<std::string, double>& bestReal() const { return bestReal_; }

private:
    static void keep(std::map<std::string, double>& best, const std::string& name, double t) {
        const auto it = best.find(name);
        best[name] = it == best.end() ? t : std::min(it->second, t);
    }
    std::map<std::string, double> best_;
    std::map<std::string, double> bestReal_;
};

// One printed comparison: the best CPU time of numerator over that of denominator, or the best
// wall-clock times when wallTime is set.
struct BenchRatio {
    std::string numerator;
    std::string denominator;
    std::string label;
    double goal;
    bool wallTime = false;
};

// Prints one verdict line for a ratio the caller measured itself (frames timed with the GPU's
// work included, for instance).
inline void printRatio(const char* label, double ratio, double goal) {
    std::printf("ratio %s: %.3f (goal <= %g) %s\n", label, ratio, goal, ratio <= goal ? "met" : "NOT met");
    std::fflush(stdout);
}

// Runs the registered benchmarks and then prints one line per ratio:
// "ratio <label>: <numerator / denominator> (goal <= <goal>)".
inline int runWithRatios(int argc, char** argv, const std::vector<BenchRatio>& ratios) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const auto& r : ratios) {
        const auto& best = r.wallTime ? reporter.bestReal() : reporter.best();
        const auto n = best.find(r.numerator), d = best.find(r.denominator);
        if (n == best.end() || d == best.end() || d->second <= 0) {
            std::cout << "ratio " << r.label << ": unavailable (both " << r.numerator << " and " << r.denominator
                      << " must run)" << std::endl;
            continue;
        }
        printRatio(r.label.c_str(), n->second / d->second, r.goal);
    }
    return 0;
}

inline int runWithRatio(int argc, char** argv, const std::string& numerator, const std::string& denominator,
                        const char* label, double goal) {
    return runWithRatios(argc, argv, {{numerator, denominator, label, goal}});
}

