// The living desktop's cost: 10 s of the default theme playing on a private 1920x1080 Xvfb
// through the real controller, windows and compositor (on the backend the application chooses),
// measured as the CPU time of this process plus the X server's. Compared in the same run with
//   - the floor: the same presents (the recorded damage rectangles, at the recorded times) sent
//     from a fixed texture, which is what any renderer must pay to get those pixels on screen;
//   - the peer: mpv looping a 10 s 1080p30 H.264 clip full screen on the same server, what users
//     run for a moving wallpaper today (skipped when mpv or ffmpeg is missing);
// and paused playback, which must present nothing and wake at most once a second, every thread of
// this process counted. Each zone's frame rate over the 10 s, and each display's, is printed
// beside the rate it was designed for (reached at least 95 % of it whenever the machine has the
// cores), with the way each zone is drawn ("gpu", or on the CPU backend "cpu" or "gl-readback")
// and the slots it kept because its content would not have moved, and the main thread's longest
// stall while the theme plays: how late a probe task posted every 5 ms ran at worst (goal 20 ms),
// over 5 s of playback after the CPU window, so the probe's own wake-ups are not charged to the
// program. The theme plays again on the battery cadence, with two other cores busy, on two
// displays and on a 3840x2160 display, each with its zones' rates and the share of their frame
// intervals within a quarter period of the designed step. Then the application itself (the
// `zorvik` executable) plays the same theme on the server: its resident memory (steady and its
// peak since start, here and at 3840x2160), its wake-ups while its desktop is covered, and a
// second launch with a link, timed from the fork to the exit. On the CPU backend the same theme
// also plays on the Wayland desktop (a layer-shell surface on sway, headless, one 1920x1080
// output), measured as our CPU plus sway's beside the X11 figure (ours + Xvfb, played again before
// each of two Wayland rounds; goal: within 1.1x of it) and mpv, with every zone's reached rate,
// each side's split and what each present cost.
// Last, every configuration's cost beside mpv's.
// The default theme plays unless ZORVIK_BENCH_THEME names another built-in one; the backend is
// chosen as the application chooses when users start it (no ZORVIK_RENDERER), and the
// application is started so, unless `--backend gl|cpu` (or ZORVIK_RENDERER) names one for both;
// the backend line and every figure of the application say which. With
// ZORVIK_BENCH_ZONES=off the theme plays with its zones suppressed (the compositor and the
// per-tick writers alone), against a tighter goal. With ZORVIK_BENCH_ONLY=resident only the
// application's resident memory is measured, steady and its load peak, at 1920x1080 and at
// 3840x2160, then with its desktop alone beside each of its windows open (settings, gallery,
// welcome), on X11 and on Wayland (sway headless), with the GL driver libraries each maps (a
// few minutes). The application also plays on two displays of one size, both seen,
// then one covered (each side in turn) and both: its CPU and the X server's, covered against
// seen; ZORVIK_BENCH_ONLY=covered measures only that (under a minute).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/theme_source.h"
#include "app/v2_zone_display_driver.h"
#include "app/wallpaper_controller.h"
#include "bench/playback_goals.h"
#include "bench/process_counters.h"
#include "bench/ratio_reporter.h"
#include "bench/running_application.h"
#include "bench/wayland_playback.h"
#include "base/dispatch.h"
#include "base/host_time.h"
#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/zones/v2_frame_batch.h"
#include "platform/desktop/x11/desktop_window.h"
#include "platform/desktop/screen.h"
#include "platform/desktop/x11/x_connection.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/render_backend.h"
#include "platform/gpu/texture.h"
#include "platform/gpu/window_surface.h"
#include "platform/system/memory_policy.h"
#include "platform/system/process_usage.h"
#include "helpers/temporary_folder.h"
#include "tests/app/private_settings.h"
#include "helpers/x_server.h"

