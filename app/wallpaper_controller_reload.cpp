// Theme selection and the reload pipeline: select records the choice; reload takes a snapshot
// and prepares the themes and stills off the main thread; installWindows builds one tree, view
// and window per display and swaps them in; handleFirstFrame declares the theme applied.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <optional>
#include <set>
#include <utility>

#include "app/theme_failure.h"
#include "app/v2_zone_display_driver.h"
#include "app/wallpaper_controller.h"
#include "base/dispatch.h"
#include "base/error.h"
#include "base/host_time.h"
#include "base/resources.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/layertree/v2_scene_resources.h"
#include "platform/desktop/render_bound.h"
#include "distribution/distribution_error.h"
#include "platform/system/memory_policy.h"
#include "platform/system/system_status.h"

namespace zorvik {

void WallpaperController::select(const std::string& themeID, bool force) {
    if (themes_->isDisabled(themeID)) return;
    // A theme without a package is fetched for every display first; the download road selects
    // it again once it is installed.
    if (!themes_->packageURL(themeID)) {
        downloadAndApply(themeID, std::nullopt);
        return;
    }
    recordUsage(UsageEvent::themeApply);
    supportBreadcrumb("theme", "apply", themeID);
    selected_ = themeID;
    // The choice outlives the launch even when the theme then fails to play, so "Retry" and the
    // next launch try it again.
    if (settings_->theme() != themeID) settings_->setTheme(themeID);
    reload(force);
}

double WallpaperController::referenceSceneTime() const {
    // An occluded view's tree is stale; taking its time would rewind every display.
    for (const auto& view : views_)
        if (!view->occluded && !view->tree()->paused()) return view->tree()->sceneTime().time;
    for (const auto& view : views_)
        if (!view->occluded) return view->tree()->sceneTime().time;
    return views_.empty() ? 0 : views_.front()->tree()->sceneTime().time;
}

void WallpaperController::reload(bool force) {
    if (!selected_) return;
    auto snapshot = std::make_shared<ReloadSnapshot>();
    snapshot->generation = advanceGeneration();
    preparation_ = CancellationToken();
    snapshot->cancellation = preparation_;
    snapshot->previous = applied_;
    snapshot->clockTime = force && !views_.empty() ? referenceSceneTime() : 0;
    applied_.reset();
    state_ = "loading";
    failure_.reset();
    rebuildStatusMenu();
    writeMetrics();
    const auto screens = currentScreens();
    screenSignature_ = screenSignatureOf(screens);
    for (const auto& screen : screens) {
        ScreenEntry entry;
        entry.screen = screen;
        entry.themeID = themeForScreen(screen).value_or(*selected_);
        // Drawn at the scale the display is drawn at, lower for one larger than Zorvik draws.
        entry.stillKey = stillKey(entry.themeID, screen.frame.width, screen.frame.height, desktop::renderScaleOf(screen));
        snapshot->entries.push_back(std::move(entry));
    }
    for (const auto& entry : snapshot->entries)
        if (!snapshot->packages.count(entry.themeID))
            if (auto package = themes_->packageURL(entry.themeID)) snapshot->packages[entry.themeID] = *package;
    snapshot->fit = fit_;
    snapshot->selected = *selected_;
    snapshot->tuning = settings_->tuning();
    snapshot->ablation = ablation_;
    std::weak_ptr<WallpaperController> weak = weak_from_this();
    std::shared_ptr<const ReloadSnapshot> frozen = std::move(snapshot);
    lastReload_ = frozen;
    // The launch's stills go first: loading the theme decodes the same master, and on a busy
    // machine the two would only slow each other down.
    std::optional<std::shared_future<void>> stillShown;
    if (launchStill_) stillShown = launchStill_->shown();
    preparations_->post([weak, frozen, stillShown] {
        if (stillShown) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            // In short steps: a quit or a newer reload does not wait out the still.
            while (!frozen->cancellation.isCancelled() && std::chrono::steady_clock::now() < until &&
                   stillShown->wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
            }
        }
        prepareScenes(weak, frozen);
    });
}

std::int64_t WallpaperController::advanceGeneration() {
    preparation_.cancel();
    return ++generation_;
}

