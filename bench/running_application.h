#pragma once

// The application itself, the `zorvik` executable users run, playing a theme on the benchmark's
// X server (or on a sway of its own) in a private home: what it holds in memory while it plays,
// with its desktop alone and with one of its windows open, how often its threads wake while its
// desktop is covered, and what a second launch with a link costs, from the fork of the new
// process to its exit. The benchmark's own process runs the controller without Qt, the
// gallery's engine or the distribution services; these figures are the real program's. It is
// started as users start it, choosing its own backend, unless the benchmark runs with
// ZORVIK_RENDERER (or --backend), which it inherits; every figure of it says which.

#include <X11/Xlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/playback_scale.h"
#include "bench/process_counters.h"
#include "bench/ratio_reporter.h"
#include "base/user_defaults.h"
#include "platform/system/process_usage.h"
#include "platform/system/single_instance.h"
#include "helpers/gl_driver_maps.h"
#include "helpers/sway_session.h"
#include "helpers/temporary_folder.h"
#include "helpers/x_monitors.h"
#include "helpers/x_server.h"

namespace zorvik::bench {

// The application playing `theme` (the default one when empty) on the server, or on sway's
// socket with no X display, with a home, data, configuration, cache and runtime folder of its
// own; stopped with the object.
class RunningApplication {
public:
    RunningApplication(const test::PrivateXServer& server, const std::string& application, const std::string& resources,
                       const std::string& theme)
        : RunningApplication(std::vector<std::string>{"DISPLAY=" + server.name()}, application, resources, theme) {}
    RunningApplication(const test::SwaySession& sway, const std::string& application, const std::string& resources,
                       const std::string& theme)
        : RunningApplication(waylandSession(sway), application, resources, theme) {}

    pid_t pid() const { return process_.pid(); }

    // The metrics file as it stands; an empty object while it is missing or being replaced.
    nlohmann::json metrics() const {
        try {
            return nlohmann::json::parse(fileText((home_.path() / "data" / "zorvik" / "metrics.json").string()));
        } catch (const std::exception&) {
            return nlohmann::json::object();
        }
    }
    // Polls the metrics file every 0.1 s until `test` holds or `seconds` passed.
    bool waitFor(const std::function<bool(const nlohmann::json&)>& test, double seconds) const {
        for (double waited = 0; waited < seconds; waited += 0.1) {
            if (test(metrics())) return true;
            usleep(100000);
        }
        return test(metrics());
    }
    bool waitUntilPlaying(double seconds) const {
        return waitFor([](const nlohmann::json& m) { return m.value("state", std::string()) == "playing"; }, seconds);
    }
    std::string log() const { return fileText((home_.path() / "app.log").string()); }

    // A later launch `zorvik <arguments>` with the same home: seconds from the fork to its exit,
    // or nothing when it did not exit with status 0 within 10 s (it is killed then).
    std::optional<double> launchAgain(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv = {application_};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const std::vector<std::string> environment = test::currentEnvironment(environment_);
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = test::spawnChild(argv, environment, "/dev/null");
        if (child <= 0) return std::nullopt;
        int status = 0;
        const auto deadline = start + std::chrono::seconds(10);
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                return std::nullopt;
            }
            usleep(200);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
        return seconds;
    }

    // The channel a later launch hands its arguments to (the home is private, so it lies in
    // "zorvik" beneath it).
    std::filesystem::path channel() const { return home_.path() / "zorvik" / InstanceChannel::socketName; }

    // Quits the way the session's end does; the exit status, or -1 when it did not end in 10 s.
    int quit() {
        process_.signal(SIGTERM);
        return process_.wait(10);
    }

private:
    // `session`: the entries that put it on its desktop; its own folders come after them.
    RunningApplication(std::vector<std::string> session, const std::string& application, const std::string& resources,
                       const std::string& theme)
        : home_("zorvik-bench-home") {
        {
            UserDefaults defaults(home_.path() / "config" / "zorvik" / "defaults.json");
            defaults.set("onboarding.completedVersion", 1);  // a returning user: no welcome window
            defaults.set("distribution.galleryShown", true);
            if (!theme.empty()) defaults.set("theme", theme);
            defaults.flush();
        }
        const auto& h = home_.path();
        environment_ = std::move(session);
        environment_.insert(environment_.end(),
                            {"ZORVIK_RESOURCES=" + resources, "HOME=" + h.string(),
                             "XDG_DATA_HOME=" + (h / "data").string(), "XDG_CONFIG_HOME=" + (h / "config").string(),
                             "XDG_CACHE_HOME=" + (h / "cache").string(), "XDG_RUNTIME_DIR=" + h.string()});
        application_ = application;
        process_ = test::ChildProcess({application}, environment_, (h / "app.log").string());
    }
    static std::vector<std::string> waylandSession(const test::SwaySession& sway) {
        std::vector<std::string> session = sway.clientEnvironment();
        session.push_back("DISPLAY=");
        return session;
    }

