// What the settings and welcome windows cost: a private 1280x800 Xvfb with openbox (llvmpipe, so
// Qt Quick draws with its software adaptation), every run a cold child process of this program.
//  - Opening: from the show that builds the window to its first frameSwapped, with a controller
//    set up and playing nothing, against an empty 460x640 QQuickWindow shown the same way; then
//    the second show after a close, against the empty window's second show. Medians of five
//    alternating runs.
//  - Closed: opened, closed, then 10 s idle: frames drawn (goal 0), CPU against a child that set
//    up the same but never opened the window, wake-ups per second.
//  - The welcome window the same way, over the built-in default theme (its poster at once, its
//    live scene later: the first frame must not wait for the scene), against an empty 920x640
//    window; after Skip, its preview must be gone with the window.
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTimer>

// Before Xlib's headers, whose macros (Bool, None) break Qt's.
#include "bench/qt_main_loop.h"
#include "ui/gallery/quick_engine.h"
#include "ui/gallery/scene_preview_view.h"
#include "ui/settings/onboarding_window_controller.h"
#include "ui/settings/ovra_window.h"
#include "ui/settings/settings_window_controller.h"
#include "ui/settings/window_warmup.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "app/living_settings.h"
#include "app/theme_source.h"
#include "app/wallpaper_controller.h"
#include "bench/child_values.h"
#include "bench/process_counters.h"
#include "bench/ratio_reporter.h"
#include "base/dispatch.h"
#include "base/user_defaults.h"
#include "distribution/theme_distribution.h"
#include "platform/desktop/x11/x_connection.h"
#include "platform/gpu/device.h"
#include "helpers/temporary_folder.h"
#include "helpers/x_server.h"

namespace {

using namespace zorvik;

constexpr double kIdleSeconds = 10;

// Runs Qt's loop until `done` holds (checked at every event it handles) or the time is up.
void runUntil(const std::function<bool()>& done, double seconds, desktop::XConnection&) {
    if (done()) return;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(static_cast<int>(seconds * 1000));
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    check.start(1);
    loop.exec();
}

// Runs Qt's loop for a while, checking nothing: a poll would be the only thing awake.
void runFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// Milliseconds from `show` to the window's next frameSwapped.
double timeToFrame(QQuickWindow* window, const std::function<void()>& show, desktop::XConnection& x,
                   QElapsedTimer& clock, qint64 start) {
    bool swapped = false;
    qint64 at = 0;
    const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
        if (!swapped) at = clock.nsecsElapsed();
        swapped = true;
    });
    show();
    runUntil([&] { return swapped; }, 20, x);
    QObject::disconnect(connection);
    return double(at - start) / 1e6;
}

