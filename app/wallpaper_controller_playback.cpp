// Playback policy: whether the views play, at which rate, and which state the controller shows;
// the reactions to the system's events and to covered desktop windows; the 15-second tick.

#include "app/v2_zone_display_driver.h"
#include "app/wallpaper_controller.h"
#include "app/wallpaper_window.h"
#include "base/host_time.h"
#include "base/resources.h"
#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_layer_tree.h"
#include "platform/desktop/render_bound.h"
#include "platform/system/system_status.h"

namespace zorvik {

bool WallpaperController::isSystemPaused() const {
    const auto& system = SystemStatus::current();
    return asleep || displayAsleep || inactive || system.reduceMotion() ||
           system.thermalState() == ThermalState::critical;
}

void WallpaperController::observeSystem() {
    const auto& system = SystemStatus::current();
    // A source may have answered before the controller existed.
    asleep = system.asleep();
    displayAsleep = system.displaysAsleep();
    inactive = system.sessionInactive();
    std::weak_ptr<WallpaperController> weak = weak_from_this();
    auto observe = [&](const char* name, void (*reaction)(WallpaperController&)) {
        observers_.push_back(
            NotificationCenter::defaultCenter().addObserver(name, [weak, reaction](const Notification&) {
                if (auto controller = weak.lock()) reaction(*controller);
            }));
    };
    namespace n = SystemNotification;
    observe(n::willSleep, [](WallpaperController& c) { c.asleep = true, c.updatePlayback(); });
    observe(n::didWake, [](WallpaperController& c) { c.asleep = false, c.updatePlayback(); });
    observe(n::screensDidSleep, [](WallpaperController& c) { c.displayAsleep = true, c.updatePlayback(); });
    observe(n::screensDidWake, [](WallpaperController& c) { c.displayAsleep = false, c.updatePlayback(); });
    observe(n::sessionDidResignActive, [](WallpaperController& c) { c.inactive = true, c.updatePlayback(); });
    observe(n::sessionDidBecomeActive, [](WallpaperController& c) { c.inactive = false, c.updatePlayback(); });
    observe(n::reduceMotionChanged, [](WallpaperController& c) { c.reduceMotionChanged(); });
    observe(n::powerStateChanged, [](WallpaperController& c) { c.updatePlayback(); });
    observe(n::thermalStateChanged, [](WallpaperController& c) { c.updatePlayback(); });
    observe(n::powerSourceChanged, [](WallpaperController& c) { c.updatePlayback(); });
}

void WallpaperController::startPeriodicTick() {
    std::weak_ptr<WallpaperController> weak = weak_from_this();
    resourceTimer_ = MainQueue::shared().scheduleRepeating(15.0, 3.0, [weak] {
        if (auto controller = weak.lock()) controller->periodicTick();
    });
}

void WallpaperController::updatePlayback() {
    if (selected_ && state_ != "failed" && !windows_.empty()) {
        const double t0 = referenceSceneTime();
        const double now = hostTime();
        const bool paused = userPaused_ || isSystemPaused();
        const float fps = preferredFrameRate();
        // The windows present no faster than the zones and writers are asked to move, so a
        // lower rate (battery, power saver, heat) lowers the compositing and the X server's
        // work with them.
        for (const auto& window : windows_) window->compositor().setMaxRate(fps);
        for (const auto& view : views_) {
            view->stopDriving();
            for (const auto& zone : view->tree()->zones()) ++zone->generation;
            view->tree()->pause(t0);
            view->tree()->setStaticMode(SystemStatus::current().reduceMotion());
            if (!paused && !view->occluded) view->startDriving(fps, now);
        }
        // The still frame on screen must match the paused clocks and the static mode, unless
        // nobody can see it.
        if (paused && !asleep && !displayAsleep && !inactive) {
            // A covered view's still is drawn when it is uncovered.
            std::vector<std::shared_ptr<V2DrivenView>> driven;
            for (const auto& view : views_)
                if (!view->occluded) driven.push_back(view);
            V2ZoneDisplayDriver::shared().renderBatch(driven, true, hostTime());
        }
        shareCompositions();
        state_ = userPaused_ ? "pausedByUser" : isSystemPaused() ? "pausedByPolicy" : applied_ ? "playing" : "loading";
        recordUsage();
    }
    rebuildStatusMenu();
    writeMetrics();
}

void WallpaperController::reduceMotionChanged() {
    for (const auto& view : views_) {
        const bool reduce = SystemStatus::current().reduceMotion();
        view->stopDriving();
        view->tree()->setStaticMode(reduce);
    }
    // The trees are rebuilt for the new setting.
    if (selected_) reload(true);
}

void WallpaperController::handleOcclusion(unsigned long window, bool occluded) {
    WallpaperWindow* shown = nullptr;
    for (const auto& candidate : windows_)
        if (candidate->window() == window) shown = candidate.get();
    const std::shared_ptr<WallpaperView> view = shown ? shown->contentView() : nullptr;
    if (!view || view->occluded == occluded) return;
    view->occluded = occluded;
    // Before the hand-over below: a window nobody sees is not drawn again, not even the frame
    // that lets its zones go or the one it would draw on leaving a shared composition, where the
    // desktop tells without frames when it is seen again.
    if (occluded && shown->desktopWindow().reportsUncoverWithoutFrames()) shown->compositor().setCovered(true);
    if (!occluded) {
        if (!userPaused_ && !isSystemPaused()) {
            // Resume in step with the displays that kept playing.
            std::optional<double> reference;
            for (const auto& other : views_)
                if (!other->occluded && !other->tree()->paused()) {
                    reference = other->tree()->sceneTime().time;
                    break;
                }
            const double time = reference.value_or(view->tree()->sceneTime().time);
            for (const auto& zone : view->tree()->zones()) ++zone->generation;
            view->tree()->pause(time);
            view->startDriving(preferredFrameRate(), hostTime());
        } else {
            // Covering emptied the zones; while paused nothing refills them, so the still frame
            // is drawn again, unless nobody can see it.
            view->tree()->setStaticMode(SystemStatus::current().reduceMotion());
            if (!asleep && !displayAsleep && !inactive)
                V2ZoneDisplayDriver::shared().renderBatch({view}, true, hostTime());
        }
    } else {
        view->stopDriving();
        for (const auto& zone : view->tree()->zones()) zone->clearContents();
        // A display covered before its first frame would otherwise keep the theme from counting
        // as applied for as long as it stays covered.
        if (!view->firstFrame) view->presentedFrame();
    }
    shareCompositions();
    // Once it shows its own frames or a leader's again: the first of them at once.
    if (!occluded) shown->compositor().setCovered(false);
    recordUsage();
    writeMetrics();
}

void WallpaperController::shareCompositions() {
    // Only where the backend shares compositions can a window show another's frames.
    // The same theme on displays of one size and scale, both playing (their clocks run in step)
    // or both held at one scene time, draws the same picture.
    const auto samePicture = [](const WallpaperView& a, const WallpaperView& b) {
        const desktop::Screen &sa = a.screen(), &sb = b.screen();
        if (a.occluded || b.occluded || a.themeID() != b.themeID() || a.fit() != b.fit() ||
            sa.pixelFrame.width != sb.pixelFrame.width || sa.pixelFrame.height != sb.pixelFrame.height ||
            sa.backingScaleFactor != sb.backingScaleFactor || a.tree()->paused() != b.tree()->paused())
            return false;
        return !a.tree()->paused() || a.tree()->sceneTime().time == b.tree()->sceneTime().time;
    };
    std::vector<const WallpaperWindow*> leaders(windows_.size(), nullptr);
    for (std::size_t i = 0; i < windows_.size(); ++i) {
        const auto& view = windows_[i]->contentView();
        for (std::size_t j = 0; view && j < i && !leaders[i]; ++j)
            if (const auto& other = windows_[j]->contentView(); other && !leaders[j] && samePicture(*other, *view) &&
                                                                 windows_[i]->canShowFramesOf(*windows_[j]))
                leaders[i] = windows_[j].get();
    }
    // Whoever changes leader lets go first, so no window leads and follows at once on the way.
    for (std::size_t i = 0; i < windows_.size(); ++i)
        if (!leaders[i] || !windows_[i]->showsFramesOf(*leaders[i])) windows_[i]->showFramesOf(nullptr);
    for (std::size_t i = 0; i < windows_.size(); ++i)
        if (leaders[i]) windows_[i]->showFramesOf(leaders[i]);
}

TickInputs WallpaperController::tickInputs() const {
    TickInputs inputs;
    inputs.state = state_;
    for (const auto& view : views_)
        inputs.views.push_back({view->themeID(), view->occluded, view->screen().frame.width,
                                view->screen().frame.height, desktop::renderScaleOf(view->screen())});
    inputs.auxiliaryWindowVisible =
        (settingsWindow_ && settingsWindow_->isVisible()) || (galleryWindow_ && galleryWindow_->isVisible()) ||
        (welcomeWindow_ && welcomeWindow_->isVisible());
    inputs.diagnosticsDefault = V2Diagnostics::isDefault();
    inputs.fps = preferredFrameRate();
    inputs.ecoCadence = settings_->ecoCadence();
    return inputs;
}

ResourceMonitor& WallpaperController::resources() {
    if (!resources_) resources_ = std::make_unique<ResourceMonitor>(UserDefaults::standard(), resourceFolder());
    return *resources_;
}

void WallpaperController::periodicTick() {
    themes_->refreshIfDue();
    recordUsage();
    const TickMeasurement step = tickMeasurement(tickInputs());
    resources().record(step.theme, generation_, step.displays, step.megapixels, step.fps);
}

}  // namespace zorvik
