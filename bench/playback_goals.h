#pragma once

// The living desktop's goals beside a video loop, and the measurements of the playback benchmark
// that need a playback of their own: the battery cadence against mains and two displays against
// one. Also the writer of the gallery's
// reference figures (Gallery/resource_reference.json), from the same measurement.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/playback_policy.h"
#include "app/theme_source.h"
#include "app/v2_zone_display_driver.h"
#include "app/wallpaper_controller.h"
#include "bench/playback_scale.h"
#include "bench/process_counters.h"
#include "bench/ratio_reporter.h"
#include "bench/running_application.h"
#include "base/dispatch.h"
#include "base/files.h"
#include "base/host_time.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/zones/v2_frame_batch.h"
#include "platform/desktop/x11/x_connection.h"
#include "platform/gpu/render_backend.h"
#include "platform/system/process_usage.h"
#include "platform/system/system_status.h"
#include "helpers/x_monitors.h"
#include "helpers/x_server.h"
#include "tests/app/private_settings.h"

namespace zorvik::bench {

// What a playing default theme cost before the CPU backend's passes (the memory goal's base).
inline constexpr double kEarlierResidentMiB = 98;
inline constexpr const char* kDefaultTheme = "living_seaside_daisies_v2";

// The benchmark's own process (the controller in-process, without Qt) while it plays: its
// proportional anonymous and shared memory, the figure the resource monitor reads for itself.
inline void printResidentGoal(double footprintMiB) {
    std::printf("benchmark process PSS anon+shmem+swap while playing: %.1f MiB (before the CPU backend: %.0f MiB)\n",
                footprintMiB, kEarlierResidentMiB);
    printRatio("benchmark process PSS anon+shmem+swap while playing / earlier 98 MiB",
               footprintMiB / kEarlierResidentMiB, 1.2);
}

// Serves the main queue and the connection's events for `seconds`.
inline void serveFor(desktop::XConnection& x, double seconds) {
    const double end = hostTime() + seconds;
    MainQueue::shared().runUntil(
        [&] {
            x.processEvents();
            return hostTime() >= end;
        },
        seconds + 1);
}

struct PlayingCost {
    bool played = false;
    double own = 0, server = 0;  // CPU seconds over the measurement
    double presentsPerSecond = 0;
    double passFramesPerSecond = 0;  // zone frames the CPU passes drew, shared pools counted once
    double faultsPerSecond = 0;      // minor page faults of this process
    std::string zoneRates;           // each view's zones: frames/s shown (designed)
    std::vector<ZoneFigures> zones;  // each view's zones: rates and evenness
    std::size_t displays = 0;
    double total() const { return own + server; }
};

// What the frame batch drew and what each zone showed over a playback: the evidence that a
// cheaper playback kept its cadence, and that displays showing the same pixels share one pass.
inline std::int64_t cpuPassFrames() {
    return V2ZoneDisplayDriver::shared().batch()->diagnostics()["cpuPassFrames"].get<std::int64_t>();
}

inline std::vector<std::int64_t> zonesShown(const WallpaperController& controller) {
    std::vector<std::int64_t> shown;
    for (const auto& view : controller.views())
        for (const auto& zone : view->tree()->zones()) shown.push_back(zone->statistics().presented + zone->cadence.unchanged);
    return shown;
}

inline std::string zoneRateText(const WallpaperController& controller, const std::vector<std::int64_t>& before,
                                const std::vector<std::int64_t>& after, double seconds) {
    std::string text;
    std::size_t index = 0;
    char buffer[96];
    for (const auto& view : controller.views())
        for (const auto& zone : view->tree()->zones()) {
            if (index >= before.size() || index >= after.size()) return text;
            std::snprintf(buffer, sizeof buffer, "%s%s %.1f (%.0f)", text.empty() ? "" : ", ", zone->id.c_str(),
                          double(after[index] - before[index]) / seconds, zone->cadence.fps);
            text += buffer;
            ++index;
        }
    return text;
}

// A fresh controller plays `theme` on the connection's displays; after a second of warm-up, the
// CPU of this process and of the server over `seconds`.
inline PlayingCost playAndMeasure(desktop::XConnection& x, pid_t serverPid, const std::string& theme,
                                  double seconds) {
    PlayingCost cost;
    test::PrivateSettings settings;
    auto living = settings.load();
    if (theme != kDefaultTheme) living->setTheme(theme);
    auto controller = WallpaperController::make(
        std::make_shared<BundledThemeSource>(), nullptr,
        DesktopEnvironment::of(x.display(), Backend::make(gpu::processRenderBackend())), std::move(living));
    controller->setUp();
    MainQueue::shared().runUntil(
        [&] {
            x.processEvents();
            return controller->state() == "playing" || controller->state() == "failed";
        },
        60);
    if (controller->state() == "playing") {
        serveFor(x, 1.0);
        std::uint64_t presents0 = 0, presents1 = 0;
        for (const auto& window : controller->windows()) presents0 += window->compositor().presents();
        const std::vector<std::int64_t> shown0 = zonesShown(*controller);
        const std::vector<ZoneSnapshot> zones0 = zoneSnapshot(*controller);
        const std::int64_t passFrames0 = cpuPassFrames();
        const long faults0 = ownMinorFaults();
        const double own0 = ownCPU(), server0 = processCPU(serverPid), start = hostTime();
        serveFor(x, seconds);
        cost.own = ownCPU() - own0;
        const long faults = ownMinorFaults() - faults0;
        cost.server = processCPU(serverPid) - server0;
        const double played = hostTime() - start;
        for (const auto& window : controller->windows()) presents1 += window->compositor().presents();
        cost.presentsPerSecond = double(presents1 - presents0) / played;
        cost.passFramesPerSecond = double(cpuPassFrames() - passFrames0) / played;
        cost.faultsPerSecond = double(faults) / played;
        cost.zoneRates = zoneRateText(*controller, shown0, zonesShown(*controller), played);
        cost.zones = zoneFigures(*controller, zones0, zoneSnapshot(*controller), played);
        cost.displays = controller->windows().size();
        cost.played = true;
    }
    controller->stop();
    serveFor(x, 0.2);
    return cost;
}

// The battery cadence (15 frames per second) against mains: it must cost at most 0.6 as much.
inline void measureBatteryCadence(desktop::XConnection& x, pid_t serverPid, const std::string& theme,
                                  double mainsCPU, double seconds) {
    SystemStatus::current().setOnBattery(true);
    const PlayingCost battery = playAndMeasure(x, serverPid, theme, seconds);
    SystemStatus::current().reset();
    if (!battery.played) {
        std::printf("battery: the theme did not play\n");
        return;
    }
    std::printf("battery: %.3f CPU s per %.0f s (ours %.3f + X server %.3f), %.1f presents/s\n", battery.total(),
                seconds, battery.own, battery.server, battery.presentsPerSecond);
    std::printf("battery: %.1f zone frames/s drawn; zones shown per second (cadence): %s\n",
                battery.passFramesPerSecond, battery.zoneRates.c_str());
    printRatio("battery cadence CPU / mains", battery.total() / std::max(mainsCPU, 1e-3), 0.6);
}

// The theme on two 1920x1080 displays (a second server, split into two monitors) against one:
// at most 1.3 times as much, as displays of one size showing one theme share one composition.
// Only on the CPU backend, whose windows are not bound to the first server's GL device. Answers
// the cost (0 when not measured).
inline double measureTwoDisplays(const std::string& theme, double oneDisplayCPU, double seconds) {
    if (gpu::processRenderBackend().backend != gpu::RenderBackend::cpu) {
        std::printf("two displays: measured on the CPU backend only (the GL device keeps the first server)\n");
        return 0;
    }
    test::PrivateXServer server("3840x1080x24", true);
    if (!server.display()) return 0;
    Display* d = server.display();
    test::setMonitor(d, "LEFT", 0, 1920, 1080, test::firstOutput(d));
    test::setMonitor(d, "RIGHT", 1920, 1920, 1080, None);
    desktop::XConnection x(server.name());
    const PlayingCost two = playAndMeasure(x, server.pid(), theme, seconds);
    if (!two.played || two.displays != 2) {
        std::printf("two displays: the theme did not play on two displays (%zu)\n", two.displays);
        return 0;
    }
    std::printf("two displays: %.3f CPU s per %.0f s (ours %.3f + X server %.3f), %.1f presents/s\n", two.total(),
                seconds, two.own, two.server, two.presentsPerSecond);
    std::printf("two displays: %.1f zone frames/s drawn; zones shown per second (cadence): %s\n",
                two.passFramesPerSecond, two.zoneRates.c_str());
    printRatio("two displays CPU / one display", two.total() / std::max(oneDisplayCPU, 1e-3), 1.3);
    printZoneGoals("two displays:", two.zones);
    return two.total();
}

// The theme on one 1920x1080 display while two other processes keep a core busy each (a
// compile beside the wallpaper): every zone must still keep its rate and its frames even.
// Answers the cost (0 when the theme did not play).
inline double measureWithBusyCores(desktop::XConnection& x, pid_t serverPid, const std::string& theme,
                                   double seconds) {
    PlayingCost busy;
    {
        BusyCores cores(2);
        busy = playAndMeasure(x, serverPid, theme, seconds);
    }
    if (!busy.played) {
        std::printf("two cores busy: the theme did not play\n");
        return 0;
    }
    std::printf("two cores busy: %.3f CPU s per %.0f s (ours %.3f + X server %.3f), %.1f presents/s\n", busy.total(),
                seconds, busy.own, busy.server, busy.presentsPerSecond);
    printZoneGoals("two cores busy:", busy.zones);
    return busy.total();
}

// The theme on one 3840x2160 display (a server of its own) against one 1920x1080 display: at
// most 2.5 times as much; then the application itself plays there, its resident memory against
// its goal (the default theme) and its peak against its steady figure. Only on the CPU backend.
// Answers the cost (0 when not measured).
inline double measureFourK(const std::string& theme, bool isDefault, double oneDisplayCPU, double seconds,
                           const std::string& application, const std::string& resources) {
    if (gpu::processRenderBackend().backend != gpu::RenderBackend::cpu) {
        std::printf("3840x2160: measured on the CPU backend only (the GL device keeps the first server)\n");
        return 0;
    }
    test::PrivateXServer server("3840x2160x24", true);
    if (!server.display()) return 0;
    double cost = 0;
    {
        desktop::XConnection x(server.name());
        const PlayingCost large = playAndMeasure(x, server.pid(), theme, seconds);
        if (!large.played) {
            std::printf("3840x2160: the theme did not play\n");
            return 0;
        }
        std::printf("3840x2160: %.3f CPU s per %.0f s (ours %.3f + X server %.3f), %.1f presents/s, %.0f page faults/s "
                    "(ours)\n",
                    large.total(), seconds, large.own, large.server, large.presentsPerSecond, large.faultsPerSecond);
        printRatio("3840x2160 CPU / 1920x1080", large.total() / std::max(oneDisplayCPU, 1e-3), 2.5);
        printZoneGoals("3840x2160:", large.zones);
        cost = large.total();
    }
    measureApplicationResident(server, application, resources, theme, isDefault, "3840x2160",
                               isDefault ? kResidentGoal4KMiB : 0);
    return cost;
}

// A description of this machine for the reference figures: the processor, its cores, memory,
// the rendering path.
inline std::string machineClass() {
    std::string model = "x86-64";
    const std::string cpuinfo = fileText("/proc/cpuinfo");
    if (const auto at = cpuinfo.find("model name"); at != std::string::npos) {
        const auto colon = cpuinfo.find(':', at), end = cpuinfo.find('\n', at);
        if (colon != std::string::npos && colon < end) model = cpuinfo.substr(colon + 2, end - colon - 2);
    }
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    const double memory = double(sysconf(_SC_PHYS_PAGES)) * double(sysconf(_SC_PAGE_SIZE)) / (1024.0 * 1024 * 1024);
    const bool cpu = gpu::processRenderBackend().backend == gpu::RenderBackend::cpu;
    char text[512];
    std::snprintf(text, sizeof text,
                  "Zorvik build machine class: shared x86-64 VM (%s), %ld vCPU, %.0f GiB, no GPU; %s on Xvfb "
                  "1920x1080, one display; cpu is the application, compositorCPU the X server",
                  model.c_str(), cores, memory, cpu ? "CPU backend (pixman and SIMD zone passes)" : "GL on a software rasteriser");
    return text;
}

// The reference file's layout: its keys one a line, each theme's figures on one line.
inline std::string referenceText(const nlohmann::ordered_json& reference) {
    std::string text = "{\n";
    bool first = true;
    for (const auto& [key, value] : reference.items()) {
        text += first ? "" : ",\n";
        first = false;
        text += "  " + nlohmann::json(key).dump() + ": ";
        if (key != "themes" || !value.is_object()) {
            text += value.dump();
            continue;
        }
        text += "{\n";
        bool firstTheme = true;
        for (const auto& [theme, figures] : value.items()) {
            text += firstTheme ? "" : ",\n";
            firstTheme = false;
            text += "    " + nlohmann::json(theme).dump() + ": {";
            bool firstFigure = true;
            for (const auto& [name, figure] : figures.items()) {
                text += (firstFigure ? "\"" : ", \"") + name + "\": " + figure.dump();
                firstFigure = false;
            }
            text += "}";
        }
        text += "\n  }";
    }
    return text + "\n}\n";
}

// ZORVIK_BENCH_REFERENCE=<file>: stores this run's figures for the theme in that reference file
// (created when missing), the form the gallery reads: the application's CPU in "cpu", the X
// server's in "compositorCPU", so the impact rating sums both; no GPU runs, "gpu" is 0.
inline void writeReferenceWhenAsked(const std::string& theme, double ownCPU, double serverCPU, double seconds,
                                    double footprintMiB) {
    const char* path = std::getenv("ZORVIK_BENCH_REFERENCE");
    if (!path || !*path) return;
    nlohmann::ordered_json reference = nlohmann::ordered_json::object();
    try {
        const Bytes bytes = readFileCapped(path, 1 << 20);
        reference = nlohmann::ordered_json::parse(bytes.begin(), bytes.end());
    } catch (const std::exception&) {
        reference = nlohmann::ordered_json::object();  // a new file
    }
    char date[64];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%d %B %Y", std::gmtime(&now));
    reference["machine"] = machineClass();
    reference["measured"] = date[0] == '0' ? date + 1 : date;
    if (!reference["themes"].is_object()) reference["themes"] = nlohmann::ordered_json::object();
    const auto percent = [&](double cpuSeconds) { return std::round(cpuSeconds / seconds * 1000) / 10; };
    reference["themes"][theme] = {{"cpu", percent(ownCPU)},
                                  {"gpu", 0},
                                  {"memoryMB", std::round(footprintMiB * 10) / 10},
                                  {"seconds", std::round(seconds * 10) / 10},
                                  {"displays", 1},
                                  {"megapixels", 1920.0 * 1080 / 1e6},
                                  {"fps", preferredFrameRate()},
                                  {"compositorCPU", percent(serverCPU)}};
    writeFileAtomically(path, referenceText(reference));
    std::printf("reference: %s written for %s\n", path, theme.c_str());
}

}  // namespace zorvik::bench