// One child: "open-settings", "open-empty", "idle-closed", "idle-never", "open-welcome",
// "open-empty-welcome", "idle-welcome-closed" or "idle-welcome-never". Prints key=value lines.
int child(const std::string& mode) {
    setenv("ZORVIK_RESOURCES", ZORVIK_BUILT_RESOURCES, 1);
    auto x = std::make_unique<desktop::XConnection>();
    gpu::configureSharedDevice({x->display()});
    int argc = 1;
    char name[] = "bench-ui-windows";
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    MainQueue::shared().adoptCurrentThread();
    bench::QtMainLoop services(*x);
    prepareQtQuick(Backend::make(gpu::processRenderBackend()));

    test::TemporaryFolder folder("zorvik-bench-ui");
    UserDefaults defaults(folder.path() / "zorvik" / "defaults.json");
    auto store = std::make_unique<LivingSettings>(defaults, LoginItem(folder.path() / "autostart", "/usr/bin/zorvik"));
    auto environment = DesktopEnvironment::of(*x, Backend::make(gpu::processRenderBackend()));
    auto controller = WallpaperController::make(std::make_shared<BundledThemeSource>(), nullptr, environment,
                                                std::move(store));
    auto settings = std::make_shared<SettingsWindowController>(
        [] { return std::vector<GalleryItem>{{"living_seaside_daisies_v2", "Seaside Daisies"},
                                             {"living_jungle_pond_v2", "Jungle Pond"}}; });
    controller->setSettingsWindow(settings);
    ScenePreviewView::setDesktopConnection(x.get());
    auto welcome =
        std::make_shared<OnboardingWindowController>(OnboardingWindowController::Services{nullptr, &defaults});
    controller->setWelcomeWindow(welcome);
    // As in the application, the distribution service is up long before any window opens.
    ThemeDistribution::shared();
    // As in the application, the windows' views start loading once the displays play.
    if (mode == "open-settings" || mode == "open-welcome") warmApplicationWindows();
    runFor(0.3);

    QElapsedTimer clock;
    clock.start();
    if (mode == "open-settings") {
        // The window is built by the first show, so its signal is connected right after it.
        bool swapped = false;
        qint64 at = 0;
        const qint64 start = clock.nsecsElapsed();
        controller->openSettings();
        QObject::connect(settings->window(), &QQuickWindow::frameSwapped, [&] {
            if (!swapped) at = clock.nsecsElapsed();
            swapped = true;
        });
        runUntil([&] { return swapped; }, 20, *x);
        std::printf("open=%.3f\n", double(at - start) / 1e6);
        settings->window()->close();
        runFor(0.5);
        const qint64 again = clock.nsecsElapsed();
        std::printf("reopen=%.3f\n",
                    timeToFrame(settings->window(), [&] { controller->openSettings(); }, *x, clock, again));
    } else if (mode == "open-welcome") {
        bool swapped = false;
        qint64 at = 0;
        const qint64 start = clock.nsecsElapsed();
        controller->openWelcome();
        QObject::connect(welcome->window(), &QQuickWindow::frameSwapped, [&] {
            if (!swapped) at = clock.nsecsElapsed();
            swapped = true;
        });
        runUntil([&] { return swapped; }, 20, *x);
        std::printf("open=%.3f\n", double(at - start) / 1e6);
    } else if (mode == "open-empty" || mode == "open-empty-welcome") {
        const bool wide = mode == "open-empty-welcome";
        bool swapped = false;
        qint64 at = 0;
        const qint64 start = clock.nsecsElapsed();
        auto window = std::make_unique<QQuickWindow>();
        window->resize(wide ? OvraWindow::width : 460, wide ? OvraWindow::height : 640);
        QObject::connect(window.get(), &QQuickWindow::frameSwapped, [&] {
            if (!swapped) at = clock.nsecsElapsed();
            swapped = true;
        });
        window->show();
        runUntil([&] { return swapped; }, 20, *x);
        std::printf("open=%.3f\n", double(at - start) / 1e6);
        if (wide) {
            std::fflush(stdout);
            return 0;
        }
        window->hide();
        runFor(0.5);
        const qint64 again = clock.nsecsElapsed();
        std::printf("reopen=%.3f\n", timeToFrame(window.get(), [&] { window->show(); }, *x, clock, again));
    } else {
        int frames = 0;
        if (mode == "idle-closed") {
            controller->openSettings();
            runFor(1.0);
            settings->window()->close();
            QObject::connect(settings->window(), &QQuickWindow::frameSwapped, [&] { ++frames; });
        } else if (mode == "idle-welcome-closed") {
            controller->openWelcome();
            // Long enough for the live scene to be up behind the page.
            runFor(3.0);
            QObject::connect(welcome->window(), &QQuickWindow::frameSwapped, [&] { ++frames; });
            welcome->window()->close();
        } else {
            runFor(1.0);
        }
        // Whatever the close itself set off (unmapping, deferred deletes) is over before measuring.
        runFor(2.0);
        // The welcome window goes with its preview once closed; the settings window stays hidden.
        std::printf("detached=%d\n", welcome->window() == nullptr ? 1 : 0);
        const auto idle = bench::measureIdleSpan(kIdleSeconds, [] { return bench::contextSwitches(getpid()); });
        std::printf("frames=%d\ncpu=%.6f\nwakeups=%.3f\n", frames, idle.cpu, double(idle.counted) / kIdleSeconds);
    }
    std::fflush(stdout);
    welcome.reset();
    settings.reset();
    controller.reset();
    return 0;
}

