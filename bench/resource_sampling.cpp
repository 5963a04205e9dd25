// The resource monitor's step against the one read it cannot avoid: a step takes a sample of
// the process counters (getrusage, smaps_rollup, the GPU time) on the file queue and keeps its
// window on the main queue; each step is timed from the call until it was taken. Measured with
// the shared GPU device made and 2,000 extra mappings, as a long-running process has them.
#include <sys/mman.h>

#include <cstdlib>
#include <vector>

#include "app/resource_monitor.h"
#include "bench/ratio_reporter.h"
#include "base/dispatch.h"
#include "platform/gpu/device.h"
#include "platform/system/process_usage.h"
#include "tests/helpers/file_queue.h"
#include "tests/helpers/temporary_folder.h"

namespace {

using namespace zorvik;

void smapsRollupRead(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(processFootprint());
}
BENCHMARK(smapsRollupRead);

void countingRecordStep(benchmark::State& state) {
    test::TemporaryFolder folder;
    UserDefaults defaults(folder.path() / "defaults.json");
    std::uint64_t offset = 0;
    ResourceMonitor::Hooks hooks = ResourceMonitor::systemHooks();
    hooks.sample = [&offset] {
        UsageSample s = ResourceMonitor::sample();
        s.wall += offset;
        return s;
    };
    ResourceMonitor monitor(defaults, std::nullopt, hooks);
    // Past the warm-up, with a first counted sample: every further step counts an interval.
    monitor.record("bench", 1, 1, 2.0, 30);
    test::settleFileWork();
    offset = 20'000'000'000ULL;
    monitor.record("bench", 1, 1, 2.0, 30);
    test::settleFileWork();
    for (auto _ : state) {
        monitor.record("bench", 1, 1, 2.0, 30);
        test::settleFileWork();
    }
}
// The sample is read on the file queue's thread: the whole process's CPU time is the cost.
BENCHMARK(countingRecordStep)->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
    ::setenv("EGL_PLATFORM", "surfaceless", 0);
    MainQueue::shared().adoptCurrentThread();
    const auto device = gpu::sharedDevice();
    std::vector<void*> mappings;
    for (int i = 0; i < 2000; ++i) {
        // Alternating protections keep the kernel from merging neighbours into one mapping.
        void* mapping = ::mmap(nullptr, 4096, i % 2 == 0 ? PROT_READ : PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping != MAP_FAILED) mappings.push_back(mapping);
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto& best = reporter.best();
    if (best.count("countingRecordStep") && best.count("smapsRollupRead")) {
        const double step = best.at("countingRecordStep");
        printRatio("counting record step, call until taken (process CPU) / one smaps_rollup read",
                   step / best.at("smapsRollupRead"), 1.3);
        std::printf("cost at one step per 15 s: %.5f %% of one core\n", step / 15.0 * 100.0);
    }
    for (void* mapping : mappings) ::munmap(mapping, 4096);
    return 0;
}
