// The live preview's cost, on a private Xvfb (openbox, llvmpipe, Qt's software scene graph), one
// run of each, side by side:
//   - 10 s of the default theme in the 920 x 640 preview at 30 fps (no desktop playing) against
//     10 s of the same theme alone on a 1920 x 1080 desktop window: CPU of this process and the
//     X server per second, and frames drawn per second;
//   - minimised, covered and closed against playing: CPU per second, driver ticks, host renders;
//   - show to the revealed first frame against a theme load plus its still at the same size.
// Qt's headers before Xlib's, whose macros (Status, None) would break them.
#include "bench/qt_main_loop.h"
#include "ui/gallery/quick_engine.h"
#include "ui/gallery/scene_preview_host.h"
#include "ui/gallery/scene_preview_scene.h"
#include "ui/gallery/scene_preview_view.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/resource.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/v2_zone_display_driver.h"
#include "app/wallpaper_view.h"
#include "app/wallpaper_window.h"
#include "bench/process_counters.h"
#include "bench/ratio_reporter.h"
#include "base/dispatch.h"
#include "base/host_time.h"
#include "core/layertree/desktop_theme.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/layertree/v2_scene_resources.h"
#include "core/layertree/v2_tuning.h"
#include "distribution/theme_distribution.h"
#include "platform/desktop/x11/screens.h"
#include "platform/desktop/x11/x11_desktop_layer.h"
#include "platform/desktop/x11/x_connection.h"
#include "platform/gpu/device.h"
#include "helpers/x_server.h"

namespace {

using namespace zorvik;
using bench::ownCPU;

// Each playing measurement lasts this long, for both the preview and the desktop window. The
// printed summaries also quote it.
constexpr double kSeconds = 10;
// Hidden states get a shorter window because they should cost nearly nothing.
constexpr double kHiddenSeconds = 3;
constexpr const char* kTheme = "living_seaside_daisies_v2";

using Loop = bench::QtMainLoop;

// One measurement window, reduced to per-second rates plus raw counts. cpuPerSecond covers this
// process and the X server together.
struct Sample {
    double cpuPerSecond = 0;
    double serverPerSecond = 0;  // the X server's part
    double rendersPerSecond = 0;
    std::int64_t ticks = 0;
    std::uint64_t renders = 0;
};

// The function reads the counters before and after running the loop for the given seconds. It
// divides by the elapsed host time rather than the requested seconds, since the loop can overrun.
// Renders is any callable returning a running count, so the same code measures preview host
// renders and desktop compositor presents. For example, 0.06 CPU seconds over 3 s give 0.02 s/s.
template <class Renders>
Sample measure(Loop& loop, pid_t server, double seconds, Renders renders) {
    const double server0 = bench::processCPU(server);
    // Summing both starting CPU times lets one subtraction give the combined cost. server0 is kept
    // apart so the server's share can be reported on its own.
    const double cpu0 = ownCPU() + server0;
    const auto r0 = renders();
    const auto t0 = V2ZoneDisplayDriver::shared().callbacks();
    const double start = hostTime();
    loop.run(seconds);
    const double elapsed = hostTime() - start;
    Sample sample;
    const double server1 = bench::processCPU(server);
    sample.cpuPerSecond = (ownCPU() + server1 - cpu0) / elapsed;
    sample.serverPerSecond = (server1 - server0) / elapsed;
    sample.renders = renders() - r0;
    sample.rendersPerSecond = double(sample.renders) / elapsed;
    sample.ticks = V2ZoneDisplayDriver::shared().callbacks() - t0;
    return sample;
}

// This formats an X window id in hex for xdotool and wmctrl; for example, 26214405 becomes
// "0x1900005".
std::string hexWindow(unsigned long id) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", id);
    return text;
}

