/*
 * Drives ResourceMonitor through scripted usage samples and checks its live readings, its
 * per-theme results, how results merge and persist, and how a result rates its impact. The fixture
 * gives the monitor hooks that read ScriptedCounters, so each test moves wall, CPU and GPU time by
 * hand and then records a step. The record helper waits for the file queue to settle, so the
 * sample a step asked for has been taken before anything is checked. A result appears only after a
 * warm-up interval and sixty counted seconds of one unchanged set-up, and it is saved in the
 * UserDefaults file the test passes in.
 */
#include "app/resource_monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "base/dispatch.h"
#include "base/files.h"
#include "tests/helpers/file_queue.h"
#include "tests/helpers/temporary_folder.h"

namespace zorvik {
namespace {

// Nanoseconds in a second: the wall, CPU and GPU fields of UsageSample are counted in nanoseconds
// here.
constexpr std::uint64_t kSecond = 1'000'000'000ULL;

// Counters the test advances by hand: each tick adds `seconds` of wall time at a fixed CPU and
// GPU load.
struct ScriptedCounters {
    // Starts at 100 s of wall time, zero CPU and GPU time, and 200 << 20 bytes of memory, which
    // the monitor reports as 200 MB.
    UsageSample next{100 * kSecond, 0, 0, 200ULL << 20};
    // With the default shares, advance(15) adds 15e9 ns of wall time, 1.5e9 ns of CPU and 0.75e9
    // ns of GPU, which the monitor reports as 10 % CPU and 5 % GPU.
    void advance(double seconds, double cpuShare = 0.1, double gpuShare = 0.05) {
        const auto wall = static_cast<std::uint64_t>(seconds * 1e9);
        next.wall += wall;
        next.cpu += static_cast<std::uint64_t>(static_cast<double>(wall) * cpuShare);
        // The GPU counter is optional; once a test resets it, later advances leave it absent
        // instead of bringing it back.
        if (next.gpu) *next.gpu += static_cast<std::uint64_t>(static_cast<double>(wall) * gpuShare);
    }
};

class ResourceMonitorTest : public ::testing::Test {
protected:
    // Makes the test thread the main queue's thread, so runPending() runs the monitor's main-queue
    // work here and isMainThread() can tell samples taken on this thread apart.
    void SetUp() override { MainQueue::shared().adoptCurrentThread(); }

    std::unique_ptr<ResourceMonitor> makeMonitor(UserDefaults& defaults,
                                                 std::optional<std::filesystem::path> resources = std::nullopt) {
        // The hooks give, in order, the usage sample, the value a result takes as its date, and
        // the machine name a reading of this machine reports. The sample hook reads counters
        // through this, so every later advance shows up in it.
        ResourceMonitor::Hooks hooks{[this] { return counters.next; }, [] { return 800'000'000.0; },
                                     [] { return std::string("Test CPU · 16 GB"); }};
        return std::make_unique<ResourceMonitor>(defaults, resources, hooks);
    }

    // One step, taken in full: its sample comes from the file queue.
    static void record(ResourceMonitor& monitor, const std::optional<std::string>& theme, std::int64_t generation,
                       std::int64_t displays, double megapixels, double fps) {
        monitor.record(theme, generation, displays, megapixels, fps);
        // Waits until queued file work has run, so the sample this step asked for has been taken
        // and folded in before the caller looks at the monitor.
        test::settleFileWork();
    }

    // Records a set-up, then ticks up to `count` more times `seconds` apart; returns how many ticks
    // after the first call the first result took, 0 for none.
    int tickUntilResult(ResourceMonitor& monitor, int count, double seconds, const std::string& theme = "t",
                        double fps = 30) {
        // The first record has no earlier sample to compare with and only sets the baseline; every
        // later record closes one interval of `seconds`.
        record(monitor, theme, 1, 1, 2.0736, fps);
        for (int tick = 1; tick <= count; ++tick) {
            counters.advance(seconds);
            record(monitor, theme, 1, 1, 2.0736, fps);
            // Stops at the first tick whose theme appears in measured(). With 15 s ticks that is
            // tick 5: one warm-up interval, then four counted intervals of 15 s, 60 s in all.
            if (monitor.measured().count(theme) != 0) return tick;
        }
        return 0;
    }

