// Heat from thermal-zone folders written the way the kernel lays them out.

#include "platform/system/thermal_zones.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/helpers/temporary_folder.h"

namespace zorvik {
namespace {

// One trip point of a zone, written by writeZone as trip_point_N_type, _temp and _hyst; cases that
// give no hysteresis get 0, so the trip is left as soon as the temperature drops below it.
struct Trip {
    std::string type;
    long temperature;
    long hysteresis = 0;
};

// Each value ends with a newline, as the kernel's own files do, so the reader is tested against
// that trailing newline.
void writeFile(const std::filesystem::path& file, const std::string& text) { std::ofstream(file) << text << "\n"; }

// Lays out thermal_zoneN under root with temperatures in millidegrees. Trips are numbered from 0
// in vector order. A null mode writes no mode file at all, which is a different case from writing
// "disabled".
void writeZone(const std::filesystem::path& root, int index, long temperature, const std::vector<Trip>& trips,
               const char* mode = "enabled") {
    const auto zone = root / ("thermal_zone" + std::to_string(index));
    std::filesystem::create_directories(zone);
    writeFile(zone / "temp", std::to_string(temperature));
    if (mode) writeFile(zone / "mode", mode);
    for (std::size_t i = 0; i < trips.size(); ++i) {
        const std::string prefix = "trip_point_" + std::to_string(i) + "_";
        writeFile(zone / (prefix + "type"), trips[i].type);
        writeFile(zone / (prefix + "temp"), std::to_string(trips[i].temperature));
        writeFile(zone / (prefix + "hyst"), std::to_string(trips[i].hysteresis));
    }
}

// Four rising trips. The cases map reaching active to fair, passive to serious, and hot or
// critical to critical. A trip counts at equality: 60000 is exactly the active trip and gives
// fair.
const std::vector<Trip> laptop{{"active", 60000}, {"passive", 85000}, {"hot", 95000}, {"critical", 105000}};

TEST(ThermalZones, TheWorstEnabledZoneDecides) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> write;
        ThermalState expected;
    };
    const Case cases[] = {
        {"no zones", [](const auto&) {}, ThermalState::nominal},
        {"cool", [](const auto& root) { writeZone(root, 0, 40000, laptop); }, ThermalState::nominal},
        {"fans", [](const auto& root) { writeZone(root, 0, 60000, laptop); }, ThermalState::fair},
        {"throttling", [](const auto& root) { writeZone(root, 0, 86000, laptop); }, ThermalState::serious},
        {"hot", [](const auto& root) { writeZone(root, 0, 95000, laptop); }, ThermalState::critical},
        {"critical trip alone", [](const auto& root) { writeZone(root, 0, 99000, {{"critical", 98000}}); },
         ThermalState::critical},
        {"many zones, the worst counts",
         [](const auto& root) {
             // Only the hottest zone counts. Zone 1 at 87000 is past passive (85000) and gives
             // serious, even though zone 2 at 61000 is only fair.
             writeZone(root, 0, 40000, laptop);
             writeZone(root, 1, 87000, laptop);
             writeZone(root, 2, 61000, laptop);
         },
         ThermalState::serious},
        {"a disabled zone counts for nothing",
         [](const auto& root) {
             // At 99000 this zone would be critical on its own; being disabled it is skipped,
             // leaving zone 1's 40000, which is nominal.
             writeZone(root, 0, 99000, laptop, "disabled");
             writeZone(root, 1, 40000, laptop);
         },
         ThermalState::nominal},
        {"a zone without a mode file is enabled", [](const auto& root) { writeZone(root, 0, 86000, laptop, nullptr); },
         ThermalState::serious},
        {"no trips", [](const auto& root) { writeZone(root, 0, 120000, {}); }, ThermalState::nominal},
        {"trips at or below zero are ignored",
         [](const auto& root) { writeZone(root, 0, 50000, {{"passive", 0}, {"hot", -273000}}); },
         ThermalState::nominal},
        {"unknown trip types are ignored", [](const auto& root) { writeZone(root, 0, 90000, {{"weird", 1000}}); },
         ThermalState::nominal},
        {"an unreadable temperature",
         [](const auto& root) {
             // The zone is first written hot, then its temperature is overwritten with text. The
             // expected nominal shows that an unparsable reading drops the zone rather than
             // keeping 99000.
             writeZone(root, 0, 99000, laptop);
             writeFile(root / "thermal_zone0" / "temp", "garbage");
         },
         ThermalState::nominal},
    };
    // Each case gets a fresh folder and a fresh ThermalZones, so neither zones nor trip state
    // carry over from one case to the next.
    for (const auto& c : cases) {
        test::TemporaryFolder root;
        c.write(root.path());
        EXPECT_EQ(ThermalZones(root.path()).read(), c.expected) << c.name;
    }
}

TEST(ThermalZones, ATripIsLeftOnlyBelowItsHysteresis) {
    test::TemporaryFolder root;
    writeZone(root.path(), 0, 80000, {{"passive", 85000, 3000}});
    // One object is read repeatedly because it must remember which trips are already entered
    // between reads.
    ThermalZones zones(root.path());
    EXPECT_EQ(zones.read(), ThermalState::nominal);
    const auto temperature = root.path() / "thermal_zone0" / "temp";
    struct Step {
        long temperature;
        ThermalState expected;
    };
    // Trace with the trip at 85000 and hysteresis 3000. The zone enters serious at 85000 and stays
    // serious down to 85000 − 3000 = 82000. It leaves at 81999. Rising again to 84000 stays
    // nominal, since re-entry needs the full 85000.
    for (const Step step : {Step{85000, ThermalState::serious}, Step{83000, ThermalState::serious},
                            Step{82000, ThermalState::serious}, Step{81999, ThermalState::nominal},
                            Step{84000, ThermalState::nominal}, Step{85000, ThermalState::serious}}) {
        writeFile(temperature, std::to_string(step.temperature));
        EXPECT_EQ(zones.read(), step.expected) << step.temperature;
    }
}

// With an empty root the source does not poll. With a zone at 96000 (past laptop's hot trip of
// 95000) the status is already critical right after construction. After rewriting the temperature
// to 30000, the test calls reread and checks the status straight after it, with no waiting.
TEST(ThermalSource, PollsOnlyWithZonesAndReportsOnRead) {
    test::TemporaryFolder empty;
    EXPECT_FALSE(ThermalSource(empty.path()).polling());
    test::TemporaryFolder root;
    writeZone(root.path(), 0, 96000, laptop);
    // Done before the source is built, as SystemEventsTest::SetUp does before creating
    // SystemEvents.
    MainQueue::shared().adoptCurrentThread();
    ThermalSource source(root.path());
    EXPECT_TRUE(source.polling());
    EXPECT_EQ(SystemStatus::current().thermalState(), ThermalState::critical);
    writeFile(root.path() / "thermal_zone0" / "temp", "30000");
    source.reread();
    EXPECT_EQ(SystemStatus::current().thermalState(), ThermalState::nominal);
}

}  // namespace
}  // namespace zorvik
