// How long applying a theme takes: `select` until every display shows its first frame, through
// the real controller on two 1920x1080 displays of a private Xvfb (llvmpipe), alternating the
// built-in themes so that every apply loads and builds afresh. Compared in the same run with the
// floor that no apply can avoid: loading the theme once and rendering its still once at the
// display size. Also prints the resident memory once each apply has settled: it must not climb
// from apply to apply, since masters and decoded images are released once the trees exist.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/theme_source.h"
#include "app/wallpaper_controller.h"
#include "bench/ratio_reporter.h"
#include "base/dispatch.h"
#include "base/host_time.h"
#include "core/layertree/desktop_theme.h"
#include "core/layertree/v2_layer_tree.h"
#include "distribution/theme_distribution.h"
#include "platform/desktop/screen.h"
#include "platform/desktop/x11/x_connection.h"
#include "platform/gpu/device.h"
#include "helpers/x_monitors.h"
#include "helpers/x_server.h"
#include "tests/app/private_settings.h"

namespace {

using namespace zorvik;

constexpr int kApplies = 10;
const char* const kThemes[] = {"living_jungle_pond_v2", "living_seaside_daisies_v2"};

// Resident set size in bytes, from /proc/self/statm.
double residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

void serve(desktop::XConnection& x, double seconds) {
    MainQueue::shared().runUntil(
        [&] {
            x.processEvents();
            return false;
        },
        seconds);
}

}  // namespace

int main() {
    test::PrivateXServer server("3840x1080x24", true);
    if (!server.display()) {
        std::printf("controller apply: no X server could be started (Xvfb missing)\n");
        return 0;
    }
    test::setMonitor(server.display(), "LEFT", 0, 1920, 1080, test::firstOutput(server.display()));
    test::setMonitor(server.display(), "RIGHT", 1920, 1920, 1080, None);
    desktop::XConnection x(server.name());
    gpu::configureSharedDevice({x.display()});
    MainQueue::shared().adoptCurrentThread();
    std::printf("renderer: %s\n", gpu::sharedDevice()->rendererName().c_str());
    for (const char* theme : kThemes)
        if (!ThemeDistribution::bundledPackageURL(theme)) {
            std::printf("controller apply: the built-in theme %s is missing (build zorvik_builtin_themes)\n", theme);
            return 1;
        }

    const auto environment = DesktopEnvironment::of(x.display(), gpu::processRenderBackend());
    test::PrivateSettings settings;
    auto controller =
        WallpaperController::make(std::make_shared<BundledThemeSource>(), nullptr, environment, settings.load());

    // The floor is measured beside each apply, so both see the same load on a shared machine:
    // one load and one still of the theme the apply is about to show.
    auto floorOf = [](const std::string& theme) {
        const double start = hostTime();
        auto loaded = DesktopTheme::load(*ThemeDistribution::bundledPackageURL(theme), theme);
        ImageRef still = V2LayerTree::stillImage(*loaded, false, 1920, 1080, 1);
        benchmark::DoNotOptimize(still);
        return hostTime() - start;
    };
    std::vector<double> latencies, floors, resident;
    for (int i = 0; i <= kApplies; ++i) {  // the first apply warms caches and is not counted
        const std::string theme = kThemes[i % 2];
        const double floor = i == 0 ? 0 : floorOf(theme);
        const double start = hostTime();
        controller->select(theme, false);
        const bool shown = MainQueue::shared().runUntil(
            [&] {
                x.processEvents();
                return controller->applied() == theme || controller->state() == "failed";
            },
            120);
        const double latency = hostTime() - start;
        if (!shown || controller->state() == "failed" || controller->views().size() != 2) {
            std::printf("controller apply: %s did not play on both displays (%s)\n", theme.c_str(),
                        controller->statusText().c_str());
            return 1;
        }
        serve(x, 1.0);  // let frees and the first ticks settle
        if (i == 0) continue;
        latencies.push_back(latency);
        floors.push_back(floor);
        resident.push_back(residentBytes());
        std::printf("apply %2d (%s): %.3f s to the first frames (floor %.3f s), resident %.1f MiB\n", i,
                    theme.c_str(), latency, floor, resident.back() / 1048576.0);
    }
    controller->stop();
    serve(x, 0.2);

    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    const double latency = median(latencies), floor = median(floors);
    std::printf("apply to first frames on two displays: median %.3f s; one load and one still: median %.3f s\n",
                latency, floor);
    printRatio("apply until every display's first frame / one theme load plus one still", latency / floor, 1.5);
    // The first applies grow the allocator's pools and caches keyed by program source; by the
    // middle of the run every theme has been shown twice and nothing may pile up after that.
    const std::size_t middle = resident.size() / 2 - 1;
    const double settled = resident[middle], last = resident.back();
    std::printf("resident after apply %zu: %.1f MiB, after apply %d: %.1f MiB\n", middle + 1, settled / 1048576.0,
                kApplies, last / 1048576.0);
    printRatio("resident size after the last apply / after the middle one", last / settled, 1.05);
    return 0;
}
