#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

// One comparison printed after the run: best time of `numerator` over best time of `denominator`.
// realTime compares wall-clock times (for work done off the benchmark's thread, such as a GPU's).
struct Ratio {
    std::string numerator;
    std::string denominator;
    std::string label;
    double goal = 1;
    bool realTime = false;
};

// Keeps the best CPU and wall-clock time of every benchmark it reports.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const std::string name = run.run_name.function_name;
            keep(cpu_, name, run.GetAdjustedCPUTime());
            keep(real_, name, run.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }
    const std::map<std::string, double>& best(bool realTime = false) const { return realTime ? real_ : cpu_; }

private:
    static void keep(std::map<std::string, double>& best, const std::string& name, double t) {
        const auto it = best.find(name);
        best[name] = it == best.end() ? t : std::min(it->second, t);
    }
    std::map<std::string, double> cpu_, real_;
};

// Runs the registered benchmarks and then prints one line per comparison:
// "ratio <label>: <numerator / denominator> (goal <= <goal>)", from the best time of each
// (CPU time, steadier than wall time on a busy machine, unless the ratio asks for wall time).
inline int runWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const Ratio& r : ratios) {
        const auto& best = reporter.best(r.realTime);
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
                  << (ratio <= r.goal ? "met" : "NOT met") << std::endl;
    }
    return 0;
}

inline int runWithRatio(int argc, char** argv, const std::string& numerator, const std::string& denominator,
                        const char* label, double goal) {
    return runWithRatios(argc, argv, {{numerator, denominator, label, goal}});
}
