// How long applying a theme takes: `select` until every display shows its first frame, through
// the real controller on two 1920x1080 displays of a private Xvfb (llvmpipe), alternating the
// built-in themes so that every apply loads and builds afresh. Compared in the same run with the
// floor that no apply can avoid: loading the theme once and rendering its still once at the
// display size. Also prints the resident memory once each apply has settled, and what of it the
// C library's allocator has handed out (in use, mapped blocks included): neither may climb from
// one apply of a theme to its next, since masters and decoded images are released once the trees
// exist. The two themes differ by some 20 MiB while they play, so each is held against itself.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <malloc.h>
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
#include "platform/gpu/render_backend.h"
#include "platform/system/memory_policy.h"
#include "helpers/x_monitors.h"
#include "helpers/x_server.h"
#include "tests/app/private_settings.h"

namespace {

using namespace zorvik;

constexpr int kApplies = 10;
const char* const kThemes[] = {"living_jungle_pond_v2", "living_seaside_daisies_v2"};

// Bytes the allocator has handed out and not had back: in its arenas and as blocks mapped alone.
// Unlike the resident size, freed memory the allocator keeps for later does not count.
double allocatedBytes() {
    const struct mallinfo2 heap = mallinfo2();
    return double(heap.uordblks) + double(heap.hblkhd);
}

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
    // The application's own memory policy: this process stands in for it.
    returnLargeBlocksToSystem();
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
    // Asked without opening a GL device where the CPU backend plays: a software rasteriser's
    // device keeps 64 MiB of freed memory for its frames, a policy the application then has not.
    const gpu::RenderBackendChoice& backend = gpu::processRenderBackend();
    std::printf("backend: %s (%s)\n", backend.backend == gpu::RenderBackend::cpu ? "CPU" : "GL", backend.label.c_str());
    for (const char* theme : kThemes)
        if (!ThemeDistribution::bundledPackageURL(theme)) {
            std::printf("controller apply: the built-in theme %s is missing (build zorvik_builtin_themes)\n", theme);
            return 1;
        }

    const auto environment = DesktopEnvironment::of(x.display(), Backend::make(backend));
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
    std::vector<double> latencies, floors, resident, allocated;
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
        allocated.push_back(allocatedBytes());
        std::printf("apply %2d (%s): %.3f s to the first frames (floor %.3f s), resident %.1f MiB, "
                    "allocated %.1f MiB\n",
                    i, theme.c_str(), latency, floor, resident.back() / 1048576.0, allocated.back() / 1048576.0);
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
    // middle of the run every theme has been shown twice and nothing may pile up after that. Each
    // theme's last apply is held against its first apply from the middle of the run on.
    for (std::size_t t = 0; t < std::size(kThemes); ++t) {
        std::size_t last = 0, settled = resident.size();
        for (std::size_t k = 0; k < resident.size(); ++k) {
            if ((k + 1) % std::size(kThemes) != t) continue;  // entry k is apply k + 1
            if (settled == resident.size() && k + 1 >= resident.size() / 2) settled = k;
            last = k;
        }
        if (settled >= last) continue;
        std::printf("%s: resident after apply %zu %.1f MiB, after apply %zu %.1f MiB; allocated %.1f and %.1f MiB\n",
                    kThemes[t], settled + 1, resident[settled] / 1048576.0, last + 1, resident[last] / 1048576.0,
                    allocated[settled] / 1048576.0, allocated[last] / 1048576.0);
        const std::string against = " after its last apply / after its apply " + std::to_string(settled + 1);
        const std::string residentLabel = std::string(kThemes[t]) + ": resident size" + against;
        printRatio(residentLabel.c_str(), resident[last] / resident[settled], 1.05);
        const std::string allocatedLabel =
            std::string(kThemes[t]) + ": allocated (malloc in use + mapped blocks)" + against;
        printRatio(allocatedLabel.c_str(), allocated[last] / allocated[settled], 1.05);
    }
    return 0;
}
