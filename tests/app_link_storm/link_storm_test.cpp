// The application itself started with many links at once, each applying an installed theme for
// every display. Only the last counts: it is the one that shows, the process stays near the size
// it has when it plays one theme, and SIGTERM ends it cleanly, whatever the other links had
// started. How soon each end came is printed in the table, not held to a limit: a loaded machine
// running the sanitizers stretches it many times over.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/json.h"
#include "base/user_defaults.h"
#include "tests/app/app_test_support.h"
#include "tests/app/links/process_support.h"
#include "tests/distribution/catalog_fixture.h"

namespace zorvik::test {
namespace {

namespace fs = std::filesystem;
using StormClock = std::chrono::steady_clock;

// Two installed themes beside the default one; the links alternate between them and the last
// always asks for the first.
constexpr const char* kStormLast = "meadow_noon";
constexpr const char* kStormOther = "harbour_dusk";

// Kilobytes of one line ("VmRSS:", "VmHWM:") of the process's status; none once it is gone.
std::optional<long> statusKilobytes(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
    return std::nullopt;
}

double secondsSinceStorm(StormClock::time_point start) {
    return std::chrono::duration<double>(StormClock::now() - start).count();
}

// When a run sends SIGTERM.
enum class Quit {
    playing,   // a second after the theme plays
    selected,  // as soon as the program has chosen the theme, while it is still being prepared
};

// What one run measured.
struct StormRun {
    bool shown = false;        // the expected theme played on both displays
    double shownAfter = 0;     // seconds from the start
    long residentKB = 0;       // VmRSS just before SIGTERM
    long peakKB = 0;           // VmHWM at the same moment
    std::optional<int> exit;   // the status SIGTERM ended it with, when it did within the wait
    double exitAfter = 0;      // seconds from SIGTERM to the exit
};

class LinkStorm : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestDesktop::shared().available()) GTEST_SKIP() << "no X server could be started";
        writeTestResources(resources.path());
        nlohmann::json records = nlohmann::json::array();
        for (const char* id : {kStormLast, kStormOther}) {
            writeTestResources(resources.path(), id);
            records.push_back(zorvik::testing::themeJSON(id));
        }
        const nlohmann::json catalog = {
            {"schemaVersion", 1}, {"version", 1}, {"publishedAt", "2026-01-01T00:00:00Z"}, {"themes", records}};
        fs::create_directories(resources.path() / "Gallery");
        writeFileAtomically(resources.path() / "Gallery" / "catalog-fallback.json", catalog.dump());
        writeFileAtomically(resources.path() / "properties.json",
                            nlohmann::json{{"CFBundleShortVersionString", "2.0"}}.dump());
    }

    // `count` links, one argument each, the last for kStormLast.
    static std::vector<std::string> links(std::size_t count) {
        std::vector<std::string> arguments;
        for (std::size_t i = 0; i < count; ++i)
            arguments.push_back(std::string("zorvik://v1/apply?theme=") +
                                ((count - 1 - i) % 2 == 0 ? kStormLast : kStormOther));
        return arguments;
    }

    // Starts the program in a fresh home with `arguments`, waits until `theme` plays on both
    // displays (or only until it is chosen), measures it, then ends it with SIGTERM.
    StormRun run(const std::string& name, const std::vector<std::string>& arguments, const std::string& theme,
                 Quit quit = Quit::playing) {
        const fs::path home = folder.path() / name;
        for (const char* sub : {"run", "data", "config", "cache"}) fs::create_directories(home / sub);
        fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
        // A returning user: the welcome window of a first launch would make the runs unlike.
        UserDefaults defaults(home / "config" / "zorvik" / "defaults.json");
        defaults.set("onboarding.completedVersion", 1);
        defaults.set("distribution.galleryShown", true);
        EXPECT_TRUE(defaults.flush());
        // The sanitizer's leak scan at exit alone takes seconds in a process this size. Its
        // quarantine keeps up to 256 MB of freed blocks resident, which would count what the
        // handling of 12,800 links allocated and freed again: a small one leaves the figure to
        // what the program holds. The other sanitizer options stay.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        const std::map<std::string, std::string> environment{
            {"DISPLAY", TestDesktop::shared().displayName()},
            {"ZORVIK_RESOURCES", resources.path().string()},
            {"XDG_RUNTIME_DIR", (home / "run").string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"XDG_CACHE_HOME", (home / "cache").string()},
            {"HOME", home.string()},
            {"ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0:quarantine_size_mb=16"}};

        StormRun result;
        const auto started = StormClock::now();
        const pid_t pid = processes.start(ZORVIK_APP_PATH, arguments, environment, home / "app.log");
        EXPECT_GT(pid, 0);
        if (pid <= 0) return result;
        const fs::path metrics = home / "data" / "zorvik" / "metrics.json";
        bool reached = false;
        while (secondsSinceStorm(started) < 90 && !reached) {
            const auto state = metricsOf(metrics);
            if (quit == Quit::selected) {
                reached = state.value("selected", nlohmann::json()) == theme;
            } else {
                result.shown = state.value("state", "") == "playing" &&
                               state.value("applied", nlohmann::json()) == theme &&
                               TestDesktop::shared().shownThemes() == std::vector<std::string>{theme, theme};
                reached = result.shown;
            }
            if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(quit == Quit::selected ? 5 : 100));
        }
        result.shownAfter = secondsSinceStorm(started);
        if (quit == Quit::playing) std::this_thread::sleep_for(std::chrono::seconds(1));
        result.residentKB = statusKilobytes(pid, "VmRSS:").value_or(0);
        result.peakKB = statusKilobytes(pid, "VmHWM:").value_or(0);

        const auto signalled = StormClock::now();
        ::kill(pid, SIGTERM);
        result.exit = processes.wait(pid, 60);
        result.exitAfter = secondsSinceStorm(signalled);
        if (!result.exit) {
            processes.kill(pid);
            ADD_FAILURE() << name << ": SIGTERM did not end the program; its log:\n" << log(home);
        } else if (!reached) {
            ADD_FAILURE() << name << ": " << theme << (quit == Quit::selected ? " was never chosen" : " never played")
                          << "; its log:\n" << log(home);
        }
        return result;
    }

    // What the program last wrote to its metrics file; empty before the first.
    static nlohmann::json metricsOf(const fs::path& metrics) {
        try {
            const Bytes bytes = readFileCapped(metrics, 1 << 22);
            return parseJSONStrict(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        } catch (const std::exception&) {
            return nlohmann::json::object();
        }
    }
    static std::string log(const fs::path& home) {
        std::string text;
        for (const auto& line : readLines(home / "app.log")) text += line + "\n";
        return text;
    }

    TemporaryFolder folder{"zorvik-link-storm"};
    TemporaryFolder resources{"zorvik-link-storm-resources"};
    Processes processes;
};