    test::TemporaryFolder home_;
    std::vector<std::string> environment_;
    std::string application_;
    test::ChildProcess process_;
};

// Resident memory of the application while it plays, as the system reports it: VmRSS sampled
// every 0.5 s over `seconds` (its median is the steady figure), VmHWM at the end (the peak since
// start, loading included), and the proportional anonymous and shared memory (PSS anon + shmem
// + swap) the benchmark's own process reports for itself, for comparison.
struct Resident {
    double steadyMiB = 0, peakMiB = 0;
};
// VmRSS in MiB every 0.5 s over `seconds`, sorted.
inline std::vector<double> residentSamples(const RunningApplication& app, double seconds) {
    std::vector<double> rss;
    for (double waited = 0; waited < seconds; waited += 0.5) {
        rss.push_back(double(statusKiB(app.pid(), "VmRSS:")) / 1024);
        usleep(500000);
    }
    std::sort(rss.begin(), rss.end());
    return rss;
}
// The GL driver libraries the application maps, for a figure's line.
inline std::string glDriverText(const RunningApplication& app) {
    const auto drivers = test::glDriverMappingsOf(app.pid());
    return !drivers ? "maps unreadable" : drivers->empty() ? "none" : test::mappingList(*drivers);
}
inline Resident printApplicationResident(const RunningApplication& app, const std::string& theme, double seconds) {
    const std::vector<double> rss = residentSamples(app, seconds);
    const double peak = double(statusKiB(app.pid(), "VmHWM:")) / 1024;
    const auto rollup = footprintFromSmapsRollup(fileText("/proc/" + std::to_string(app.pid()) + "/smaps_rollup"));
    const std::string renderer = app.metrics().value("resources", nlohmann::json::object()).value("renderer", "");
    std::printf(
        "application (zorvik process, %s; renderer %s) playing %s: VmRSS median %.1f MiB (%zu samples over "
        "%.0f s, %.1f-%.1f), VmHWM peak since start %.1f MiB, PSS anon+shmem+swap %.1f MiB; GL driver "
        "libraries mapped: %s\n",
        backendSetting().c_str(), renderer.empty() ? "not reported" : renderer.c_str(), theme.c_str(),
        rss[rss.size() / 2], rss.size(), seconds, rss.front(), rss.back(), peak, double(rollup.value_or(0)) / 1048576.0,
        glDriverText(app).c_str());
    return {rss[rss.size() / 2], peak};
}

// Covers the whole screen with a window of the benchmark's (the application sees its desktop
// occluded and stops drawing), then counts the voluntary and involuntary context switches of
// every thread of the application over `seconds`: how often the process woke while nothing of
// it could be seen. Uncovers afterwards.
inline void printCoveredWakeUps(const test::PrivateXServer& server, const RunningApplication& app, double seconds) {
    Display* display = server.display();
    const int screen = DefaultScreen(display);
    const Window cover = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, DisplayWidth(display, screen),
                                             DisplayHeight(display, screen), 0, 0, BlackPixel(display, screen));
    XMapRaised(display, cover);
    XFlush(display);
    const bool covered = app.waitFor(
        [](const nlohmann::json& m) {
            if (!m.contains("displays") || !m["displays"].is_array() || m["displays"].empty()) return false;
            for (const auto& view : m["displays"])
                if (!view.value("occluded", false)) return false;
            return true;
        },
        10);
    if (!covered) {
        std::printf("covered: the application did not report its desktop covered\n");
    } else {
        usleep(1'000'000);  // the last frames land and the timers settle
        const auto threads0 = threadSwitches(app.pid());
        const double cpu0 = processCPU(app.pid());
        const auto start = std::chrono::steady_clock::now();
        usleep(static_cast<useconds_t>(seconds * 1e6));
        const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto threads1 = threadSwitches(app.pid());
        const double wakeUps = double(switchesBetween(threads0, threads1)) / spent;
        std::printf("application (zorvik process) covered: %.2f wake-ups/s over %.0f s (context switches of all its "
                    "%zu threads), %.4f CPU s per s; threads that woke: %s\n",
                    wakeUps, spent, threads1.size(), (processCPU(app.pid()) - cpu0) / spent,
                    threadsThatWoke(app.pid(), threads0, threads1).c_str());
        printRatio("wake-ups per second, all threads, covered (application) / one", wakeUps, 1);
    }
    XDestroyWindow(display, cover);
    XFlush(display);
}

