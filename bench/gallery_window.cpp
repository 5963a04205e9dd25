// What the gallery window costs with the largest catalog (1,000 themes), on a private 1920x1080
// Xvfb with openbox (llvmpipe, so Qt Quick draws with its software adaptation). Every measurement
// is one cold child process of this program:
//  - Opening: from openGallery to the first frame swapped with cards in the grid, the first time
//    in the process (cold engine), again a while after a close (warm engine: the application made
//    that opening ahead while idle) and once more right after a close (built at the show), the
//    service holding the signed catalog it verified from its cache; against verifying that
//    catalog once. An empty window of the same size shows what the window manager's mapping
//    alone costs.
//  - Scrolling: the grid swept from the first card to the last in a fixed time, the cards' posters
//    1920x1080 JPEGs, against the same sweep with no posters (plain placeholders): CPU of the
//    process per second; also the longest frame of the GUI thread, its longest gap between two
//    scroll steps, and the growth of the resident set over the sweep.
//  - Idle: the window open and left alone, search unfocused: wake-ups of the GUI thread per second
//    once settled.
//  - Closed: opened, closed, and left alone once the next opening was made ahead (hidden): the
//    process's CPU against a child that set up the same but never opened the gallery, medians of
//    five alternating runs, and the frames the hidden window drew (goal 0).
// Qt's headers before Xlib's, whose macros (Bool, None) break Qt's.
#include "bench/qt_main_loop.h"
#include "ui/gallery/gallery_window_controller.h"
#include "ui/gallery/quick_engine.h"

#include <QColor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/living_settings.h"
#include "app/theme_source.h"
#include "app/wallpaper_controller.h"
#include "bench/largest_catalog.h"
#include "bench/child_values.h"
#include "bench/process_counters.h"
#include "bench/ratio_reporter.h"
#include "base/base64.h"
#include "base/dispatch.h"
#include "base/host_time.h"
#include "base/user_defaults.h"
#include "distribution/theme_distribution.h"
#include "platform/desktop/x11/x_connection.h"
#include "platform/gpu/device.h"
#include "helpers/temporary_folder.h"
#include "helpers/x_server.h"

namespace {

using namespace zorvik;
namespace fs = std::filesystem;

constexpr int kThemes = 1000;
constexpr double kScrollSeconds = 10;
constexpr double kIdleSeconds = 5;
// From a close to the next opening: time enough for the application to make that opening ahead.
constexpr double kReopenSeconds = 2;
// Distinct posters written; the other themes share their files through hard links, each card
// still decoding its own.
constexpr int kDistinctPosters = 12;

// A 1920x1080 poster with gradients and shapes, so the JPEG carries detail to decode.
void writePoster(const fs::path& file, int index) {
    QImage image(1920, 1080, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 1920, 1080);
    sky.setColorAt(0, QColor::fromHsv((index * 29) % 360, 160, 230));
    sky.setColorAt(1, QColor::fromHsv((index * 29 + 140) % 360, 200, 90));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    for (int shape = 0; shape < 60; ++shape) {
        painter.setBrush(QColor::fromHsv((index * 29 + shape * 37) % 360, 120 + shape % 100, 120 + shape % 120, 160));
        painter.drawEllipse(QPoint((shape * 331 + index * 97) % 1920, (shape * 197 + index * 53) % 1080),
                            40 + shape * 7 % 200, 30 + shape * 11 % 150);
    }
    painter.end();
    image.save(QString::fromStdString(file.string()), "JPEG", 88);
}

// The files every child reads: the signed catalog as the repository's cache, its key, resources
// with no built-in catalog, and two resource folders holding the same 1,000 themes as the
// built-in catalog, one with posters.
void prepare(const fs::path& data) {
    const auto& catalog = bench::largestCatalog();
    fs::create_directories(data / "cache");
    const nlohmann::json cache = {{"envelope", base64Encode(catalog.envelope)}};
    std::ofstream(data / "cache" / "catalog-cache.json") << cache.dump();
    std::ofstream(data / "key") << base64Encode(catalog.publicKey);
    const auto payload = nlohmann::json::parse(catalog.payload.begin(), catalog.payload.end());
    const nlohmann::json fallback = {{"schemaVersion", 1},
                                     {"version", 1},
                                     {"publishedAt", "2026-01-01T00:00:00Z"},
                                     {"themes", payload["themes"]}};
    fs::create_directories(data / "empty");
    for (const char* variant : {"plain", "posters"}) {
        fs::create_directories(data / variant / "Gallery" / "thumbs");
        fs::create_directories(data / variant / "Themes");
        std::ofstream(data / variant / "Gallery" / "catalog-fallback.json") << fallback.dump();
    }
    const fs::path thumbs = data / "posters" / "Gallery" / "thumbs";
    for (int i = 0; i < kDistinctPosters; ++i) writePoster(thumbs / ("theme-" + std::to_string(i) + ".jpg"), i);
    for (int i = kDistinctPosters; i < kThemes; ++i)
        fs::create_hard_link(thumbs / ("theme-" + std::to_string(i % kDistinctPosters) + ".jpg"),
                             thumbs / ("theme-" + std::to_string(i) + ".jpg"));
}

long long residentKB() {
    std::istringstream status(bench::fileText("/proc/self/status"));
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
    return 0;
}

// The times this process's main thread went to sleep (its voluntary context switches): each ends
// in a wake-up. Preemptions of a running thread are not counted.
long long guiThreadSleeps() {
    const std::string pid = std::to_string(getpid());
    std::istringstream status(bench::fileText("/proc/" + pid + "/task/" + pid + "/status"));
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stoll(line.substr(line.find(':') + 1));
    return 0;
}

QQuickItem* namedItem(QQuickItem* root, const char* name) {
    if (!root) return nullptr;
    if (root->objectName() == QLatin1String(name)) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = namedItem(child, name)) return found;
    return nullptr;
}