std::map<std::string, double> runChild(const test::PrivateXServer& server, const std::string& mode,
                                       const std::filesystem::path& log) {
    return bench::runChildForValues(server, {"--child", mode}, log, 60);
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--child") return child(argv[2]);
    test::PrivateXServer server("1280x800x24", true);
    if (!server.display()) {
        std::printf("ui windows: no X server could be started\n");
        return 1;
    }
    auto windowManager = server.run({"openbox", "--sm-disable"});
    usleep(500000);
    test::TemporaryFolder logs("zorvik-bench-ui-logs");
    std::vector<double> open, reopen, emptyOpen, emptyReopen;
    for (int run = 0; run < 5; ++run) {
        auto settings = runChild(server, "open-settings", logs.path() / "settings.log");
        auto empty = runChild(server, "open-empty", logs.path() / "empty.log");
        if (!settings.count("reopen") || !empty.count("reopen")) {
            std::printf("ui windows: a child failed:\n%s\n%s\n", bench::fileText(logs.path() / "settings.log").c_str(),
                        bench::fileText(logs.path() / "empty.log").c_str());
            return 1;
        }
        open.push_back(settings["open"]);
        reopen.push_back(settings["reopen"]);
        emptyOpen.push_back(empty["open"]);
        emptyReopen.push_back(empty["reopen"]);
    }
    std::printf("settings window: first frame %.1f ms (empty window %.1f ms), after a close %.1f ms (%.1f ms)\n",
                median(open), median(emptyOpen), median(reopen), median(emptyReopen));
    printRatio("settings show to first frame / empty window's", median(open) / median(emptyOpen), 2.0);
    printRatio("settings reopen to first frame / empty window's", median(reopen) / median(emptyReopen), 1.5);

    std::vector<double> frames, closedCPU, neverCPU, wakeups, neverWakeups;
    for (int run = 0; run < 5; ++run) {
        auto closed = runChild(server, "idle-closed", logs.path() / "closed.log");
        auto never = runChild(server, "idle-never", logs.path() / "never.log");
        frames.push_back(closed["frames"]);
        closedCPU.push_back(closed["cpu"]);
        neverCPU.push_back(never["cpu"]);
        wakeups.push_back(closed["wakeups"]);
        neverWakeups.push_back(never["wakeups"]);
    }
    std::printf("closed settings window, %.0f s idle: %.0f frames, CPU %.2f ms (never opened %.2f ms), "
                "%.1f wake-ups/s (never opened %.1f)\n",
                kIdleSeconds, *std::max_element(frames.begin(), frames.end()), median(closedCPU) * 1e3,
                median(neverCPU) * 1e3, median(wakeups), median(neverWakeups));
    printRatio("frames drawn while closed / none", *std::max_element(frames.begin(), frames.end()), 0);
    // A millisecond of slack: both children idle at well under that per 10 s, where the
    // scheduler's own noise would decide a plain ratio.
    printRatio("idle CPU after closing / never opened (+1 ms each)",
               (median(closedCPU) + 1e-3) / (median(neverCPU) + 1e-3), 1.2);

    std::vector<double> welcomeOpen, wideOpen;
    for (int run = 0; run < 5; ++run) {
        auto shown = runChild(server, "open-welcome", logs.path() / "welcome.log");
        auto empty = runChild(server, "open-empty-welcome", logs.path() / "wide.log");
        if (!shown.count("open") || !empty.count("open")) {
            std::printf("ui windows: a child failed:\n%s\n%s\n", bench::fileText(logs.path() / "welcome.log").c_str(),
                        bench::fileText(logs.path() / "wide.log").c_str());
            return 1;
        }
        welcomeOpen.push_back(shown["open"]);
        wideOpen.push_back(empty["open"]);
    }
    std::printf("welcome window: first frame %.1f ms (empty 920x640 window %.1f ms)\n", median(welcomeOpen),
                median(wideOpen));
    printRatio("welcome show to first frame / empty 920x640 window's", median(welcomeOpen) / median(wideOpen), 2.5);

    std::vector<double> welcomeFrames, welcomeCPU, welcomeNeverCPU, detached;
    for (int run = 0; run < 5; ++run) {
        auto closed = runChild(server, "idle-welcome-closed", logs.path() / "welcome-closed.log");
        auto never = runChild(server, "idle-welcome-never", logs.path() / "welcome-never.log");
        welcomeFrames.push_back(closed["frames"]);
        welcomeCPU.push_back(closed["cpu"]);
        welcomeNeverCPU.push_back(never["cpu"]);
        detached.push_back(closed["detached"]);
    }
    std::printf("closed welcome window, %.0f s idle: %.0f frames, preview detached in %.0f of 5 runs, CPU %.2f ms "
                "(never opened %.2f ms)\n",
                kIdleSeconds, *std::max_element(welcomeFrames.begin(), welcomeFrames.end()),
                std::accumulate(detached.begin(), detached.end(), 0.0), median(welcomeCPU) * 1e3,
                median(welcomeNeverCPU) * 1e3);
    printRatio("welcome frames drawn after closing / none",
               *std::max_element(welcomeFrames.begin(), welcomeFrames.end()), 0);
    printRatio("welcome runs with the preview still attached / none",
               5 - std::accumulate(detached.begin(), detached.end(), 0.0), 0);
    printRatio("idle CPU after closing the welcome / never opened (+1 ms each)",
               (median(welcomeCPU) + 1e-3) / (median(welcomeNeverCPU) + 1e-3), 1.2);
    return 0;
}
