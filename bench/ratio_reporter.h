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
            const double t = run.GetAdjustedCPUTime();  // steadier than wall time on a busy machine
            const auto it = best_.find(name);
            best_[name] = it == best_.end() ? t : std::min(it->second, t);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    const std::map<std::string, double>& best() const { return best_; }

private:
    std::map<std::string, double> best_;
};

inline int runWithRatio(int argc, char** argv, const std::string& numerator, const std::string& denominator,
                        const char* label, double goal) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto& best = reporter.best();
    const auto n = best.find(numerator), d = best.find(denominator);
    if (n == best.end() || d == best.end() || d->second <= 0) {
        std::cout << "ratio " << label << ": unavailable (both " << numerator << " and " << denominator << " must run)"
                  << std::endl;
        return 0;
    }
    const double ratio = n->second / d->second;
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", ratio);
    std::cout << "ratio " << label << ": " << text << " (goal <= " << goal << ") " << (ratio <= goal ? "met" : "MISSED")
              << std::endl;
    return 0;
}

// One comparison printed after the run: best time of `numerator` over best time of `denominator`.
// realTime compares wall-clock times (for work done off the benchmark's thread, such as a GPU's).
struct Ratio {
    std::string numerator;
    std::string denominator;
    std::string label;
    double goal = 1;
    bool realTime = false;
};

// Like runWithRatio, for several comparisons measured side by side in one run.
class RatiosReporter : public benchmark::ConsoleReporter {
public:
    RatiosReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const std::string name = run.run_name.function_name;
            keep(cpu_, name, run.GetAdjustedCPUTime());
            keep(real_, name, run.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }
    const std::map<std::string, double>& best(bool realTime) const { return realTime ? real_ : cpu_; }

private:
    static void keep(std::map<std::string, double>& best, const std::string& name, double t) {
        const auto it = best.find(name);
        best[name] = it == best.end() ? t : std::min(it->second, t);
    }
    std::map<std::string, double> cpu_, real_;
};

inline int runWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatiosReporter reporter;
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
                  << (ratio <= r.goal ? "met" : "MISSED") << std::endl;
    }
    return 0;
}