// Whether any card of the grid shows its poster.
bool posterShown(QQuickItem* root) {
    if (!root) return false;
    if (root->objectName() == QLatin1String("poster") && root->isVisible() && root->property("status").toInt() == 1)
        return true;
    for (QQuickItem* child : root->childItems())
        if (posterShown(child)) return true;
    return false;
}

// One child: "open", "scroll-posters", "scroll-plain" or "idle". Prints key=value lines.
int child(const std::string& mode, const fs::path& data) {
    test::TemporaryFolder home("zorvik-bench-gallery");
    const bool signedCatalog = mode == "open";
    const fs::path resources = data / (signedCatalog ? "empty" : mode == "scroll-plain" ? "plain" : "posters");
    setenv("ZORVIK_RESOURCES", resources.c_str(), 1);
    auto x = std::make_unique<desktop::XConnection>();
    gpu::configureSharedDevice({x->display()});
    int argc = 1;
    char name[] = "bench-gallery-window";
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    MainQueue::shared().adoptCurrentThread();
    bench::QtMainLoop loop(*x);
    prepareQtQuick(Backend::make(gpu::processRenderBackend()));

    ThemeDistribution::Environment environment;
    environment.distributionFolder = home.path() / "Distribution";
    environment.resources = resources;
    std::shared_ptr<ThemeDistribution> service;
    if (signedCatalog) {
        // The signed catalog comes from the repository's cache at start; its refresh goes to an
        // origin that does not resolve and changes nothing.
        fs::create_directories(environment.distributionFolder / "Catalog");
        fs::copy_file(data / "cache" / "catalog-cache.json",
                      environment.distributionFolder / "Catalog" / "catalog-cache.json");
        environment.properties = ApplicationProperties(nlohmann::json{{"ZorvikCatalogURL", std::string(testing::kOrigin)},
                                                        {"ZorvikCatalogPublicKey", bench::fileText(data / "key")},
                                                        {"CFBundleShortVersionString", "2.0"}});
        service = ThemeDistribution::make(environment);
        bool started = false;
        service->start([&] { started = true; });
        loop.runUntil([&] { return started && service->catalog().size() == kThemes; }, 30);
    } else {
        // The built-in catalog alone: no repository and no downloader, so nothing goes to the
        // network and the posters are the built-in ones or none.
        environment.properties = ApplicationProperties(nlohmann::json{{"CFBundleShortVersionString", "2.0"}});
        service = ThemeDistribution::make(environment);
    }
    std::printf("themes=%zu\n", service->catalog().size());

    UserDefaults defaults(home.path() / "zorvik" / "defaults.json");
    auto desktopEnvironment = DesktopEnvironment::of(*x, Backend::make(gpu::processRenderBackend()));
    auto controller = WallpaperController::make(
        std::make_shared<DistributionThemeSource>(service), nullptr, desktopEnvironment,
        std::make_unique<LivingSettings>(defaults, LoginItem(home.path() / "autostart", "/usr/bin/zorvik")));
    auto gallery =
        std::make_shared<GalleryWindowController>(GalleryWindowController::Services{service, &defaults, {}});
    controller->setGalleryWindow(gallery);
    loop.run(0.3);

    QElapsedTimer clock;
    clock.start();
    // Milliseconds from openGallery to the first frame swapped with cards in the grid; `shown`
    // keeps the part spent in openGallery itself (the model and the view built), `firstFrame` the
    // painting of that frame, `anyFrame` the time to the window's first frame of all.
    double shown = 0, firstFrame = 0, anyFrame = 0;
    // Milliseconds from that frame to the first frame showing a poster, when asked to wait for one.
    double firstPoster = -1;
    const auto openToGrid = [&](bool poster = false) -> double {
        const qint64 start = clock.nsecsElapsed();
        controller->openGallery();
        shown = double(clock.nsecsElapsed() - start) / 1e6;
        qint64 at = 0, painting = 0, posterAt = 0;
        anyFrame = 0;
        firstPoster = -1;
        QQuickWindow* window = gallery->window();
        const auto began = QObject::connect(
            window, &QQuickWindow::beforeSynchronizing, window, [&] { painting = clock.nsecsElapsed(); },
            Qt::DirectConnection);
        const auto swapped = QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
            if (!anyFrame) anyFrame = double(clock.nsecsElapsed() - start) / 1e6;
            QQuickItem* grid = namedItem(gallery->view(), "cards");
            if (!at && grid && grid->property("count").toInt() > 0) {
                at = clock.nsecsElapsed();
                firstFrame = double(at - painting) / 1e6;
            }
            if (poster && at && !posterAt && posterShown(grid)) posterAt = clock.nsecsElapsed();
        });
        loop.runUntil([&] { return at != 0 && (!poster || posterAt != 0); }, 30);
        if (posterAt) firstPoster = double(posterAt - at) / 1e6;
        QObject::disconnect(began);
        QObject::disconnect(swapped);
        return at ? double(at - start) / 1e6 : -1;
    };

    if (mode == "open") {
        std::printf("cold=%.3f\n", openToGrid());
        std::printf("coldShow=%.3f\ncoldFrame=%.3f\ncoldAny=%.3f\n", shown, firstFrame, anyFrame);
        gallery->window()->close();
        loop.runUntil([&] { return gallery->window() == nullptr; }, 5);
        // A later opening, as a user's: the application had the time to make it ahead.
        loop.run(kReopenSeconds);
        std::printf("warm=%.3f\n", openToGrid());
        std::printf("warmShow=%.3f\nwarmFrame=%.3f\nwarmAny=%.3f\n", shown, firstFrame, anyFrame);
        // Opened again before the application could make the opening ahead.
        gallery->window()->close();
        loop.runUntil([&] { return gallery->window() == nullptr; }, 5);
        std::printf("rebuilt=%.3f\n", openToGrid());
        // What any new window of that size waits for its first frame here (the window manager's
        // mapping and the first expose), with nothing to draw.
        gallery->window()->close();
        loop.runUntil([&] { return gallery->window() == nullptr; }, 5);
        loop.run(0.5);
        const qint64 start = clock.nsecsElapsed();
        QQuickWindow empty;
        empty.resize(GalleryWindowController::width, GalleryWindowController::height);
        qint64 at = 0;
        QObject::connect(&empty, &QQuickWindow::frameSwapped, [&] {
            if (!at) at = clock.nsecsElapsed();
        });
        empty.show();
        loop.runUntil([&] { return at != 0; }, 30);
        std::printf("empty=%.3f\n", at ? double(at - start) / 1e6 : -1);
    } else if (mode == "closed" || mode == "never") {
        int frames = 0;
        if (mode == "closed") {
            openToGrid();
            loop.run(1.0);
            gallery->window()->close();
            loop.runUntil([&] { return gallery->window() == nullptr; }, 5);
        }
        // Time for the next opening to be made ahead, and for what that set off to end.
        loop.run(kReopenSeconds + 2.0);
        for (QWindow* window : QGuiApplication::allWindows())
            if (auto* quick = qobject_cast<QQuickWindow*>(window))
                QObject::connect(quick, &QQuickWindow::frameSwapped, [&] { ++frames; });
        std::printf("windows=%d\n", int(QGuiApplication::allWindows().size()));
        const auto idle = bench::measureIdleSpan(kIdleSeconds, guiThreadSleeps);
        // The sleep that the span's own second timer ends is not the window's.
        const long long wakeups = std::max(0LL, idle.counted - 1);
        std::printf("wakeups=%.3f\ncpu=%.6f\nframes=%d\n", double(wakeups) / kIdleSeconds, idle.cpu, frames);
    } else if (mode == "idle") {
        openToGrid();
        QQuickItem* search = namedItem(gallery->view(), "search");
        std::printf("searchFocusedAtOpen=%d\n", search && search->hasActiveFocus() ? 1 : 0);
        // Whatever the opening set off (posters, hover fades, the first announcements) ends first.
        loop.run(3.0);
        int frames = 0;
        QObject::connect(gallery->window(), &QQuickWindow::frameSwapped, [&] { ++frames; });
        const long long sleeps = guiThreadSleeps();
        const double cpu = bench::ownCPU();
        loop.run(kIdleSeconds);
        // The sleep that the measurement's own timer ends is not the window's.
        const long long wakeups = std::max(0LL, guiThreadSleeps() - sleeps - 1);
        std::printf("wakeups=%.3f\ncpu=%.6f\nframes=%d\n", double(wakeups) / kIdleSeconds, bench::ownCPU() - cpu,
                    frames);
    } else {
        if (mode == "scroll-posters") {
            // The first opening makes the cards' copies of the posters (none exist in a new
            // home); the second, made ahead after the close, read them before it was shown.
            const double cold = openToGrid(true);
            std::printf("posterCold=%.3f\nposterColdOpen=%.3f\n", firstPoster, cold);
            loop.run(1.0);
            gallery->window()->close();
            loop.runUntil([&] { return gallery->window() == nullptr; }, 5);
            loop.run(kReopenSeconds);
            const double warm = openToGrid(true);
            std::printf("posterWarm=%.3f\nposterWarmOpen=%.3f\n", firstPoster, warm);
        } else {
            openToGrid();
        }
        loop.run(2.0);
        QQuickWindow* window = gallery->window();
        // A look at what the sweep starts from, for whoever checks that the posters are there.
        if (const char* snapshot = std::getenv("ZORVIK_BENCH_SNAPSHOT"))
            window->grabWindow().save(QString::fromUtf8(snapshot) + QString::fromStdString("-" + mode + ".png"));
        QQuickItem* grid = namedItem(gallery->view(), "cards");
        if (!grid) return 1;
        qint64 frameStart = 0, longestFrame = 0;
        QObject::connect(
            window, &QQuickWindow::beforeSynchronizing, window, [&] { frameStart = clock.nsecsElapsed(); },
            Qt::DirectConnection);
        QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
            if (frameStart) longestFrame = std::max(longestFrame, clock.nsecsElapsed() - frameStart);
        });
        const double originY = grid->property("originY").toDouble() - grid->property("topMargin").toDouble();
        const long long resident = residentKB();
        const double cpu = bench::ownCPU();
        const double begin = hostTime();
        double lastStep = begin, longestGap = 0;
        bool reachedEnd = false;
        QTimer step;
        step.setTimerType(Qt::PreciseTimer);
        QObject::connect(&step, &QTimer::timeout, [&] {
            const double now = hostTime();
            longestGap = std::max(longestGap, now - lastStep);
            lastStep = now;
            const double fraction = std::min(1.0, (now - begin) / kScrollSeconds);
            const double range = std::max(0.0, grid->property("contentHeight").toDouble() +
                                                   grid->property("topMargin").toDouble() +
                                                   grid->property("bottomMargin").toDouble() - grid->height());
            grid->setProperty("contentY", originY + fraction * range);
            if (fraction >= 1) reachedEnd = grid->property("atYEnd").toBool();
        });
        step.start(16);
        loop.run(kScrollSeconds);
        // The last posters' decoding and the final frames are part of the sweep.
        loop.runUntil([&] { return reachedEnd; }, 2);
        loop.run(0.5);
        step.stop();
        const double elapsed = hostTime() - begin;
        std::printf("reachedEnd=%d\ncpuPerSecond=%.6f\nlongestFrame=%.3f\nlongestGap=%.3f\nresidentGrowthMB=%.3f\n",
                    reachedEnd ? 1 : 0, (bench::ownCPU() - cpu) / elapsed, double(longestFrame) / 1e6,
                    longestGap * 1e3, double(residentKB() - resident) / 1024);
    }
    std::fflush(stdout);
    gallery.reset();
    controller.reset();
    service.reset();
    loop.run(0.1);
    releaseSharedQmlEngine();
    return 0;
}

