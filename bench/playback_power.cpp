// What following the system saves: the application itself on a private 1920x1080 Xvfb with
// openbox (llvmpipe), playing the built-in Jungle Pond (a water zone and blinks), on private
// system and session buses where stand-ins of UPower and logind tell it the power source and the
// session's state, as the system's own services do (bench-desktop-playback sets the battery and
// pauses inside its own process instead).
// After 3 s of warm-up, 10 s each of: mains (30 fps), battery (15 fps), paused (session
// inactive) and covered (a maximised window). CPU is the child's user + system time; wake-ups
// are the context switches of all its threads.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/process_counters.h"
#include "bench/ratio_reporter.h"
#include "base/user_defaults.h"
#include "helpers/private_bus.h"
#include "helpers/temporary_folder.h"
#include "helpers/x_server.h"

namespace {

using namespace zorvik;

constexpr double kPhase = 10;
constexpr const char* kTheme = "living_jungle_pond_v2";

bool waitFor(const std::function<bool()>& done, double seconds) {
    for (double waited = 0; waited < seconds; waited += 0.1) {
        if (done()) return true;
        usleep(100000);
    }
    return done();
}

}  // namespace

int main() {
    test::PrivateXServer server("1920x1080x24", true);
    if (!server.display()) {
        std::printf("playback power: no X server could be started\n");
        return 1;
    }
    auto windowManager = server.run({"openbox", "--sm-disable"});
    test::PrivateBus systemBus, sessionBus;
    if (systemBus.address().empty() || sessionBus.address().empty()) {
        std::printf("playback power: no dbus-daemon\n");
        return 1;
    }
    test::ChildProcess logind({"/usr/bin/python3", ZORVIK_FAKE_SERVICES, systemBus.address(), "login1"});
    test::ChildProcess upower({"/usr/bin/python3", ZORVIK_FAKE_SERVICES, systemBus.address(), "upower"});
    const std::string control = "dbus-send --bus=" + systemBus.address() + " --print-reply --type=method_call ";
    auto order = [&](const std::string& service, const std::string& arguments) {
        return test::commandOutput(control + "--dest=" + service + " /org/zorvik/Test org.zorvik.Test." + arguments + " 2>&1");
    };
    waitFor([&] { return order("org.freedesktop.UPower", "Set string:OnBattery variant:boolean:false boolean:false")
                             .find("Error") == std::string::npos; },
            10);

    // The built-in pond (its water zone and its blinking frog), chosen the way a user chooses a
    // theme: in the settings the application reads at start.
    test::TemporaryFolder home("zorvik-power-home");
    unsetenv("XDG_SESSION_ID");
    {
        // A returning user: the welcome window (and its live preview) would add its own frames.
        UserDefaults defaults(home.path() / "config" / "zorvik" / "defaults.json");
        defaults.set("onboarding.completedVersion", 1);
        defaults.set("theme", kTheme);
        defaults.flush();
    }
    const auto metrics = home.path() / "data" / "zorvik" / "metrics.json";
    auto app = server.run({ZORVIK_APP_PATH},
                          {"ZORVIK_RESOURCES=" + std::string(ZORVIK_BUILT_RESOURCES), "HOME=" + home.path().string(),
                           "XDG_DATA_HOME=" + (home.path() / "data").string(),
                           "XDG_CONFIG_HOME=" + (home.path() / "config").string(),
                           "XDG_CACHE_HOME=" + (home.path() / "cache").string(),
                           "XDG_RUNTIME_DIR=" + home.path().string(),
                           "DBUS_SYSTEM_BUS_ADDRESS=" + systemBus.address(),
                           "DBUS_SESSION_BUS_ADDRESS=" + sessionBus.address()},
                          (home.path() / "app.log").string());
    auto readMetrics = [&] {
        try {
            return nlohmann::json::parse(bench::fileText(metrics));
        } catch (const std::exception&) {
            return nlohmann::json::object();
        }
    };
    auto metricsSay = [&](const std::function<bool(const nlohmann::json&)> test) {
        return waitFor([&] { return test(readMetrics()); }, 20);
    };
    const bool plays = metricsSay(
        [](const auto& m) { return m.value("state", "") == "playing" && m.value("applied", "") == kTheme; });
    if (!plays) {
        std::printf("playback power: the theme did not play\n%s\n", bench::fileText(home.path() / "app.log").c_str());
        return 1;
    }
    usleep(3'000'000);

    struct Phase {
        double cpu = 0;
        double wakeups = 0;
    };
    auto measure = [&] {
        const double cpu = bench::processCPU(app.pid());
        const long long switches = bench::contextSwitches(app.pid());
        usleep(static_cast<useconds_t>(kPhase * 1e6));
        return Phase{(bench::processCPU(app.pid()) - cpu) / kPhase, double(bench::contextSwitches(app.pid()) - switches) / kPhase};
    };
    const Phase mains = measure();
    if (std::getenv("ZORVIK_BENCH_VERBOSE")) {
        const auto m = readMetrics();
        std::printf("mains zones: %s\ndriver: %s\n", m["displays"][0]["zones"].dump().c_str(),
                    m["zoneDisplayDriver"].dump().c_str());
    }
    const auto playing = readMetrics();
    if (playing["displays"].empty() || playing["displays"][0]["zones"].empty()) std::printf("no water zone plays\n");

    order("org.freedesktop.UPower", "Set string:OnBattery variant:boolean:true boolean:true");
    if (!metricsSay([](const auto& m) { return m.value("fps", 0.0) == 15; })) std::printf("battery not seen\n");
    usleep(1'000'000);
    const Phase battery = measure();
    if (std::getenv("ZORVIK_BENCH_VERBOSE")) {
        const auto m = readMetrics();
        std::printf("battery zones: %s\ndriver: %s\n", m["displays"][0]["zones"].dump().c_str(),
                    m["zoneDisplayDriver"].dump().c_str());
    }

    order("org.freedesktop.UPower", "Set string:OnBattery variant:boolean:false boolean:true");
    order("org.freedesktop.login1", "Set string:Active variant:boolean:false boolean:true");
    if (!metricsSay([](const auto& m) { return m.value("state", "") == "pausedByPolicy"; }))
        std::printf("inactive session not seen\n");
    usleep(1'000'000);
    const Phase paused = measure();

    order("org.freedesktop.login1", "Set string:Active variant:boolean:true boolean:true");
    metricsSay([](const auto& m) { return m.value("state", "") == "playing"; });
    const std::string display = "DISPLAY=" + server.name() + " ";
    auto cover = server.run({"xmessage", "-geometry", "400x300+100+100", "cover"});
    waitFor([&] { return test::commandOutput(display + "wmctrl -l").find("xmessage") != std::string::npos; }, 10);
    test::commandOutput(display + "wmctrl -r xmessage -b add,maximized_vert,maximized_horz");
    if (!metricsSay([](const auto& m) {
            return !m["displays"].empty() && m["displays"][0].value("occluded", false);
        }))
        std::printf("covering not seen\n");
    usleep(1'000'000);
    const Phase covered = measure();

    std::printf("mains: %.4f s CPU per s, %.1f wake-ups per s\n", mains.cpu, mains.wakeups);
    std::printf("battery: %.4f s CPU per s, %.1f wake-ups per s\n", battery.cpu, battery.wakeups);
    std::printf("paused: %.5f s CPU per s, %.2f wake-ups per s\n", paused.cpu, paused.wakeups);
    std::printf("covered: %.5f s CPU per s, %.2f wake-ups per s\n", covered.cpu, covered.wakeups);
    printRatio("battery CPU / mains CPU", battery.cpu / mains.cpu, 0.6);
    printRatio("paused CPU / mains CPU", paused.cpu / mains.cpu, 0.02);
    printRatio("covered CPU / mains CPU", covered.cpu / mains.cpu, 0.02);
    printRatio("paused wake-ups per second / one", paused.wakeups, 1);
    cover.stop(SIGTERM);
    app.signal(SIGTERM);
    app.wait(20);
    return 0;
}