namespace {

using namespace zorvik;
using bench::ownCPU;
using bench::processCPU;

constexpr double kSeconds = 10;
constexpr double kStallSeconds = 5;

struct Presents {
    std::vector<double> times;
    std::vector<std::vector<gpu::Region>> damage;
    long long pixels = 0;
};

// Serves the main queue and the X connection for `seconds`; answers how often the loop woke.
// Statistics of every zone of every display, in the controller's order, with the slots its
// cadence kept because the content would not have moved (what the screen shows then is the
// designed frame already: a whole-pixel drift between two steps).
struct ZoneCount {
    V2Zone::Statistics statistics;
    std::int64_t unchanged = 0;
};
std::vector<ZoneCount> zoneStatistics(const WallpaperController& controller) {
    std::vector<ZoneCount> statistics;
    for (const auto& view : controller.views())
        for (const auto& zone : view->tree()->zones())
            statistics.push_back({zone->statistics(), zone->cadence.unchanged});
    return statistics;
}

void printRateRatio(const std::string& label, double reached, double designed) {
    const double ratio = designed > 0 ? reached / designed : 0;
    std::printf("ratio %s reached / designed fps: %.3f (%.2f of %.2f; goal >= 0.95) %s\n", label.c_str(), ratio,
                reached, designed, ratio >= 0.95 ? "met" : "NOT met");
}

// ZORVIK_BENCH_ZONES=off: from now on the zones draw and publish nothing (their last frames stay).
bool suppressZonesWhenAsked() {
    const char* zones = std::getenv("ZORVIK_BENCH_ZONES");
    const bool off = zones != nullptr && std::string(zones) == "off";
    V2Diagnostics::setSuppressZones(off);
    if (off) std::printf("zones: suppressed\n");
    return off;
}

// How late main-queue tasks run: one is posted every 5 ms while it is started; the longest
// lateness is the longest the main thread was kept from its queue.
class StallProbe {
public:
    void start() {
        running_ = true;
        due_ = hostTime() + kInterval;
        post();
    }
    void stop() { running_ = false; }
    double longest() const { return longest_; }
    std::size_t samples() const { return samples_; }

private:
    static constexpr double kInterval = 0.005;
    void post() {
        MainQueue::shared().postAfter(std::max(due_ - hostTime(), 0.0), [this] {
            if (!running_) return;
            const double now = hostTime();
            longest_ = std::max(longest_, now - due_);
            ++samples_;
            due_ = std::max(due_ + kInterval, now);  // a late run does not bunch the next ones
            post();
        });
    }
    bool running_ = false;
    double due_ = 0;
    double longest_ = 0;
    std::size_t samples_ = 0;
};

int serve(desktop::XConnection& x, double seconds) {
    const double end = hostTime() + seconds;
    int wakes = 0;
    MainQueue::shared().runUntil(
        [&] {
            x.processEvents();
            ++wakes;
            return hostTime() >= end;
        },
        seconds + 1);
    return wakes - 1;
}

}  // namespace

