#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <string>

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

// Prints "ratio <label>: <numerator / denominator> (goal <= <goal>) met|NOT met" from best times.
inline void printRatio(const std::map<std::string, double>& best, const std::string& numerator,
                       const std::string& denominator, const char* label, double goal) {
    const auto n = best.find(numerator), d = best.find(denominator);
    if (n == best.end() || d == best.end() || d->second <= 0) {
        std::cout << "ratio " << label << ": unavailable" << std::endl;
        return;
    }
    const double ratio = n->second / d->second;
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", ratio);
    std::cout << "ratio " << label << ": " << text << " (goal <= " << goal << ") " << (ratio <= goal ? "met" : "NOT met")
              << std::endl;
}

// Runs the registered benchmarks: the best CPU time of each by name, none for unknown arguments.
inline std::optional<std::map<std::string, double>> runBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return std::nullopt;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.best();
}

inline int runWithRatio(int argc, char** argv, const std::string& numerator, const std::string& denominator,
                        const char* label, double goal) {
    const auto times = runBenchmarks(argc, argv);
    if (!times) return 1;
    const auto& best = *times;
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