void WallpaperController::prepareScenes(std::weak_ptr<WallpaperController> weak,
                                        std::shared_ptr<const ReloadSnapshot> snapshot) {
    // A preparation that a newer reload, a stop or a failure made stale ends at its next stage:
    // its result would only be dropped, and a quit waits for it.
    const auto stale = [&] { return snapshot->cancellation.isCancelled(); };
    if (stale()) return;
    auto prepared = std::make_shared<PreparedScenes>();
    try {
        std::vector<std::string> order;
        for (const auto& entry : snapshot->entries)
            if (std::find(order.begin(), order.end(), entry.themeID) == order.end()) order.push_back(entry.themeID);
        for (const auto& themeID : order) {
            const auto package = snapshot->packages.find(themeID);
            if (package == snapshot->packages.end())
                throw DistributionError(DistributionError::Kind::integrity);
            if (stale()) return;
            auto theme = DesktopTheme::load(package->second, themeID);
            // Each still key is rendered once, however many displays share it.
            for (const auto& entry : snapshot->entries) {
                if (entry.themeID != themeID || prepared->stills.count(entry.stillKey)) continue;
                if (stale()) return;
                prepared->stills[entry.stillKey] =
                    V2LayerTree::stillImage(*theme, snapshot->fit, entry.screen.frame.width,
                                            entry.screen.frame.height, desktop::renderScaleOf(entry.screen));
            }
            theme->releaseMaster();
            prepared->themes[themeID] = std::move(theme);
        }
        if (stale()) return;
    } catch (const std::exception& error) {
        const ThemeFailure failure = themeFailure(error);
        logThemeFailure(snapshot->selected, failure);
        const std::string message = failure.text;
        dispatchMain([weak, generation = snapshot->generation, message, previous = snapshot->previous] {
            if (auto controller = weak.lock()) controller->prepareFailed(generation, message, previous);
        });
        return;
    }
    dispatchMain([weak, prepared, snapshot] {
        if (auto controller = weak.lock())
            controller->installWindows(prepared, snapshot);
        else
            releasePrepared(*prepared);
    });
}

void WallpaperController::releasePrepared(PreparedScenes& prepared) {
    prepared.stills.clear();
    for (auto& [id, theme] : prepared.themes) theme->releaseImages();
}