int main(int argc, char** argv) {
    // --backend gl|cpu stands for ZORVIK_RENDERER, which the process's backend choice reads.
    for (int i = 1; i < argc; ++i) {
        const char* value = nullptr;
        if (std::strcmp(argv[i], "--backend") == 0 && i + 1 < argc)
            value = argv[++i];
        else if (std::strncmp(argv[i], "--backend=", 10) == 0)
            value = argv[i] + 10;
        if (value == nullptr || (std::strcmp(value, "gl") != 0 && std::strcmp(value, "cpu") != 0)) {
            std::fprintf(stderr, "usage: %s [--backend gl|cpu]\n", argv[0]);
            return 2;
        }
        setenv("ZORVIK_RENDERER", value, 1);
    }
    // The application's own memory policy: this process stands in for it.
    returnLargeBlocksToSystem();
    test::PrivateXServer server("1920x1080x24", true);
    if (!server.display()) {
        std::printf("desktop playback: no X server could be started (Xvfb missing)\n");
        return 0;
    }
    if (const char* only = std::getenv("ZORVIK_BENCH_ONLY"); only && std::string(only) == "resident") {
        const char* named = std::getenv("ZORVIK_BENCH_THEME");
        const bool isDefault = named == nullptr || *named == '\0' || std::string(named) == bench::kDefaultTheme;
        const std::string theme = isDefault ? bench::kDefaultTheme : named;
        std::printf("theme: %s (resident memory only)\n", theme.c_str());
        bench::measureApplicationResident(server, ZORVIK_APP_PATH, ZORVIK_BUILT_RESOURCES, theme, isDefault,
                                          "1920x1080", isDefault ? bench::kResidentGoal1080MiB : 0);
        test::PrivateXServer large("3840x2160x24", true);
        if (large.display())
            bench::measureApplicationResident(large, ZORVIK_APP_PATH, ZORVIK_BUILT_RESOURCES, theme, isDefault,
                                              "3840x2160", isDefault ? bench::kResidentGoal4KMiB : 0);
        // With each of its windows open, on X11 and on Wayland.
        const std::string setting = isDefault ? std::string() : theme;
        bench::printWindowsResident("X11 (1920x1080)", [&] {
            return std::make_unique<bench::RunningApplication>(server, ZORVIK_APP_PATH, ZORVIK_BUILT_RESOURCES,
                                                               setting);
        });
        test::SwaySession sway(1, {"output HEADLESS-1 mode 1920x1080"});
        if (!sway.available())
            std::printf("application on Wayland: not measured (%s)\n", sway.skipReason().c_str());
        else
            bench::printWindowsResident("Wayland (sway headless, 1920x1080)", [&] {
                return std::make_unique<bench::RunningApplication>(sway, ZORVIK_APP_PATH, ZORVIK_BUILT_RESOURCES,
                                                                   setting);
            });
        return 0;
    }
    if (const char* only = std::getenv("ZORVIK_BENCH_ONLY"); only && std::string(only) == "covered") {
        const char* named = std::getenv("ZORVIK_BENCH_THEME");
        const bool isDefault = named == nullptr || *named == '\0' || std::string(named) == bench::kDefaultTheme;
        const std::string theme = isDefault ? bench::kDefaultTheme : named;
        std::printf("theme: %s (the application on two displays, one covered, only)\n", theme.c_str());
        bench::measureCoveredDisplay(ZORVIK_APP_PATH, ZORVIK_BUILT_RESOURCES, theme, isDefault, kSeconds);
        return 0;
    }
    desktop::XConnection x(server.name());
    gpu::configureSharedDevice({x.display()});
    MainQueue::shared().adoptCurrentThread();
    // Chosen as the application chooses: the CPU backend opens no GL device for the question
    // (nor loads a driver where the kernel lists no GPU); the floor below opens one anyway.
    const gpu::RenderBackendChoice& backend = gpu::processRenderBackend();
    std::printf("backend: %s (%s)\n", backend.backend == gpu::RenderBackend::cpu ? "CPU" : "GL",
                bench::backendSetting().c_str());
    std::printf("renderer: %s\n", backend.label.c_str());

    const auto environment = DesktopEnvironment::of(x.display(), Backend::make(backend));
    // ZORVIK_BENCH_THEME plays another built-in theme; the default theme has the tightest goal.
    const char* chosen = std::getenv("ZORVIK_BENCH_THEME");
    const bool defaultTheme = chosen == nullptr || *chosen == '\0' || std::string(chosen) == "living_seaside_daisies_v2";
    const char* zonesSetting = std::getenv("ZORVIK_BENCH_ZONES");
    const double peerGoal = zonesSetting && std::string(zonesSetting) == "off" ? 0.03 : defaultTheme ? 0.1 : 0.5;
    test::PrivateSettings settings;
    auto living = settings.load();
    if (!defaultTheme) living->setTheme(std::string(chosen));
    std::printf("theme: %s\n", defaultTheme ? "living_seaside_daisies_v2" : chosen);
    auto controller =
        WallpaperController::make(std::make_shared<BundledThemeSource>(), nullptr, environment, std::move(living));
    controller->setUp();
    MainQueue::shared().runUntil([&] { return controller->state() == "playing" || controller->state() == "failed"; },
                                 60);
    const std::string themeID = defaultTheme ? bench::kDefaultTheme : chosen;
    if (controller->state() != "playing") {
        std::printf("desktop playback: %s did not play (%s)\n", themeID.c_str(), controller->statusText().c_str());
        return 1;
    }
    // An unknown id falls back to the default theme, whose figures would then stand under the
    // wrong name.
    if (controller->applied() != themeID) {
        std::printf("desktop playback: %s did not play (%s played instead)\n", themeID.c_str(),
                    controller->applied().value_or("nothing").c_str());
        return 1;
    }
    suppressZonesWhenAsked();  // once the theme shows its first frames
    serve(x, 1.0);             // warm-up: first frames, caches
    V2ZoneDisplayDriver::shared().batch()->resetCounters();  // what playing costs, not starting

    // A profiler can attach to the playing theme before it is measured.
    if (const char* hold = std::getenv("ZORVIK_BENCH_HOLD_SECONDS")) {
        std::fprintf(stderr, "playing for %s s before measuring (pid %d)\n", hold, int(getpid()));
        serve(x, std::atof(hold));
    }

    // ---- Playing ----
    Presents recorded;
    double start = hostTime();
    for (const auto& window : controller->windows())
        window->compositor().onPresent = [&](const std::vector<gpu::Region>& damage) {
            recorded.times.push_back(hostTime() - start);
            recorded.damage.push_back(damage);
            long long pixels = 0;
            for (const auto& r : damage) pixels += (long long)r.width * r.height;
            recorded.pixels += damage.empty() ? 1920LL * 1080 : pixels;
        };
    double cpu0 = ownCPU(), server0 = processCPU(server.pid());
    const std::vector<ZoneCount> zones0 = zoneStatistics(*controller);
    const auto linkTicks0 = V2ZoneDisplayDriver::shared().callbacks();
    const auto* link = V2ZoneDisplayDriver::shared().displayLink();
    const auto passedOver0 = link ? link->skippedTicks() : 0;
    StallProbe stalls;
    start = hostTime();
    serve(x, kSeconds);
    const double playOwn = ownCPU() - cpu0, playServer = processCPU(server.pid()) - server0;
    const double played = hostTime() - start;
    const std::vector<ZoneCount> zones1 = zoneStatistics(*controller);
    const double play = playOwn + playServer;
    if (const auto* after = V2ZoneDisplayDriver::shared().displayLink(); after && after == link)
        std::printf("display link: %.0f Hz, %.1f ticks/s run, %.1f/s passed over with nothing due\n", after->rate(),
                    double(V2ZoneDisplayDriver::shared().callbacks() - linkTicks0) / played,
                    double(after->skippedTicks() - passedOver0) / played);
    for (const auto& window : controller->windows()) window->compositor().onPresent = nullptr;
    // The stall probe wakes the main thread 200 times a second, a cost of its own that is not
    // the program's: it runs in a window of its own, after the CPU was measured.
    stalls.start();
    serve(x, kStallSeconds);
    stalls.stop();
    const std::size_t presents = recorded.times.size();
    std::printf("playing: %.3f CPU s per 10 s (ours %.3f + X server %.3f), %.1f presents/s, %.0f damaged pixels/present\n",
                play, playOwn, playServer, double(presents) / kSeconds,
                presents ? double(recorded.pixels) / double(presents) : 0.0);
    std::printf("benchmark process PSS anon+shmem+swap while playing: %.1f MiB (the controller in-process, no Qt)\n",
                double(processFootprint()) / 1048576.0);
    std::printf("main thread: longest stall %.1f ms over %zu probes\n", stalls.longest() * 1000, stalls.samples());
    printRatio("main-thread longest stall / 20 ms", stalls.longest() / 0.020, 1);
    {
        const auto batch = V2ZoneDisplayDriver::shared().batch()->diagnostics();
        std::printf("zone frames: %lld by CPU passes, %lld GL read back, %lld late CPU frames dropped, "
                    "%d render threads, GL device %s; longest hand-over of a zone frame %.1f ms\n",
                    (long long)batch["cpuPassFrames"].get<std::int64_t>(),
                    (long long)batch["readBackFrames"].get<std::int64_t>(),
                    (long long)batch["lateCPUFramesDropped"].get<std::int64_t>(), batch["renderThreads"].get<int>(),
                    gpu::sharedDeviceExists() ? "open" : "never opened",
                    batch["longestHandOverSeconds"].get<double>() * 1000);
    }
    // Designed rates are the zones' cadences as playback set them; a zone whose content rests
    // skips frames on purpose (a slot kept shows the designed frame, so it counts as reached),
    // and those skips are printed too.
    std::size_t index = 0;
    for (const auto& view : controller->views()) {
        const auto rates = V2ZoneDisplayDriver::shared().displayRates(view.get());
        printRateRatio("display " + view->displayID(), rates.reached, rates.designed);
        for (const auto& zone : view->tree()->zones()) {
            const V2Zone::Statistics &before = zones0[index].statistics, &after = zones1[index].statistics;
            const std::int64_t unchanged = zones1[index].unchanged - zones0[index].unchanged;
            ++index;
            const double frames = double(after.presented - before.presented);
            // A slot kept because nothing would have moved shows its designed frame already.
            const double reached = (frames + double(unchanged)) / played;
            std::printf("zone %s (%s): %.1f ms GPU (or CPU pass) per frame, %.1f frames/s drawn, %lld dropped in "
                        "flight, %lld slots unchanged (kept)\n",
                        zone->id.c_str(), V2FrameBatch::pathName(*zone),
                        frames > 0 ? (after.totalGPU - before.totalGPU) / frames * 1000 : 0.0, frames / played,
                        (long long)(after.droppedInFlight - before.droppedInFlight), (long long)unchanged);
            printRateRatio("zone " + zone->id, reached, zone->cadence.fps);
            const std::int64_t intervals = after.intervals - before.intervals;
            bench::printShare("zone " + zone->id + " intervals within +-25 % of the period",
                              intervals > 0 ? double(after.evenIntervals - before.evenIntervals) / double(intervals) : 0,
                              0.95);
        }
    }

    const double footprintMiB = double(processFootprint()) / 1048576.0;  // still playing

    // ---- Paused ----
    controller->togglePause();
    serve(x, 0.5);
    std::uint64_t before = 0;
    for (const auto& window : controller->windows()) before += window->compositor().presents();
    const auto threads0 = bench::threadSwitches(getpid());
    const double pauseStart = hostTime();
    const int wakes = serve(x, 5.0);
    const double pausedFor = hostTime() - pauseStart;
    // Every thread of the process: the render pool, the frame batch's, the queues', not only the loop.
    const auto threads1 = bench::threadSwitches(getpid());
    const double threadWakes = double(bench::switchesBetween(threads0, threads1)) / pausedFor;
    std::uint64_t after = 0;
    for (const auto& window : controller->windows()) after += window->compositor().presents();
    std::printf("paused: %llu presents, %.2f main-loop turns/s, %.2f wake-ups/s of all %zu threads of the benchmark "
                "process (context switches); threads that woke: %s\n",
                (unsigned long long)(after - before), wakes / pausedFor, threadWakes, threads1.size(),
                bench::threadsThatWoke(getpid(), threads0, threads1).c_str());
    printRatio("paused presents / none", double(after - before), 0);
    printRatio("paused main-loop turns per second / one", wakes / pausedFor, 1);
    printRatio("wake-ups per second, all threads, paused (benchmark process) / one", threadWakes, 1);
    controller->stop();
    serve(x, 0.2);

    // ---- Floor: the recorded presents from a fixed texture ----
    {
        const auto device = gpu::sharedDevice();
        desktop::DesktopWindow window(x.display(), device->windowVisualID(), {0, 0, 1920, 1080}, "floor");
        auto surface = device->makeWindowSurface(window.window());
        surface->setSwapInterval(0);
        gpu::TextureDescriptor descriptor;
        descriptor.width = 1920;
        descriptor.height = 1080;
        descriptor.usage = gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget;
        auto texture = device->makeTexture(descriptor);
        std::vector<std::uint8_t> bgra(1920u * 1080u * 4u, 0x80);
        texture->replace(bgra.data(), 1920u * 4u);
        serve(x, 0.3);
        cpu0 = ownCPU();
        server0 = processCPU(server.pid());
        const double floorStart = hostTime();
        std::size_t next = 0;
        while (hostTime() - floorStart < kSeconds) {
            while (next < recorded.times.size() && recorded.times[next] <= hostTime() - floorStart) {
                auto commands = device->makeCommandBuffer();
                commands->presentTexture(surface, texture, recorded.damage[next]);
                commands->commit();
                ++next;
            }
            const double due = next < recorded.times.size() ? recorded.times[next] : kSeconds;
            serve(x, std::max(0.0, std::min(due, kSeconds) - (hostTime() - floorStart)));
        }
        device->waitUntilIdle();
        const double floorCPU = ownCPU() - cpu0 + processCPU(server.pid()) - server0;
        std::printf("floor: %.3f CPU s for the same %zu presents\n", floorCPU, next);
        printRatio("playback CPU / recorded presents from a fixed texture", play / std::max(floorCPU, 1e-3), 2);
    }

    // ---- What needs a playback of its own ----
    bench::printResidentGoal(footprintMiB);
    bench::writeReferenceWhenAsked(themeID, playOwn, playServer, played, footprintMiB);
    bench::measureBatteryCadence(x, server.pid(), themeID, play, kSeconds);
    bench::ConfigurationCosts costs;
    costs.oneDisplay = play;
    costs.busyCores = bench::measureWithBusyCores(x, server.pid(), themeID, kSeconds);
    costs.twoDisplays = bench::measureTwoDisplays(themeID, play, kSeconds);
    bench::X11PlayingCost x11{playOwn, playServer, double(presents) / kSeconds};
    for (const auto& damage : recorded.damage) x11.rectanglesPerPresent += double(std::max<std::size_t>(damage.size(), 1));
    x11.rectanglesPerPresent /= std::max(double(presents), 1.0);
    x11.pixelsPerPresent = presents ? double(recorded.pixels) / double(presents) : 0.0;
    const auto playOnX11 = [&] {
        const bench::PlayingCost again = bench::playAndMeasure(x, server.pid(), themeID, kSeconds);
        return bench::X11PlayingCost{again.own, again.server, again.played ? again.presentsPerSecond : 0.0};
    };
    const bench::WaylandPlayingCost wayland = bench::measureWaylandDesktop(themeID, x11, playOnX11, kSeconds);
    bench::measureApplication(server, ZORVIK_APP_PATH, ZORVIK_BUILT_RESOURCES, themeID, defaultTheme);
    bench::measureCoveredDisplay(ZORVIK_APP_PATH, ZORVIK_BUILT_RESOURCES, themeID, defaultTheme, kSeconds);
    costs.fourK = bench::measureFourK(themeID, defaultTheme, play, kSeconds, ZORVIK_APP_PATH, ZORVIK_BUILT_RESOURCES);

    // ---- Peer: mpv looping a 1080p30 clip ----
    test::TemporaryFolder folder("zorvik-bench-clip");
    const std::string clip = (folder.path() / "clip.mp4").string();
    const std::string make = "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -t 10 "
                             "-c:v libx264 -b:v 8M -maxrate 8M -bufsize 16M -pix_fmt yuv420p " + clip;
    if (std::system(("command -v mpv >/dev/null && command -v ffmpeg >/dev/null && " + make).c_str()) != 0) {
        std::printf("peer: mpv or ffmpeg missing; ratio against mpv not measured\n");
        return 0;
    }
    test::ChildProcess mpv = server.run({"mpv", "--loop", "--vo=gpu", "--gpu-context=x11egl", "--hwdec=no", "--fs",
                                         "--no-audio", "--no-osc", "--really-quiet", clip});
    serve(x, 3.0);  // start-up
    const double mpv0 = processCPU(mpv.pid());
    server0 = processCPU(server.pid());
    serve(x, kSeconds);
    const double peer = processCPU(mpv.pid()) - mpv0 + processCPU(server.pid()) - server0;
    std::printf("peer: mpv %.3f CPU s per 10 s (with the X server)\n", peer);
    printRatio("playback CPU / mpv looping a 1080p30 clip", play / std::max(peer, 1e-3), peerGoal);
    if (wayland.played)
        printRatio("wayland playback CPU (ours + sway) / mpv looping a 1080p30 clip (with the X server)",
                   wayland.total() / std::max(peer, 1e-3), peerGoal);
    bench::printCostsAgainstVideo(themeID, defaultTheme, costs, peer);
    return 0;
}