// A second launch with a link, `zorvik zorvik://v1/apply?theme=<theme>`, while the application
// plays: the new process starts, loads its libraries, hands the link over and exits. Timed from
// the fork to its exit, `runs` times (the application plays again before the next), median and
// longest held against 100 ms. Then the hand-over message alone over the socket, without a
// process, for what of it is the running application's.
inline void printSecondLaunch(const RunningApplication& app, const std::string& theme, int runs) {
    const std::string link = "zorvik://v1/apply?theme=" + theme;
    std::vector<double> times;
    int failed = 0;
    for (int i = 0; i < runs; ++i) {
        if (const auto seconds = app.launchAgain({link}))
            times.push_back(*seconds);
        else
            ++failed;
        // The link applies the theme again: the next launch finds it playing, as the first did.
        usleep(500000);
        if (!app.waitUntilPlaying(60)) {
            std::printf("second launch: the application did not play again after the link\n");
            break;
        }
        usleep(300000);
    }
    if (times.empty()) {
        std::printf("second launch: no launch exited with status 0 (%d failed)\n", failed);
        return;
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("second launch `zorvik %s` (process start to exit): %zu runs, median %.1f ms, longest %.1f ms, "
                "shortest %.1f ms, %d failed\n",
                link.c_str(), times.size(), median * 1000, times.back() * 1000, times.front() * 1000, failed);
    printRatio("second launch (process start to exit) median / 100 ms", median / 0.1, 1);
    printRatio("second launch (process start to exit) longest / 100 ms", times.back() / 0.1, 1);

    const auto message = InstanceMessage::encode({});
    if (!std::filesystem::exists(app.channel()) || !message) {
        std::printf("hand-over socket round trip: no single-instance channel\n");
        return;
    }
    std::vector<double> trips;
    for (int i = 0; i < 20; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!InstanceChannel::send(app.channel().string(), *message, 10).taken()) continue;
        trips.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        usleep(150000);  // spread over the zones' frames
    }
    if (trips.empty()) return;
    std::sort(trips.begin(), trips.end());
    std::printf("hand-over socket round trip (an empty message acknowledged and answered, no process started): "
                "%zu of 20, median %.1f ms, longest %.1f ms\n",
                trips.size(), trips[trips.size() / 2] * 1000, trips.back() * 1000);
}

// All of the above for `theme` (built in), on the benchmark's server once its own playback ended.
inline void measureApplication(const test::PrivateXServer& server, const std::string& application,
                               const std::string& resources, const std::string& theme, bool isDefault) {
    RunningApplication app(server, application, resources, isDefault ? std::string() : theme);
    if (!app.waitUntilPlaying(60)) {
        std::printf("application: the theme did not play\n%s\n", app.log().c_str());
        return;
    }
    sleep(3);  // into playback: the first frames and the caches are made
    const Resident resident = printApplicationResident(app, theme, 5);
    printResidentGoals("1920x1080", resident.steadyMiB, resident.peakMiB, isDefault ? kResidentGoal1080MiB : 0);
    printCoveredWakeUps(server, app, 10);
    const bool uncovered = app.waitFor(
        [](const nlohmann::json& m) {
            if (!m.contains("displays") || !m["displays"].is_array()) return false;
            for (const auto& view : m["displays"])
                if (view.value("occluded", false)) return false;
            return m.value("state", std::string()) == "playing";
        },
        20);
    if (!uncovered) {
        std::printf("application: it did not play again once uncovered\n");
        return;
    }
    sleep(1);
    printSecondLaunch(app, theme, 10);
    std::printf("application: quit by SIGTERM, status %d\n", app.quit());
}