TEST_F(LinkStorm, OnlyTheLastOfManyLinksIsPreparedAndQuitEndsIt) {
    const StormRun idle = run("idle", {}, kDefaultTheme);
    ASSERT_TRUE(idle.shown && idle.exit);
    EXPECT_EQ(*idle.exit, 0);
    std::printf("links  SIGTERM   shown after  VmRSS (x idle)    VmHWM (x idle)    SIGTERM to exit\n");
    std::printf("    0  playing   %9.2f s  %6ld MB (1.00)  %6ld MB (1.00)  %9.2f s\n", idle.shownAfter,
                idle.residentKB / 1024, idle.peakKB / 1024, idle.exitAfter);

    struct Row {
        std::size_t links;
        Quit quit;
    };
    for (const Row row : {Row{1, Quit::playing}, Row{64, Quit::playing}, Row{12800, Quit::playing},
                          Row{12800, Quit::selected}}) {
        const std::string when = row.quit == Quit::playing ? "playing" : "selected";
        SCOPED_TRACE(std::to_string(row.links) + " links, SIGTERM once " + when);
        const StormRun storm = run(std::to_string(row.links) + "-" + when, links(row.links), kStormLast, row.quit);
        std::printf("%5zu  %-8s  %9.2f s  %6ld MB (%.2f)  %6ld MB (%.2f)  %9.2f s\n", row.links, when.c_str(),
                    storm.shownAfter, storm.residentKB / 1024, double(storm.residentKB) / double(idle.residentKB),
                    storm.peakKB / 1024, double(storm.peakKB) / double(idle.peakKB), storm.exitAfter);
        EXPECT_EQ(storm.exit, std::optional<int>(0));
        if (row.quit == Quit::selected) continue;
        EXPECT_TRUE(storm.shown);
        EXPECT_LE(storm.residentKB, idle.residentKB * 3 / 2);
        EXPECT_LE(storm.peakKB, idle.peakKB * 3 / 2);
    }
}

}  // namespace
}  // namespace zorvik::test