void WallpaperController::installWindows(std::shared_ptr<PreparedScenes> prepared,
                                         std::shared_ptr<const ReloadSnapshot> snapshot) {
    if (snapshot->generation != generation_) {
        releasePrepared(*prepared);
        return;
    }
    const auto selectedTheme = prepared->themes.find(snapshot->selected);
    usesFocusCrop_ = selectedTheme == prepared->themes.end() || selectedTheme->second->isV2();
    V2SceneResources resources;
    // Where the backend draws in memory, so are the zones and static surfaces built: no GL context.
    resources.inMemory = desktop_.backend->drawsInMemory();
    const double epoch = hostTime();
    const auto resourceFolderPath = resourceFolder();
    // A screen that went away while the theme was prepared gets no window, nor does any in a
    // session without a desktop layer.
    std::set<std::string> present;
    if (desktop_.layer)
        for (const auto& screen : currentScreens()) present.insert(screen.displayKey);

    std::vector<std::unique_ptr<WallpaperWindow>> newWindows;
    std::vector<std::shared_ptr<WallpaperView>> newViews;
    std::weak_ptr<WallpaperController> weak = weak_from_this();
    const std::int64_t generation = snapshot->generation;
    try {
        for (const auto& entry : snapshot->entries) {
            if (!present.count(entry.screen.displayKey)) continue;
            const auto theme = prepared->themes.find(entry.themeID);
            if (theme == prepared->themes.end()) continue;
            const auto still = prepared->stills.find(entry.stillKey);
            if (!resourceFolderPath)
                throw DomainError("Zorvik.V2", 2,
                                  "Zorvik\u2019s resources folder is missing. Reinstall Zorvik, then choose Retry.");
            if (still == prepared->stills.end())
                throw DomainError("Zorvik.V2", 2, "The theme\u2019s still picture was not prepared. Choose Retry.");
            // The window shows the still at once, before its tree is even built; the living
            // frames take over once the tree has drawn.
            std::unique_ptr<WallpaperWindow> window;
            try {
                window = std::make_unique<WallpaperWindow>(*desktop_.layer, desktop_.backend, entry.screen,
                                                           WallpaperWindow::titleFor(entry.themeID, entry.screen),
                                                           still->second);
            } catch (const desktop::DisplayGone& gone) {
                // Unplugged while its window was made: the others play, and the notice of the
                // change rebuilds them.
                std::fprintf(stderr, "zorvik: %s\n", gone.what());
                continue;
            }
            // A display larger than Zorvik draws, which its desktop cannot stretch a frame over,
            // shows its still alone: nobody would see a scene's frames, and building one at its
            // size holds the main thread (and every other display's first frame) for minutes.
            if (window->desktopWindow().showsStillOnly()) {
                newWindows.push_back(std::move(window));
                continue;
            }
            V2LayerTree::Arguments arguments;
            arguments.theme = theme->second;
            arguments.still = still->second;
            arguments.fit = snapshot->fit;
            arguments.flowURL = *resourceFolderPath / "EngineV2" / "flow512.rg32float";
            arguments.reduceMotion = SystemStatus::current().reduceMotion();
            arguments.variant = snapshot->tuning.ecoCadence ? "grid12" : "grid24";
            arguments.resources = &resources;
            arguments.width = entry.screen.frame.width;
            arguments.height = entry.screen.frame.height;
            arguments.scale = desktop::renderScaleOf(entry.screen);
            arguments.epoch = epoch;
            arguments.metalFireflyZones = false;
            arguments.tuning = snapshot->tuning;
            arguments.rainEnabled = true;
            arguments.services = V2ZoneServices::standard();
            auto tree = V2LayerTree::make(arguments);

            auto view = WallpaperView::make(entry.screen, entry.screen.displayKey, theme->second->id(), tree,
                                            snapshot->fit, desktop_.backend);
            view->layer()->addSublayer(tree->root());
            tree->pause(snapshot->clockTime);
            std::weak_ptr<WallpaperView> weakView = view;
            for (const auto& zone : tree->zones())
                zone->onPublish = [weakView] {
                    if (auto shown = weakView.lock()) shown->presentedFrame();
                };
            window->setContentView(view);
            // The layer reports whether anyone can see the window, for new windows too.
            window->desktopWindow().onCovered = [weak, id = window->window()](bool covered) {
                if (auto controller = weak.lock()) controller->handleOcclusion(id, covered);
            };
            view->frameReady = [weak, generation] {
                if (auto controller = weak.lock()) controller->handleFirstFrame(generation);
            };
            view->errorHandler = [weak, generation](const std::string& message) {
                if (auto controller = weak.lock())
                    if (controller->generation_ == generation) controller->fail(message);
            };
            newWindows.push_back(std::move(window));
            newViews.push_back(std::move(view));
        }
    } catch (const std::exception& error) {
        for (auto& view : newViews) view->frameReady = nullptr;
        newWindows.clear();
        newViews.clear();
        const ThemeFailure failure = themeFailure(error);
        logThemeFailure(snapshot->selected, failure);
        fail(failure.text);
        releasePrepared(*prepared);
        return;
    }

    // The previous windows stay on screen until the new ones show their first frame, so a
    // rebuild never flashes the desktop behind them.
    std::vector<std::unique_ptr<WallpaperWindow>> retiring = std::move(windows_);
    for (const auto& view : views_) {
        view->frameReady = nullptr;
        view->errorHandler = nullptr;
        view->metricsChanged = nullptr;
        view->stopDriving();
    }
    windows_ = std::move(newWindows);
    views_ = std::move(newViews);
    for (const auto& view : views_) {
        view->stopDriving();
        view->tree()->setStaticMode(SystemStatus::current().reduceMotion());
    }
    std::vector<std::shared_ptr<V2DrivenView>> driven(views_.begin(), views_.end());
    V2ZoneDisplayDriver::shared().renderBatch(driven, true, hostTime());
    shareCompositions();
    for (const auto& window : windows_) window->compositor().drawNow();
    if (desktop_.layer) desktop_.layer->sync();
    retiring.clear();
    retireLaunchStillOnceShown(hostTime() + 1.5);
    updatePlayback();
    releasePrepared(*prepared);
    // Where every display shows its still alone, the stills are the theme, shown now.
    if (views_.empty() && !windows_.empty()) handleFirstFrame(generation);
}

void WallpaperController::handleFirstFrame(std::int64_t generation) {
    if (generation != generation_ || windows_.empty()) return;
    for (const auto& view : views_)
        if (!view->firstFrame) return;
    applied_ = selected_;
    updatePlayback();
    // The previous theme's windows, trees and pictures are gone by now.
    dispatchBackground([] { returnFreedMemoryToSystem(); });
}

void WallpaperController::retireLaunchStillOnceShown(double deadline) {
    if (!launchStill_) return;
    const bool shown = std::all_of(windows_.begin(), windows_.end(),
                                   [](const auto& window) { return window->desktopWindow().isViewable(); });
    if (shown || hostTime() >= deadline) {
        retireLaunchStill();
        return;
    }
    std::weak_ptr<WallpaperController> weak = weak_from_this();
    launchStillTimer_ = MainQueue::shared().postAfter(0.02, [weak, deadline] {
        if (auto controller = weak.lock()) {
            controller->launchStillTimer_ = 0;
            controller->retireLaunchStillOnceShown(deadline);
        }
    });
}

void WallpaperController::retireLaunchStill() {
    if (launchStillTimer_) MainQueue::shared().cancelTimer(std::exchange(launchStillTimer_, 0));
    launchStill_.reset();
}

void WallpaperController::teardown() {
    retireLaunchStill();
    for (const auto& view : views_) {
        view->frameReady = nullptr;
        view->errorHandler = nullptr;
        view->metricsChanged = nullptr;
        view->stopDriving();
    }
    windows_.clear();
    views_.clear();
}

}  // namespace zorvik