// Runs a window manager command; false, said on the output, when it fails: the figures after it
// would measure a window in another state than the one they name.
bool runDesktopCommand(const std::string& command) {
    // A command counts as successful only when std::system returns 0.
    if (std::system(command.c_str()) == 0) return true;
    std::printf("scene preview: \"%s\" failed\n", command.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    test::PrivateXServer server("1920x1080x24", true);
    if (!server.display()) {
        std::printf("scene preview: no X server could be started (Xvfb missing)\n");
        // A missing Xvfb ends the run with status 0, while a missing theme ends it with status 1.
        return 0;
    }
    const auto package = ThemeDistribution::bundledPackageURL(kTheme);
    if (!package) {
        std::printf("scene preview: the built-in theme %s is missing (build zorvik_builtin_themes)\n", kTheme);
        return 1;
    }
    auto windowManager = server.run({"openbox", "--sm-disable"});
    // Both variables must be set before QGuiApplication is constructed, so that Qt uses xcb on the
    // private server.
    setenv("DISPLAY", server.name().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    desktop::XConnection x(server.name());
    gpu::configureSharedDevice({x.display()});
    MainQueue::shared().adoptCurrentThread();
    QGuiApplication application(argc, argv);
    prepareQtQuick(Backend::make(gpu::processRenderBackend()));
    ScenePreviewView::setDesktopConnection(&x);
    Loop loop(x);
    loop.run(0.5);  // the window manager settles
    std::printf("renderer: %s\n", gpu::sharedDevice()->rendererName().c_str());
    // The screens are fetched and checked here, before any measuring, because the desktop sample
    // later needs the first one.
    const auto screens = desktop::activeScreens(x.display());
    if (screens.empty()) {
        std::printf("scene preview: the server reports no monitor\n");
        return 1;
    }

    // The floor of the first-frame ratio: the preparation's own work, a theme load and its still.
    const double loadStart = hostTime();
    {
        // The braces scope the theme so it is released before the preview runs. The time of this
        // load and still is the baseline for the first-frame ratio.
        auto theme = DesktopTheme::load(*package, kTheme);
        V2LayerTree::stillImage(*theme, false, 920, 640, 1);
    }
    const double loadSeconds = hostTime() - loadStart;

    // The preview: shown until its first frame is revealed, then played.
    auto window = std::make_unique<QQuickWindow>();
    window->setGeometry(40, 40, 920, 640);
    auto* view = new ScenePreviewView;
    view->setPackage(QUrl::fromLocalFile(QString::fromStdString(package->string())));
    view->setFps([] { return 30.0f; });
    view->setParentItem(window->contentItem());
    const auto host = view->host();
    double revealedAt = 0;
    // The original handler is kept and called after the time is recorded, so the host's own reveal
    // handling still runs. The wrapper must be installed before show.
    const auto reveal = host->onReveal;
    host->onReveal = [&](double seconds) {
        revealedAt = hostTime();
        reveal(seconds);
    };
    // The start time is taken just before show, so the first-frame figure spans from show to
    // reveal.
    const double showStart = hostTime();
    window->show();
    // This waits up to 60 s; a preview that never reveals fails the run.
    if (!loop.runUntil([&] { return revealedAt > 0; }, 60)) {
        std::printf("scene preview: the preview never showed its scene\n");
        return 1;
    }
    const double firstFrameSeconds = revealedAt - showStart;
    // One second of play goes by first, so start-up work stays out of the playing sample.
    loop.run(1.0);
    const Sample playing = measure(loop, server.pid(), kSeconds, [&] { return host->renders(); });
    // For a person to look at what was measured.
    if (const char* file = std::getenv("ZORVIK_BENCH_GRAB")) window->grabWindow().save(file);

    // Hidden three ways; each must cost (nearly) nothing.
    if (!runDesktopCommand("xdotool windowminimize " + hexWindow(window->winId()))) return 1;
    // After minimising, the loop waits up to 10 s for the host to drop its scene, then settles for
    // 0.5 s. That way the sample covers only the hidden state.
    loop.runUntil([&] { return !host->scene(); }, 10);
    loop.run(0.5);
    const Sample minimised = measure(loop, server.pid(), kHiddenSeconds, [&] { return host->renders(); });
    // Activating the window restores it. Waiting for the reveal means the covered test starts from
    // a playing preview.
    if (!runDesktopCommand("wmctrl -i -a " + hexWindow(window->winId()))) return 1;
    loop.runUntil([&] { return host->revealed(); }, 30);
    Display* display = server.display();
    // A root-sized window is mapped raised, and XSync pushes the request out before the loop runs.
    const Window cover = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1920, 1080, 0, 0, 0x334455);
    XMapRaised(display, cover);
    XSync(display, False);
    loop.run(0.3);
    // Maximising and activating the cover through the window manager keeps it stacked above the
    // preview.
    if (!runDesktopCommand("wmctrl -i -r " + hexWindow(cover) + " -b add,maximized_vert,maximized_horz")) return 1;
    if (!runDesktopCommand("wmctrl -i -a " + hexWindow(cover))) return 1;
    loop.runUntil([&] { return !host->scene(); }, 10);
    loop.run(0.5);
    const Sample covered = measure(loop, server.pid(), kHiddenSeconds, [&] { return host->renders(); });
    // Destroying the cover exposes the preview again. Waiting for the reveal means the close test
    // also starts from a playing preview.
    XDestroyWindow(display, cover);
    XSync(display, False);
    loop.runUntil([&] { return host->revealed(); }, 30);
    window->close();
    loop.run(0.5);
    const Sample closed = measure(loop, server.pid(), kHiddenSeconds, [&] { return host->renders(); });
    delete view;
    window.reset();
    loop.run(0.3);

    // The same theme alone on a 1920 x 1080 desktop window.
    Sample desktopSample;
    {
        const desktop::Screen& screen = screens.front();
        auto theme = DesktopTheme::load(*package, kTheme);
        auto still = V2LayerTree::stillImage(*theme, false, screen.frame.width, screen.frame.height,
                                             screen.backingScaleFactor);
        theme->releaseMaster();
        V2SceneResources resources;
        V2LayerTree::Arguments arguments;
        arguments.theme = theme;
        arguments.still = still;
        arguments.flowURL = ThemeDistribution::bundledPackageURL(kTheme)->parent_path().parent_path() / "EngineV2" /
                            "flow512.rg32float";
        arguments.resources = &resources;
        arguments.width = screen.frame.width;
        arguments.height = screen.frame.height;
        arguments.scale = screen.backingScaleFactor;
        arguments.epoch = hostTime();
        arguments.tuning = V2Tuning::current();
        auto tree = V2LayerTree::make(arguments);
        auto wallpaper = WallpaperView::make(screen, screen.displayKey, kTheme, tree, false,
                                             Backend::make(gpu::processRenderBackend()));
        wallpaper->layer()->addSublayer(tree->root());
        // A weak capture stops the zones' callbacks from holding the wallpaper alive. Once the
        // wallpaper is gone, a publish does nothing.
        std::weak_ptr<WallpaperView> weak = wallpaper;
        for (const auto& zone : tree->zones())
            zone->onPublish = [weak] {
                if (auto shown = weak.lock()) shown->presentedFrame();
            };
        desktop::X11DesktopLayer layer(x.display(), nullptr);
        WallpaperWindow desktopWindow(layer, Backend::make(gpu::processRenderBackend()), screen, "bench");
        desktopWindow.setContentView(wallpaper);
        // One frame is rendered and drawn before driving starts, so the window shows the theme
        // before the settle and the measurement.
        V2ZoneDisplayDriver::shared().renderBatch({wallpaper}, true, hostTime());
        desktopWindow.compositor().drawNow();
        theme->releaseImages();
        // Driving runs at 30 fps, the same rate as the preview's setFps, so the two samples
        // compare like with like.
        wallpaper->startDriving(30, hostTime());
        loop.run(1.0);
        desktopSample = measure(loop, server.pid(), kSeconds, [&] { return desktopWindow.compositor().presents(); });
        // Driving is stopped and the content detached before the scope ends and destroys the
        // desktop window and its layer.
        wallpaper->stopDriving();
        desktopWindow.setContentView(nullptr);
    }

    std::printf("preview 920x640: %.3f CPU s/s (X server %.3f), %.1f renders/s, %lld driver ticks in %.0f s\n",
                playing.cpuPerSecond, playing.serverPerSecond, playing.rendersPerSecond, static_cast<long long>(playing.ticks), kSeconds);
    std::printf("desktop 1920x1080: %.3f CPU s/s (X server %.3f), %.1f renders/s\n", desktopSample.cpuPerSecond,
                desktopSample.serverPerSecond,
                desktopSample.rendersPerSecond);
    // Both ratios put the preview over the desktop, set against 1.0.
    printRatio("preview CPU / desktop CPU", playing.cpuPerSecond / desktopSample.cpuPerSecond, 1.0);
    printRatio("preview renders / desktop renders", playing.rendersPerSecond / desktopSample.rendersPerSecond,
                       1.0);
    for (const auto& [name, sample] :
         {std::pair<const char*, Sample>{"minimised", minimised}, {"covered", covered}, {"closed", closed}}) {
        std::printf("%s: %.4f CPU s/s (X server %.4f), %lld driver ticks, %llu host renders in %.0f s\n", name,
                    sample.cpuPerSecond, sample.serverPerSecond,
                    static_cast<long long>(sample.ticks), static_cast<unsigned long long>(sample.renders),
                    kHiddenSeconds);
        // Each hidden state's CPU is compared to playing against 0.02; for example, 0.004 s/s
        // hidden over 0.4 s/s playing gives 0.01.
        printRatio((std::string(name) + " CPU / playing CPU").c_str(), sample.cpuPerSecond / playing.cpuPerSecond, 0.02);
    }
    std::printf("show to revealed first frame: %.3f s; theme load + still: %.3f s\n", firstFrameSeconds, loadSeconds);
    // For example, a 0.9 s first frame over a 0.6 s load and still gives 1.5, exactly the bound.
    printRatio("first frame / load + still", firstFrameSeconds / loadSeconds, 1.5);
    return 0;
}
