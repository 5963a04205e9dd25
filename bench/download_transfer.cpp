// A 100 MB file from nginx on loopback over HTTP/2 and TLS, fetched through DownloadTransfer
// (libcurl multi on the session's thread, body written to a file, progress throttled) against
// the floor of the same fetch by the curl tool into a file, in the same run. Wall time matters
// here, not this process's CPU time (the curl tool's work happens in another process), so the
// ratio compares median real times.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <vector>

#include "distribution/download_transfer.h"
#include "helpers/https_test_servers.h"
#include "tests/distribution/downloads/download_harness.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFileBytes = 100'000'000;

struct Setup {
    testing::NginxServer nginx;
    testing::TemporaryFolder folder{"zorvik-bench-download"};
    Setup() { testing::writeBytes(nginx.root() / "big.bin", testing::patternBytes(kFileBytes)); }
};

Setup& setup() {
    static Setup shared;
    return shared;
}

void BM_DownloadTransfer(benchmark::State& state) {
    auto& s = setup();
    const auto destination = s.folder.path() / "transfer.bin";
    for (auto _ : state) {
        auto transfer = DownloadTransfer::make(NetworkPolicy(*Url::parse(s.nginx.origin())), destination, std::nullopt,
                                               200'000'000, [](double) {}, testing::trustingTestCA());
        auto outcome = testing::runTransfer(transfer, testing::getRequest(s.nginx.url("big.bin")));
        if (!outcome.ok() || outcome.value().httpVersion != 2 || fs::file_size(destination) != kFileBytes)
            state.SkipWithError("transfer failed");
    }
}

void BM_CurlTool(benchmark::State& state) {
    auto& s = setup();
    const auto destination = s.folder.path() / "curl.bin";
    const std::string command = "curl -s -f --http2 --cacert '" + testing::TestCertificates::shared().caFile.string() +
                                "' -o '" + destination.string() + "' '" + s.nginx.url("big.bin") + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0 || fs::file_size(destination) != kFileBytes)
            state.SkipWithError("curl failed");
    }
}

BENCHMARK(BM_DownloadTransfer)->Iterations(1)->Repetitions(7)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlTool)->Iterations(1)->Repetitions(7)->UseRealTime()->Unit(benchmark::kMillisecond);

// Keeps every repetition's real time, to compare medians.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    // Colour only on a terminal, so captured output stays plain text.
    MedianReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                times_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
        ConsoleReporter::ReportRuns(runs);
    }
    double median(const std::string& name) {
        auto& t = times_[name];
        if (t.empty()) return 0;
        std::sort(t.begin(), t.end());
        return t[t.size() / 2];
    }

private:
    std::map<std::string, std::vector<double>> times_;
};

}  // namespace
}  // namespace zorvik

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    zorvik::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double ours = reporter.median("BM_DownloadTransfer"), floor = reporter.median("BM_CurlTool");
    const double goal = 1.15;
    if (ours <= 0 || floor <= 0) {
        std::cout << "ratio transfer / curl: unavailable (both must run)" << std::endl;
        return 0;
    }
    const double ratio = ours / floor;
    std::printf("ratio DownloadTransfer / curl tool (100 MB, HTTP/2, median): %.3f (goal <= %.2f) %s\n", ratio, goal,
                ratio <= goal ? "met" : "NOT met");
    return 0;
}
