#pragma once

// The playback benchmark's goals of scale and evenness: each zone's reached rate and how evenly
// its frames came (the share of publication intervals within a quarter period of their designed
// step), the theme with two other cores busy, on a 3840x2160 display, the application's resident
// memory at both sizes with its peak against its steady figure, and every configuration beside
// mpv's video loop of the same run.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/wallpaper_controller.h"
#include "bench/ratio_reporter.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/zones/v2_zone.h"

namespace zorvik::bench {

// What one zone reached over a measurement.
struct ZoneFigures {
    std::string id;
    double reached = 0;   // frames per second shown, kept slots counted
    double designed = 0;  // the cadence's rate
    std::int64_t intervals = 0, even = 0;
};

// Every zone of every view of the controller, in order, with the slots its cadence kept.
struct ZoneSnapshot {
    V2Zone::Statistics statistics;
    std::int64_t kept = 0;
};
inline std::vector<ZoneSnapshot> zoneSnapshot(const WallpaperController& controller) {
    std::vector<ZoneSnapshot> snapshot;
    for (const auto& view : controller.views())
        for (const auto& zone : view->tree()->zones()) snapshot.push_back({zone->statistics(), zone->cadence.unchanged});
    return snapshot;
}

inline std::vector<ZoneFigures> zoneFigures(const WallpaperController& controller,
                                            const std::vector<ZoneSnapshot>& before,
                                            const std::vector<ZoneSnapshot>& after, double seconds) {
    std::vector<ZoneFigures> figures;
    std::size_t index = 0, display = 0;
    const bool several = controller.views().size() > 1;
    for (const auto& view : controller.views()) {
        ++display;
        for (const auto& zone : view->tree()->zones()) {
            if (index >= before.size() || index >= after.size()) return figures;
            const ZoneSnapshot &a = before[index], &b = after[index];
            ++index;
            const double shown = double(b.statistics.presented - a.statistics.presented + b.kept - a.kept);
            const std::string id = several ? zone->id + " of display " + std::to_string(display) : zone->id;
            figures.push_back({id, seconds > 0 ? shown / seconds : 0, zone->cadence.fps,
                               b.statistics.intervals - a.statistics.intervals,
                               b.statistics.evenIntervals - a.statistics.evenIntervals});
        }
    }
    return figures;
}

inline void printShare(const std::string& label, double share, double goal) {
    std::printf("share %s: %.3f (goal >= %g) %s\n", label.c_str(), share, goal, share >= goal ? "met" : "NOT met");
}

// Each zone: its reached rate against the designed one, and the share of its intervals that came
// within a quarter period of their designed step, each held against 95 %.
inline void printZoneGoals(const std::string& setting, const std::vector<ZoneFigures>& zones) {
    for (const ZoneFigures& zone : zones) {
        const double rate = zone.designed > 0 ? zone.reached / zone.designed : 0;
        std::printf("%s zone %s: %.2f of %.2f frames/s, %lld of %lld intervals within +-25 %% of the period\n",
                    setting.c_str(), zone.id.c_str(), zone.reached, zone.designed, (long long)zone.even,
                    (long long)zone.intervals);
        std::printf("ratio %s zone %s reached / designed fps: %.3f (goal >= 0.95) %s\n", setting.c_str(),
                    zone.id.c_str(), rate, rate >= 0.95 ? "met" : "NOT met");
        printShare(setting + " zone " + zone.id + " intervals within +-25 % of the period",
                   zone.intervals > 0 ? double(zone.even) / double(zone.intervals) : 0, 0.95);
    }
}

// `count` processes that each keep a core busy (a compile beside the wallpaper) while the object
// lives. Processes, not threads: their time is not the benchmark's own.
class BusyCores {
public:
    explicit BusyCores(int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t child = fork();
            if (child == 0) {
                volatile std::uint64_t spin = 0;
                for (;;) spin = spin + 1;
            }
            if (child > 0) children_.push_back(child);
        }
    }
    ~BusyCores() {
        for (const pid_t child : children_) kill(child, SIGKILL);
        for (const pid_t child : children_) waitpid(child, nullptr, 0);
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;
    std::size_t count() const { return children_.size(); }

private:
    std::vector<pid_t> children_;
};

// How the application and this process choose their backend: as users start the program, or
// with the override this run sets (the application inherits it).
inline std::string backendSetting() {
    const char* override = std::getenv("ZORVIK_RENDERER");
    if (override == nullptr || *override == '\0') return "as users start it: no ZORVIK_RENDERER";
    return std::string("override ZORVIK_RENDERER=") + override;
}

// The application's resident memory while the default theme plays, on one display of each size.
constexpr double kResidentGoal1080MiB = 120, kResidentGoal4KMiB = 200;

// Steady resident memory of the application against its goal, and its peak since start (the
// theme's load included) against 1.2 times the steady figure; both say how it was started.
inline void printResidentGoals(const std::string& setting, double steadyMiB, double peakMiB, double goalMiB) {
    if (goalMiB > 0) {
        const std::string label = "application (" + backendSetting() + ") VmRSS while playing, " + setting + " / " +
                                  std::to_string(int(goalMiB)) + " MiB";
        printRatio(label.c_str(), steadyMiB / goalMiB, 1);
    }
    const std::string peak = "application (" + backendSetting() + ") VmHWM peak since start / VmRSS while playing, " + setting;
    printRatio(peak.c_str(), peakMiB / std::max(steadyMiB, 1.0), 1.2);
}

// The costs of the run's configurations beside mpv's video loop: one display, two other cores
// busy, two displays and 3840x2160, each against its goal (the two-display and 4K goals are those
// against one display, times the one-display goal against mpv). A configuration not measured
// (0) is left out.
struct ConfigurationCosts {
    double oneDisplay = 0, busyCores = 0, twoDisplays = 0, fourK = 0;
};
inline void printCostsAgainstVideo(const std::string& theme, bool isDefault, const ConfigurationCosts& costs,
                                   double mpvCPU) {
    const double quiet = isDefault ? 0.06 : 0.1, busy = isDefault ? 0.08 : 0.12;
    const auto line = [&](const char* setting, double cost, double goal) {
        if (cost <= 0) return;
        const std::string label = theme + " CPU, " + setting + " / mpv's (each with its X server)";
        printRatio(label.c_str(), cost / std::max(mpvCPU, 1e-3), goal);
    };
    line("one 1920x1080 display", costs.oneDisplay, quiet);
    line("one 1920x1080 display, two other cores busy", costs.busyCores, busy);
    line("two 1920x1080 displays", costs.twoDisplays, 1.3 * quiet);
    line("one 3840x2160 display", costs.fourK, 2.5 * quiet);
}

}  // namespace zorvik::bench
