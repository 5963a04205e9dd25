#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

// Runs the registered benchmarks and then prints one line comparing two of them:
// "ratio <label>: <numerator / denominator> (goal <= <goal>)", from the best CPU time of each.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colour only on a terminal, so captured output stays plain text.
    RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const std::string name = run.run_name.function_name;
            // Steadier than wall time on a busy machine. Both times in seconds, so runs reported
            // in different units compare.
            const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
            const double t = run.GetAdjustedCPUTime() / unit;
            const auto it = best_.find(name);
            best_[name] = it == best_.end() ? t : std::min(it->second, t);
            const double real = run.GetAdjustedRealTime() / unit;
            const auto itReal = bestReal_.find(name);
            bestReal_[name] = itReal == bestReal_.end() ? real : std::min(itReal->second, real);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    const std::map<std::string, double>& best() const { return best_; }
    // Wall time, for work that runs in a child process, which CPU time misses.
    const std::map<std::string, double>& bestReal() const { return bestReal_; }

private:
    std::map<std::string, double> best_;
    std::map<std::string, double> bestReal_;
};

// One printed comparison: the best CPU time (or wall time) of numerator over that of denominator.
struct BenchRatio {
    std::string numerator;
    std::string denominator;
    std::string label;
    double goal;
    bool wallTime = false;
};

// Runs the registered benchmarks and then prints one line per ratio.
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
        const double ratio = n->second / d->second;
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", ratio);
        std::cout << "ratio " << r.label << ": " << text << " (goal <= " << r.goal << ") "
                  << (ratio <= r.goal ? "met" : "MISSED") << std::endl;
    }
    return 0;
}

inline int runWithRatio(int argc, char** argv, const std::string& numerator, const std::string& denominator,
                        const char* label, double goal) {
    return runWithRatios(argc, argv, {{numerator, denominator, label, goal}});
}

// Prints one verdict line for a ratio the caller measured itself (frames timed with the GPU's
// work included, for instance).
inline void printRatio(const char* label, double ratio, double goal) {
    std::printf("ratio %s: %.3f (goal <= %g) %s\n", label, ratio, goal, ratio <= goal ? "met" : "NOT met");
    std::fflush(stdout);
}
