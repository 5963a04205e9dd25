// Usage recording on the main thread. A time step of recordActivity (two views, a full 14-day
// ledger) against the floor of one ledger recordDay on the same ledger; and a saving step (an
// event, which saves at once) against encoding the ledger alone: the write and its fsync run on
// the file queue, so the main thread pays only for the encoding.

#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/ratio_reporter.h"
#include "base/dispatch.h"
#include "support/support_services.h"
#include "helpers/temporary_folder.h"

namespace zorvik {
namespace {

class BenchController : public SupportController {
public:
    std::vector<View> views() const override { return {{"living_seaside_daisies_v2", false}, {"harbour_night", false}}; }
    std::string state() const override { return "playing"; }
    bool userPaused() const override { return false; }
    bool asleep() const override { return false; }
    bool displayAsleep() const override { return false; }
    bool isSystemPaused() const override { return false; }
    std::string motion() const override { return "normal"; }
    std::vector<double> screenPixelCounts() const override { return {2560.0 * 1440 * 4, 1920.0 * 1080}; }
};

const SystemTime kStart = std::chrono::sys_days(std::chrono::year(2026) / 5 / 14) + std::chrono::hours(12);

// Fourteen busy days: many themes, all events, every pause reason.
AppActivityLedger fullLedger() {
    AppActivityLedger ledger;
    for (int day = 13; day >= 0; --day) {
        const SystemTime moment = kStart - std::chrono::hours(24 * day);
        std::set<std::string> themes;
        for (int i = 0; i < 40; ++i) themes.insert("theme_" + std::to_string(i));
        ledger.recordDay(moment, themes, "normal", std::nullopt, 2, "5k-plus", 37.25, UsageEvent::themeApply);
        for (const char* reason : {"user", "system", "sleep", "occlusion"})
            ledger.recordDay(moment, themes, "lively", std::string(reason), 2, "5k-plus", 12.5, UsageEvent::download);
    }
    return ledger;
}

struct Bench {
    test::TemporaryFolder folder{"zorvik-bench-support", test::TemporaryFolder::memoryBase()};
    UserDefaults defaults{folder / "defaults.json"};
    std::shared_ptr<BenchController> controller = std::make_shared<BenchController>();
    SystemTime wall = kStart;
    double uptime = 1000;
    double boot = 1000;
    std::shared_ptr<SupportServices> services;

    Bench() {
        MainQueue::shared().adoptCurrentThread();
        defaults.set(SupportServices::usageStatsKey, true);
        SupportServices::Environment environment;
        environment.root = folder / "Support";
        environment.defaults = &defaults;
        environment.now = [this] { return wall; };
        environment.uptime = [this] { return uptime; };
        environment.bootClock = [this] { return boot; };
        environment.osVersion = "Linux";
        std::filesystem::create_directories(environment.root);
        writeFileAtomically(environment.root / "activity.json", toJSON(fullLedger()).dump());
        services = SupportServices::make(environment);
        services->start(controller);
        services->recordActivity(std::nullopt);  // the first step saves; later ones within the minute do not
    }
    ~Bench() { services->waitForFileWrites(); }
    void step(double seconds) {
        wall += std::chrono::duration_cast<SystemTime::duration>(std::chrono::duration<double>(seconds));
        uptime += seconds;
    }
};

void BM_TimeStep(benchmark::State& state) {
    Bench bench;
    for (auto _ : state) {
        bench.step(15);
        bench.services->recordActivity(std::nullopt);
    }
    if (bench.services->ledger().days.size() != 14) state.SkipWithError("the ledger lost days");
}
BENCHMARK(BM_TimeStep);

void BM_RecordDay(benchmark::State& state) {
    AppActivityLedger ledger = fullLedger();
    const std::set<std::string> themes{"living_seaside_daisies_v2", "harbour_night"};
    SystemTime now = kStart;
    for (auto _ : state) {
        now += std::chrono::seconds(15);
        ledger.recordDay(now, themes, "normal", std::nullopt, 2, "5k-plus", 15, std::nullopt);
    }
    benchmark::DoNotOptimize(ledger);
}
BENCHMARK(BM_RecordDay);

void BM_SavingStep(benchmark::State& state) {
    Bench bench;
    for (auto _ : state) {
        bench.step(15);
        bench.services->recordActivity(UsageEvent::galleryOpen);  // an event saves at once
        state.PauseTiming();
        bench.services->waitForFileWrites();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SavingStep);

void BM_EncodeLedger(benchmark::State& state) {
    const AppActivityLedger ledger = fullLedger();
    for (auto _ : state) {
        auto text = toJSON(ledger).dump();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_EncodeLedger);

}  // namespace
}  // namespace zorvik

int main(int argc, char** argv) {
    return runWithRatios(argc, argv,
                         {{"BM_TimeStep", "BM_RecordDay", "time step / one recordDay", 3.0},
                          {"BM_SavingStep", "BM_EncodeLedger", "saving step (main thread) / encoding the ledger", 1.5}});
}