    // Holds each test's defaults and reference files; counters can be reassigned with {} to start
    // the script over at 100 s.
    test::TemporaryFolder folder;
    ScriptedCounters counters;
};

TEST_F(ResourceMonitorTest, ResultsFollowWarmUpAndSixtySecondsOfCountedTime) {
    struct Case {
        const char* name;
        double spacing;
        int expectedTick;
    };
    // At 15 s, ticks 2 to 5 count 4 × 15 = 60 s and the result comes at tick 5. At 14.9 s, four
    // counted ticks make only 59.6 s, so a fifth is needed and the result comes at tick 6.
    for (const Case& c : {Case{"every 15 s", 15, 5}, Case{"every 14.9 s", 14.9, 6}}) {
        // Each case gets its own defaults file and a reset script, so no result or sample carries
        // over between cases.
        UserDefaults defaults(folder.path() / (std::string(c.name) + ".json"));
        counters = {};
        auto monitor = makeMonitor(defaults);
        EXPECT_EQ(tickUntilResult(*monitor, 8, c.spacing), c.expectedTick) << c.name;
    }

    UserDefaults defaults(folder.path() / "values.json");
    counters = {};
    auto monitor = makeMonitor(defaults);
    ASSERT_EQ(tickUntilResult(*monitor, 8, 15), 5);
    // The result holds the interval averages: 10 % CPU and 5 % GPU from advance's default shares,
    // 200 MB of memory, 60 counted seconds, the date hook's value as its date, and no power value.
    const ResourceUse& use = monitor->measured().at("t");
    EXPECT_NEAR(use.cpu, 10, 1e-9);
    EXPECT_NEAR(use.gpu, 5, 1e-9);
    EXPECT_NEAR(use.memoryMB, 200, 1e-9);
    EXPECT_NEAR(use.seconds, 60, 1e-9);
    EXPECT_EQ(use.date, 800'000'000.0);
    EXPECT_FALSE(use.powerW.has_value());
}

TEST_F(ResourceMonitorTest, LiveReadingsFollowEveryCall) {
    UserDefaults defaults(folder.path() / "d.json");
    auto monitor = makeMonitor(defaults);
    // The first step has nothing to compare with, so live() stays empty.
    record(*monitor, std::nullopt, 0, 0, 0, 30);
    EXPECT_TRUE(monitor->live().empty());
    // 2 s of wall time with 0.5 s of CPU and 1 s of GPU; live() reports 25 %, 50 %, 2 s and the
    // unchanged 200 MB footprint.
    counters.advance(2, 0.25, 0.5);
    record(*monitor, std::nullopt, 0, 0, 0, 30);
    EXPECT_NEAR(monitor->live().at("cpuPercent"), 25, 1e-9);
    EXPECT_NEAR(monitor->live().at("gpuPercent"), 50, 1e-9);
    EXPECT_NEAR(monitor->live().at("seconds"), 2, 1e-9);
    EXPECT_NEAR(monitor->live().at("footprintMB"), 200, 1e-9);

    // Without a GPU reading there is never a result, but the live CPU and memory stay.
    counters.next.gpu.reset();
    EXPECT_EQ(tickUntilResult(*monitor, 12, 15), 0);
    EXPECT_EQ(monitor->live().count("gpuPercent"), 0u);
    EXPECT_EQ(monitor->live().count("cpuPercent"), 1u);
}

TEST_F(ResourceMonitorTest, SamplesAreTakenOffTheMainThreadAndStepsTakeThemInOrder) {
    // Each sample is the next of a script, taken wherever the monitor asks for it.
    struct Script {
        // Guards the script, because the monitor calls the sample hook off the main thread while
        // the test reads taken and offMain.
        std::mutex mutex;
        // From 100 s to 102 s the CPU time grows by 1 s, from 102 s to 106 s by 0.5 s more, and
        // the memory grows through 1, 2 and 3 MiB.
        std::vector<UsageSample> samples{{100 * kSecond, 0, 0, 1 << 20},
                                         {102 * kSecond, kSecond, 0, 2 << 20},
                                         {106 * kSecond, kSecond + kSecond / 2, 0, 3 << 20}};
        std::size_t taken = 0;
        bool offMain = true;
    };
    // Held by shared_ptr so the hook's capture keeps the script alive wherever and whenever the
    // hook runs.
    const auto script = std::make_shared<Script>();
    ResourceMonitor::Hooks hooks{[script] {
                                     std::lock_guard lock(script->mutex);
                                     // Stays true only while no call so far has run on the main
                                     // thread.
                                     script->offMain = script->offMain && !MainQueue::shared().isMainThread();
                                     // at() throws if the monitor asks for more samples than are
                                     // scripted; taken counts the calls.
                                     return script->samples.at(script->taken++);
                                 },
                                 [] { return 0.0; }, [] { return std::string("Test CPU"); }};
    UserDefaults defaults(folder.path() / "d.json");
    {
        ResourceMonitor monitor(defaults, std::nullopt, hooks);
        for (int tick = 0; tick < 3; ++tick) {
            const auto before = monitor.live();
            // While this gate is closed, record can only queue its sample, so running the main
            // queue's pending work must leave live() as it was.
            test::FileQueueGate gate;
            monitor.record(std::nullopt, 0, 0, 0, 30);
            MainQueue::shared().runPending();
            EXPECT_EQ(monitor.live(), before) << "the tick returned before its sample was taken";
            gate.open();
            test::settleFileWork();
        }
        // The last interval, 102 s to 106 s.
        EXPECT_NEAR(monitor.live().at("seconds"), 4, 1e-9);
        // 0.5 s of CPU over the 4 s interval gives 12.5 %, and 3 << 20 bytes shows as 3 MB.
        EXPECT_NEAR(monitor.live().at("cpuPercent"), 12.5, 1e-9);
        EXPECT_NEAR(monitor.live().at("footprintMB"), 3, 1e-9);
    }
    {
        std::lock_guard lock(script->mutex);
        EXPECT_EQ(script->taken, 3u);
        EXPECT_TRUE(script->offMain);
        // A fourth sample for the monitor below, which queues a request for one before it is
        // destroyed.
        script->samples.push_back({110 * kSecond, 2 * kSecond, 0, 4 << 20});
    }
    // A monitor that goes while its sample is on the way takes nothing in.
    {
        test::FileQueueGate gate;
        auto monitor = std::make_unique<ResourceMonitor>(defaults, std::nullopt, hooks);
        monitor->record("t", 1, 1, 2.0, 30);
        // Destroys the monitor while its queued sample is still held behind the gate.
        monitor.reset();
        gate.open();
        test::settleFileWork();
    }
    std::lock_guard lock(script->mutex);
    // The hook still ran once after the monitor was gone, so taken reaches 4; the script, kept
    // alive by the capture, served that call.
    EXPECT_EQ(script->taken, 4u);
}

TEST_F(ResourceMonitorTest, ABurstOfStepsLeavesOneSampleOnItsWayAndTakesTheLast) {
    // A burst of 50 steps, each with one display more, while the counters cannot be read at once:
    // they wait behind other file work, or a reading of the first step is still being taken.
    // Either way no more than one reading waits, the burst costs at most its first and its last
    // reading, and the monitor goes on from the last step's set-up: a tick of that set-up 15 s
    // later is the first after its warm-up, and the result four ticks on is saved with it.
    struct Reader {
        std::mutex mutex;
        std::condition_variable changed;
        UsageSample next;
        bool holdFirst = false;
        bool holding = false;
        std::size_t taken = 0;
        // Counts every reading. With holdFirst set, the first reading announces holding, then
        // blocks here until the test clears holdFirst, which keeps that reading in progress for
        // the whole burst.
        UsageSample read() {
            std::unique_lock lock(mutex);
            if (holdFirst && taken == 0) {
                holding = true;
                changed.notify_all();
                changed.wait(lock, [&] { return !holdFirst; });
            }
            ++taken;
            return next;
        }
    };
    struct Case {
        const char* name;
        bool whileReading;  // else queued behind other file work
        // How many readings the burst costs: one when every step waits behind the gate, two when
        // the first step's reading is already under way.
        std::size_t burstReadings;
    };
    for (const Case& c : {Case{"queued behind other file work", false, 1}, Case{"while a reading is taken", true, 2}}) {
        const auto reader = std::make_shared<Reader>();
        reader->next = {100 * kSecond, 0, 0, 200ULL << 20};
        reader->holdFirst = c.whileReading;
        ResourceMonitor::Hooks hooks{[reader] { return reader->read(); }, [] { return 0.0; },
                                     [] { return std::string("Test CPU"); }};
        const auto file = folder.path() / (std::string(c.name) + ".json");
        UserDefaults defaults(file);
        ResourceMonitor monitor(defaults, std::nullopt, hooks);
        {
            test::FileQueueGate gate;
            // The gate opens first, so the first step's reading starts at once and parks in
            // read(). The wait of up to 10 s makes sure it is parked before the rest of the burst.
            if (c.whileReading) {
                gate.open();
                monitor.record("t", 1, 1, 2.0, 30);
                std::unique_lock lock(reader->mutex);
                ASSERT_TRUE(reader->changed.wait_for(lock, std::chrono::seconds(10), [&] { return reader->holding; }))
                    << c.name;
            }
            // Each step adds one display, so a saved result with 50 displays shows that the
            // monitor went on from the last step's set-up.
            for (std::int64_t displays = c.whileReading ? 2 : 1; displays <= 50; ++displays)
                monitor.record("t", 1, displays, 2.0, 30);
            {
                std::lock_guard lock(reader->mutex);
                // Clearing holdFirst under the lock and then notifying lets a parked first reading
                // finish; in the queued case holdFirst was already false.
                reader->holdFirst = false;
            }
            reader->changed.notify_all();
        }
        // Waits for the burst's queued work before the reading count is checked.
        test::settleFileWork();
        {
            std::lock_guard lock(reader->mutex);
            EXPECT_EQ(reader->taken, c.burstReadings) << c.name;
        }
        // Each tick moves 15 s of wall time with 1 s of CPU and 0.5 s of GPU, and records the
        // burst's final set-up of 50 displays.
        auto tick = [&] {
            {
                std::lock_guard lock(reader->mutex);
                reader->next.wall += 15 * kSecond;
                reader->next.cpu += kSecond;
                *reader->next.gpu += kSecond / 2;
            }
            monitor.record("t", 1, 50, 2.0, 30);
            test::settleFileWork();
        };
        tick();  // past the warm-up: the first counted sample
        for (int counted = 0; counted < 3; ++counted) tick();
        // Four ticks after the burst are not yet enough. The fifth gives the result, the same
        // count of five that the first test needs.
        EXPECT_TRUE(monitor.measured().empty()) << c.name;
        tick();
        ASSERT_EQ(monitor.measured().count("t"), 1u) << c.name;
        EXPECT_EQ(monitor.measured().at("t").displays, 50) << c.name;
        // Flushing and then reopening the file checks that the result reached disk, stored under
        // resourceUse.v2 as binary bytes holding JSON keyed by theme.
        ASSERT_TRUE(defaults.flush());
        UserDefaults saved(file);
        const auto stored = saved.value("resourceUse.v2");
        ASSERT_TRUE(stored && stored->is_binary()) << c.name;
        const auto& bytes = stored->get_binary();
        EXPECT_EQ(nlohmann::json::parse(bytes.begin(), bytes.end())["t"]["displays"], 50) << c.name;
    }
}

TEST_F(ResourceMonitorTest, ChangesOfSetUpAndGPUGapsDropThePartialWindow) {
    // Ticks 15 s apart at `fps` until `done`; how many it took (0 when never within 12).
    auto ticksUntil = [this](ResourceMonitor& monitor, double fps, const std::function<bool()>& done) {
        for (int tick = 1; tick <= 12; ++tick) {
            counters.advance(15);
            record(monitor, "t", 1, 1, 2.0, fps);
            if (done()) return tick;
        }
        return 0;
    };
    UserDefaults defaults(folder.path() / "d.json");
    auto monitor = makeMonitor(defaults);
    ASSERT_EQ(tickUntilResult(*monitor, 8, 15), 5);

    // Battery halves the frame rate: a new warm-up, and its result replaces the 30-fps one.
    for (int tick = 0; tick < 3; ++tick) {
        counters.advance(15);
        record(*monitor, "t", 1, 1, 2.0, 30);  // a partial window, dropped below
    }
    counters.advance(15);
    // The frame-rate change starts a new warm-up, so five more 15 s ticks are needed. The new
    // result holds 60 s instead of adding to the earlier 60, because a result at another fps is
    // not merged with the old one.
    record(*monitor, "t", 1, 1, 2.0, 15);
    EXPECT_EQ(ticksUntil(*monitor, 15, [&] { return monitor->measured().at("t").fps == 15; }), 5);
    EXPECT_NEAR(monitor->measured().at("t").seconds, 60, 1e-9);

    // A GPU counter going back clears the window but stays counting: four more intervals.
    const double before = monitor->measured().at("t").seconds;
    for (int tick = 0; tick < 2; ++tick) {
        counters.advance(15);
        record(*monitor, "t", 1, 1, 2.0, 15);
    }
    *counters.next.gpu = 0;
    counters.advance(15);
    record(*monitor, "t", 1, 1, 2.0, 15);
    // The backwards interval leaves the stored seconds as they were; a merged result adds to them
    // only four intervals later.
    EXPECT_EQ(monitor->measured().at("t").seconds, before);
    EXPECT_EQ(ticksUntil(*monitor, 15, [&] { return monitor->measured().at("t").seconds > before; }), 4);

    // Leaving playback (no theme) drops a partial window too.
    counters.advance(15);
    // A step with no theme comes between t's ticks and u's, and with a single tick u gets no
    // result.
    record(*monitor, std::nullopt, 1, 1, 2.0, 15);
    EXPECT_EQ(tickUntilResult(*monitor, 1, 15, "u"), 0);
}

TEST_F(ResourceMonitorTest, MergingWeighsTheOldMeasurementAtMostSixHundredSeconds) {
    ResourceUse old;
    old.cpu = 10;
    old.seconds = 3000;
    old.displays = 1;
    old.megapixels = 11.6;
    old.fps = 30;
    ResourceUse fresh = old;
    fresh.cpu = 76;
    fresh.seconds = 60;
    fresh.megapixels = 11.2;
    const ResourceUse merged = ResourceMonitor::merge(fresh, old);
    // The old result counts for at most 600 s even though it holds 3000: (76 × 60 + 10 × 600) /
    // 660 = 10560 / 660 = 16 % CPU. The seconds still add up to 3060, and the megapixels are the
    // fresh 11.2.
    EXPECT_NEAR(merged.cpu, (76 * 60 + 10 * 600) / 660.0, 1e-9);
    EXPECT_EQ(merged.seconds, 3060);
    EXPECT_EQ(merged.megapixels, 11.2);

    // Against the old 11.6, a fresh 12.0 megapixels does not merge, and neither does a fresh 15
    // fps against 30. In those cases merge returns fresh unchanged, as it does when there is no
    // old result.
    fresh.megapixels = 12.0;
    EXPECT_EQ(ResourceMonitor::merge(fresh, old), fresh);
    fresh.megapixels = 11.2;
    fresh.fps = 15;
    EXPECT_EQ(ResourceMonitor::merge(fresh, old), fresh);
    EXPECT_EQ(ResourceMonitor::merge(fresh, std::nullopt), fresh);
}

TEST_F(ResourceMonitorTest, ImpactFollowsPowerOrCPUGPUAndMemory) {
    struct Case {
        const char* name;
        ResourceUse use;
        ResourceImpact expected;
    };
    auto use = [](double cpu, double gpu, double memory) {
        ResourceUse u;
        u.cpu = cpu;
        u.gpu = gpu;
        u.memoryMB = memory;
        return u;
    };
    // Copies a use, lets the lambda change the copy and returns it, so each case is built in one
    // expression.
    auto with = [](ResourceUse u, auto&& change) {
        change(u);
        return u;
    };
    const double nan = std::nan("");
    // A power value rates with memory: 0.2 W with 300 MB is medium, 0.05 W with 1100 MB is high,
    // 0.352 W is high, and 0.197 W or NaN is low. Without power, 6 % compositor CPU lifts 20 % CPU
    // from low to medium while a negative value is ignored. The system GPU rise of 30 − 10 = 20
    // while playing makes high. 25 % CPU is already medium, 1024 MB is high and a NaN CPU is high.
    const std::vector<Case> cases = {
        {"power 0.2, 300 MB", with(use(0, 0, 300), [](ResourceUse& u) { u.powerW = 0.2; }), ResourceImpact::medium},
        {"power 0.05, 1100 MB", with(use(0, 0, 1100), [](ResourceUse& u) { u.powerW = 0.05; }), ResourceImpact::high},
        {"power 0.352", with(use(0, 0, 10), [](ResourceUse& u) { u.powerW = 0.352; }), ResourceImpact::high},
        {"power 0.197", with(use(0, 0, 10), [](ResourceUse& u) { u.powerW = 0.197; }), ResourceImpact::low},
        {"power NaN", with(use(0, 0, 10), [&](ResourceUse& u) { u.powerW = nan; }), ResourceImpact::low},
        {"compositor adds 6", with(use(20, 5, 200), [](ResourceUse& u) { u.compositorCPU = 6; }),
         ResourceImpact::medium},
        {"negative compositor ignored", with(use(20, 5, 200), [](ResourceUse& u) { u.compositorCPU = -1; }),
         ResourceImpact::low},
        {"system GPU difference",
         with(use(10, 5, 200),
              [](ResourceUse& u) {
                  u.systemGPUPlaying = 30;
                  u.systemGPUPaused = 10;
              }),
         ResourceImpact::high},
        {"limits are strict", use(25, 0, 0), ResourceImpact::medium},
        {"1024 MB", use(0, 0, 1024), ResourceImpact::high},
        {"NaN cpu", use(nan, 0, 0), ResourceImpact::high},
    };
    for (const Case& c : cases) EXPECT_EQ(c.use.impact(), c.expected) << c.name;
}

TEST_F(ResourceMonitorTest, MeasurementsLastAndTheReferenceWins) {
    const auto file = folder.path() / "defaults.json";
    {
        UserDefaults defaults(file);
        // An entry under the old key, which opening a monitor removes.
        defaults.set("resourceUse", "old format");
        auto monitor = makeMonitor(defaults);
        // Measures theme a over five ticks and flushes, so the next monitor starts from a stored
        // result.
        ASSERT_EQ(tickUntilResult(*monitor, 8, 15, "a"), 5);
        defaults.flush();
    }
    auto resources = folder.path() / "resources";
    std::filesystem::create_directories(resources / "Gallery");
    ResourceUse reference;
    reference.cpu = 3;
    // The reference file under resources/Gallery gives a machine name, a date string under
    // measured, and per-theme results; here only b has one.
    writeFileAtomically(
        resources / "Gallery" / "resource_reference.json",
        nlohmann::json{{"machine", "Reference box"}, {"measured", "June"}, {"themes", {{"b", reference.toJSON()}}}}
            .dump());
    UserDefaults defaults(file);
    auto monitor = makeMonitor(defaults, resources);
    EXPECT_EQ(defaults.value("resourceUse"), std::nullopt);
    ASSERT_TRUE(monitor->reading("a").has_value());
    // A reading of this machine names the machine hook's string. A reference reading names the
    // file's machine and uses its measured text as the date.
    EXPECT_EQ(monitor->reading("a")->source, ResourceReading::Source::thisMac);
    EXPECT_EQ(monitor->reading("a")->machine, "Test CPU · 16 GB");
    EXPECT_EQ(monitor->reading("b")->source, ResourceReading::Source::reference);
    EXPECT_EQ(monitor->reading("b")->machine, "Reference box");
    EXPECT_EQ(monitor->reading("b")->date, "June");
    EXPECT_EQ(monitor->reading("c"), std::nullopt);
    EXPECT_EQ(monitor->diagnostics()["measuredThemes"], 1);
    EXPECT_EQ(monitor->diagnostics()["referenceThemes"], 1);

    // One corrupt stored entry empties the map; a bad reference file gives no reference.
    nlohmann::json stored = {{"a", monitor->measured().at("a").toJSON()}, {"x", {{"cpu", "high"}}}};
    const std::string text = stored.dump();
    defaults.set("resourceUse.v2", UserDefaults::Value::binary(std::vector<std::uint8_t>(text.begin(), text.end())));
    // Unfinished JSON, a file with no themes and a 2 MiB file of spaces each leave b without a
    // reading.
    for (const std::string& reference :
         {std::string("{"), std::string(R"({"themes": {}})"), std::string(2 << 20, ' ')}) {
        writeFileAtomically(resources / "Gallery" / "resource_reference.json", reference);
        auto again = makeMonitor(defaults, resources);
        EXPECT_TRUE(again->measured().empty());
        EXPECT_EQ(again->reading("b"), std::nullopt);
    }
}

}  // namespace
}  // namespace zorvik