// The application's CPU and its X server's over `seconds`, per 10 s of wall time.
struct ApplicationCost {
    double own = 0, server = 0;
    double total() const { return own + server; }
};
inline ApplicationCost applicationCost(const test::PrivateXServer& server, const RunningApplication& app,
                                       double seconds) {
    const double own0 = processCPU(app.pid()), server0 = processCPU(server.pid());
    const auto start = std::chrono::steady_clock::now();
    usleep(static_cast<useconds_t>(seconds * 1e6));
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {(processCPU(app.pid()) - own0) * 10 / spent, (processCPU(server.pid()) - server0) * 10 / spent};
}

// The application as users start it on two 1920x1080 displays side by side (a server of its
// own split into two monitors, so both show the theme at one size and share one composition):
// its CPU and the X server's while both displays are seen, with the left one covered by a
// window, with the right one covered, and with both; then on one 1920x1080 display alone. A
// covered display shows nobody anything, so two displays with one covered must cost what one
// display alone costs, whichever of them is covered. The settings take turns, `rounds` times
// each (`seconds` per turn), so a machine whose load drifts charges them alike.
inline void measureCoveredDisplay(const std::string& application, const std::string& resources,
                                  const std::string& theme, bool isDefault, double seconds, int rounds = 2) {
    const std::string setting = isDefault ? std::string() : theme;
    struct Setting {
        const char* name;
        std::vector<int> covers;  // the left edges of the covering windows
        ApplicationCost cost;
    };
    std::vector<Setting> settings = {{"both seen", {}, {}},
                                     {"left covered", {0}, {}},
                                     {"right covered", {1920}, {}},
                                     {"both covered", {0, 1920}, {}}};
    {
        test::PrivateXServer server("3840x1080x24", true);
        if (!server.display()) return;
        Display* display = server.display();
        test::setMonitor(display, "LEFT", 0, 1920, 1080, test::firstOutput(display));
        test::setMonitor(display, "RIGHT", 1920, 1920, 1080, None);
        RunningApplication app(server, application, resources, setting);
        const auto coveredCount = [](const nlohmann::json& m) -> int {
            if (!m.contains("displays") || !m["displays"].is_array() || m["displays"].size() != 2) return -1;
            int count = 0;
            for (const auto& view : m["displays"]) count += view.value("occluded", false) ? 1 : 0;
            return count;
        };
        if (!app.waitUntilPlaying(60) || !app.waitFor([&](const nlohmann::json& m) { return coveredCount(m) == 0; }, 10)) {
            std::printf("two displays, one covered: the theme did not play on two displays\n%s\n", app.log().c_str());
            return;
        }
        sleep(2);  // into playback: the first frames and the caches are made
        for (int round = 0; round < rounds; ++round)
            for (Setting& s : settings) {
                // Both covered costs nothing worth sampling twice.
                if (round > 0 && s.covers.size() == 2) continue;
                std::vector<Window> covers;
                for (const int x : s.covers) {
                    covers.push_back(XCreateSimpleWindow(display, DefaultRootWindow(display), x, 0, 1920, 1080, 0, 0,
                                                         BlackPixel(display, DefaultScreen(display))));
                    XMapRaised(display, covers.back());
                }
                XFlush(display);
                const int expected = int(s.covers.size());
                if (!app.waitFor([&](const nlohmann::json& m) { return coveredCount(m) == expected; }, 10)) {
                    std::printf("two displays, %s: the application did not report it\n", s.name);
                    return;
                }
                sleep(1);  // the hand-over settles
                const ApplicationCost cost = applicationCost(server, app, seconds / rounds);
                const int samples = s.covers.size() == 2 ? 1 : rounds;
                s.cost.own += cost.own / samples;
                s.cost.server += cost.server / samples;
                for (const Window cover : covers) XDestroyWindow(display, cover);
                XFlush(display);
            }
        app.quit();
    }
    ApplicationCost alone;
    {
        test::PrivateXServer server("1920x1080x24", true);
        if (!server.display()) return;
        RunningApplication app(server, application, resources, setting);
        if (!app.waitUntilPlaying(60)) {
            std::printf("one display: the theme did not play\n%s\n", app.log().c_str());
            return;
        }
        sleep(3);
        alone = applicationCost(server, app, seconds);
        app.quit();
    }
    const auto line = [&](const std::string& name, const ApplicationCost& cost) {
        std::printf("application (zorvik process, %s), %s: %.3f CPU s per 10 s (application %.3f + X server %.3f)\n",
                    backendSetting().c_str(), name.c_str(), cost.total(), cost.own, cost.server);
    };
    for (const Setting& s : settings) line("two displays, " + std::string(s.name), s.cost);
    line("one display alone", alone);
    for (const Setting& s : settings) {
        if (s.covers.size() != 1) continue;
        // Covering never costs more; with one display covered, two cost what one alone does
        // (within what a loaded machine lets the turns differ).
        const std::string name = s.name;
        printRatio(("application + X server CPU, two displays, " + name + " / both seen").c_str(),
                   s.cost.total() / std::max(settings[0].cost.total(), 1e-3), 1);
        printRatio(("application + X server CPU, two displays, " + name + " / one display alone").c_str(),
                   s.cost.total() / std::max(alone.total(), 1e-3), 1.1);
    }
}