std::map<std::string, double> runChild(const test::PrivateXServer& server, const std::string& mode,
                                       const fs::path& data, const fs::path& log) {
    return bench::runChildForValues(server, {"--child", mode, data.string()}, log, 90);
}

bool failed(const std::map<std::string, double>& values, const char* key, const fs::path& log) {
    if (values.count(key)) return false;
    std::printf("gallery window: a child failed:\n%s\n", bench::fileText(log.string()).c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--child") return child(argv[2], argv[3]);
    test::TemporaryFolder data("zorvik-bench-gallery-data");
    prepare(data.path());

    // The floor: verifying the signed catalog once, the best of five.
    const auto& catalog = bench::largestCatalog();
    double verification = 1e9;
    for (int run = 0; run < 5; ++run) {
        const double start = hostTime();
        auto verified = CatalogVerifier::verifyCatalog(catalog.envelope, catalog.publicKey, catalog.policy, std::nullopt);
        verification = std::min(verification, (hostTime() - start) * 1e3);
        if (verified.themes.size() != kThemes) {
            std::printf("gallery window: the catalog holds %zu themes\n", verified.themes.size());
            return 1;
        }
    }

    test::PrivateXServer server("1920x1080x24", true);
    if (!server.display()) {
        std::printf("gallery window: no X server could be started\n");
        return 1;
    }
    auto windowManager = server.run({"openbox", "--sm-disable"});
    usleep(500000);
    const fs::path logs = data.path();

    const auto open = runChild(server, "open", data.path(), logs / "open.log");
    if (failed(open, "warm", logs / "open.log")) return 1;
    std::printf("gallery open with %.0f themes: cold engine %.1f ms (%.1f ms in openGallery, first frame of all at "
                "%.1f ms, %.1f ms painting the grid's), warm engine %.1f ms (%.1f ms, %.1f ms, %.1f ms); catalog "
                "verification %.1f ms\n",
                open.at("themes"), open.at("cold"), open.at("coldShow"), open.at("coldAny"), open.at("coldFrame"),
                open.at("warm"), open.at("warmShow"), open.at("warmAny"), open.at("warmFrame"), verification);
    if (open.count("empty"))
        std::printf("an empty %dx%d window's first frame: %.1f ms\n", GalleryWindowController::width,
                    GalleryWindowController::height, open.at("empty"));
    printRatio("gallery open (warm) / catalog verification", open.at("warm") / verification, 3);
    if (open.count("rebuilt"))
        std::printf("ratio gallery open right after a close / catalog verification: %.3f (no goal)\n",
                    open.at("rebuilt") / verification);
    std::printf("ratio gallery open (cold) / catalog verification: %.3f (no goal)\n", open.at("cold") / verification);

    const auto posters = runChild(server, "scroll-posters", data.path(), logs / "posters.log");
    const auto plain = runChild(server, "scroll-plain", data.path(), logs / "plain.log");
    if (failed(posters, "cpuPerSecond", logs / "posters.log") || failed(plain, "cpuPerSecond", logs / "plain.log"))
        return 1;
    for (const auto& [label, run] : {std::pair{"1920x1080 posters", posters}, std::pair{"placeholders", plain}})
        std::printf("scroll through %.0f cards in %.0f s, %s: CPU %.3f s per s, longest GUI-thread frame %.1f ms, "
                    "longest gap between scroll steps %.1f ms, resident growth %.1f MB%s\n",
                    run.at("themes"), kScrollSeconds, label, run.at("cpuPerSecond"), run.at("longestFrame"),
                    run.at("longestGap"), run.at("residentGrowthMB"), run.at("reachedEnd") ? "" : " (end not reached)");
    if (posters.count("posterWarm") && posters.count("posterCold")) {
        std::printf("first poster shown after the grid's first frame: %.1f ms making the cards' copies (open %.1f "
                    "ms), %.1f ms reading them (open %.1f ms)\n",
                    posters.at("posterCold"), posters.at("posterColdOpen"), posters.at("posterWarm"),
                    posters.at("posterWarmOpen"));
        printRatio("first poster after the first frame (ms) / 300 ms", posters.at("posterWarm") / 300, 1);
        std::printf("ratio first poster after the first frame, cards made on the way (ms) / 300 ms: %.3f (no goal)\n",
                    posters.at("posterCold") / 300);
    }
    printRatio("scroll CPU per second with posters / with placeholders",
               posters.at("cpuPerSecond") / plain.at("cpuPerSecond"), 1.5);

    const auto idle = runChild(server, "idle", data.path(), logs / "idle.log");
    if (failed(idle, "wakeups", logs / "idle.log")) return 1;
    std::printf("open gallery left alone for %.0f s%s: %.1f GUI-thread wake-ups per s, %.0f frames, CPU %.2f ms\n",
                kIdleSeconds, idle.at("searchFocusedAtOpen") ? " (search focused at open)" : ", search unfocused",
                idle.at("wakeups"), idle.at("frames"), idle.at("cpu") * 1e3);
    printRatio("idle gallery GUI-thread wake-ups per second / none", idle.at("wakeups"), 0);

    std::vector<double> closedCPU, neverCPU, closedWakeups, neverWakeups;
    double closedFrames = 0;
    for (int run = 0; run < 5; ++run) {
        const auto closed = runChild(server, "closed", data.path(), logs / "closed.log");
        const auto never = runChild(server, "never", data.path(), logs / "never.log");
        if (failed(closed, "cpu", logs / "closed.log") || failed(never, "cpu", logs / "never.log")) return 1;
        closedCPU.push_back(closed.at("cpu"));
        neverCPU.push_back(never.at("cpu"));
        closedWakeups.push_back(closed.at("wakeups"));
        neverWakeups.push_back(never.at("wakeups"));
        closedFrames = std::max(closedFrames, closed.at("frames"));
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    std::printf("gallery closed, next opening made ahead, %.0f s idle: %.0f frames, CPU %.2f ms (never opened %.2f "
                "ms), %.1f GUI-thread wake-ups per s (never opened %.1f)\n",
                kIdleSeconds, closedFrames, median(closedCPU) * 1e3, median(neverCPU) * 1e3, median(closedWakeups),
                median(neverWakeups));
    printRatio("frames drawn by the hidden gallery / none", closedFrames, 0);
    // A millisecond of slack, as for the other windows: both idle at a few milliseconds, where the
    // scheduler's noise would decide a plain ratio.
    printRatio("idle CPU after closing the gallery / never opened (+1 ms each)",
               (median(closedCPU) + 1e-3) / (median(neverCPU) + 1e-3), 1.2);
    return 0;
}