// The application playing `theme` on the server, its resident memory only: steady against
// `goalMiB` (none when 0) and its peak against the steady figure.
inline void measureApplicationResident(const test::PrivateXServer& server, const std::string& application,
                                       const std::string& resources, const std::string& theme, bool isDefault,
                                       const std::string& setting, double goalMiB) {
    RunningApplication app(server, application, resources, isDefault ? std::string() : theme);
    if (!app.waitUntilPlaying(60)) {
        std::printf("application (%s): the theme did not play\n%s\n", setting.c_str(), app.log().c_str());
        return;
    }
    sleep(3);  // into playback: the first frames and the caches are made
    std::printf("%s: ", setting.c_str());
    const Resident resident = printApplicationResident(app, theme, 5);
    printResidentGoals(setting, resident.steadyMiB, resident.peakMiB, goalMiB);
    app.quit();
}

// The application's resident memory with its desktop alone and with one of its windows open, on
// the desktop `desktop` names: for each window (the settings, the gallery, the welcome window) an
// application of its own plays the theme, its VmRSS is sampled (median over 3 s), a second launch
// opens the window (it exits once the window is on the screen), and once the window has drawn its
// previews and posters VmRSS is sampled again; printed in MiB beside the desktop alone, with the
// GL driver libraries then mapped. `start` makes the application.
inline void printWindowsResident(const std::string& desktop,
                                 const std::function<std::unique_ptr<RunningApplication>()>& start) {
    for (const auto& [argument, window] :
         {std::pair{"--settings", "the settings"}, {"--gallery", "the gallery"}, {"--welcome", "the welcome window"}}) {
        const auto app = start();
        if (!app->waitUntilPlaying(60)) {
            std::printf("application on %s: the theme did not play\n%s\n", desktop.c_str(), app->log().c_str());
            return;
        }
        sleep(3);  // into playback: the first frames and the caches are made, the views warmed
        const std::vector<double> alone = residentSamples(*app, 3);
        const std::string aloneDrivers = glDriverText(*app);
        if (!app->launchAgain({argument})) {
            std::printf("application on %s: `zorvik %s` did not show %s within 10 s\n", desktop.c_str(), argument,
                        window);
            continue;
        }
        sleep(3);  // the window draws its previews and posters
        const std::vector<double> open = residentSamples(*app, 3);
        const double before = alone[alone.size() / 2], after = open[open.size() / 2];
        std::printf(
            "application (zorvik process, %s) on %s, VmRSS median: desktop alone %.1f MiB (GL driver "
            "libraries mapped: %s), with %s open %.1f MiB (%+.1f; mapped: %s)\n",
            backendSetting().c_str(), desktop.c_str(), before, aloneDrivers.c_str(), window, after, after - before,
            glDriverText(*app).c_str());
        app->quit();
    }
}

}  // namespace zorvik::bench
