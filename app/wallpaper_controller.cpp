/*
 * Builds the wallpaper controller, runs its set-up and start-up, stops it, and builds the tray and
 * main menus whose items call back into it. make supplies default settings when none are given.
 * setUp starts the support services and the updater, wires notifications and the settings' change
 * handler to scheduleReload, then queues startUp on the main queue so it runs only after setUp has
 * returned. startUp selects the saved theme, or the default, before releasing the links queued
 * during launch. Every callback the controller hands out holds it weakly, so one that fires after
 * the controller is gone does nothing.
 */
#include "app/wallpaper_controller.h"

#include <algorithm>

#include "base/dispatch.h"
#include "base/notification_center.h"
#include "core/package/webp_master.h"
#include "distribution/theme_distribution.h"
#include "platform/desktop/x11/occlusion.h"

namespace zorvik {

std::shared_ptr<WallpaperController> WallpaperController::make(std::shared_ptr<ThemeSource> themes,
                                                               ApplicationShell* shell, DesktopEnvironment desktop,
                                                               std::unique_ptr<LivingSettings> settings) {
    // Without settings given, they are made over the standard user defaults and the main
    // application's login item.
    if (!settings) settings = std::make_unique<LivingSettings>(UserDefaults::standard(), LoginItem::mainApp());
    // Owned by a shared pointer from the start, so the weak_from_this calls in setUp, observe and
    // item have an owner to point at.
    return std::shared_ptr<WallpaperController>(
        new WallpaperController(std::move(themes), shell, std::move(desktop), std::move(settings)));
}

WallpaperController::WallpaperController(std::shared_ptr<ThemeSource> themes, ApplicationShell* shell,
                                         DesktopEnvironment desktop, std::unique_ptr<LivingSettings> settings)
    : themes_(std::move(themes)), shell_(shell), desktop_(std::move(desktop)), settings_(std::move(settings)) {}

WallpaperController::~WallpaperController() {
    // The change handler is dropped and every pending main-queue timer cancelled before teardown,
    // so none of them runs against this controller afterwards.
    settings_->onChange = nullptr;
    if (pendingReload_) MainQueue::shared().cancelTimer(pendingReload_);
    if (resourceTimer_) MainQueue::shared().cancelTimer(resourceTimer_);
    if (launchTimer_) MainQueue::shared().cancelTimer(launchTimer_);
    teardown();
}

// Registers for the named notification and keeps the token in observers_; the reaction member runs
// only while the controller is still alive.
void WallpaperController::observe(const std::string& name, void (WallpaperController::*reaction)()) {
    std::weak_ptr<WallpaperController> weak = weak_from_this();
    observers_.push_back(NotificationCenter::defaultCenter().addObserver(name, [weak, reaction](const Notification&) {
        if (auto controller = weak.lock()) ((*controller).*reaction)();
    }));
}

void WallpaperController::setUp() {
    startSupport();
    // Only when the link services have an update checker; starting the updater arms the automatic
    // checks when the build has a feed.
    if (linkServices_.updates) linkServices_.updates->startUpdater();
    settings_->applyLaunchAtLoginDefault();
    if (shell_) shell_->setMainMenu(mainMenu());
    // Masters left by a previous run that ended early.
    V2WebPMaster::removeTemporaryFolder();
    if (shell_) shell_->createStatusItem("leaf", "Zorvik");
    noticeSettingsProblems();
    // Once, in the log and beside the tray: the rest of the application works without it.
    if (!desktop_.unavailable.empty()) tellUser("The desktop cannot be animated", desktop_.unavailable);
    // Screen layout changes and catalog changes each trigger their own reaction for as long as the
    // controller lives.
    observe(desktop::screenParametersChangedNotification, &WallpaperController::screensChanged);
    observe(ThemeDistribution::catalogChangedNotification, &WallpaperController::catalogChanged);
    // Renamed before the change handler is installed: identifiers loaded at start are no change
    // of the user's, and must not cost a second rebuild right after the first.
    settings_->migrateThemeIdentifiers(themeRenameMap());
    std::weak_ptr<WallpaperController> weakSelf = weak_from_this();
    // From here on every settings change schedules a reload; the handler holds the controller
    // weakly, so it outliving the controller is harmless.
    settings_->onChange = [weakSelf] {
        if (auto controller = weakSelf.lock()) controller->scheduleReload();
    };
    observeSystem();
    startPeriodicTick();
    rebuildStatusMenu();
    writeMetrics();
    // The start-up task: after the set-up has returned, like a task started from it.
    std::weak_ptr<WallpaperController> weak = weak_from_this();
    // If the controller is released before the queued task runs, start-up is skipped.
    dispatchMain([weak] {
        if (auto controller = weak.lock()) controller->startUp();
    });
}

void WallpaperController::startUp() {
    std::string theme = settings_->theme().value_or(defaultThemeID);
    // A saved theme that has no package on this machine, installed or built in, also falls back to
    // the default. For example, a removed download stored in the settings starts the default
    // theme.
    if (!themes_->packageURL(theme)) theme = defaultThemeID;
    applyIntent_.reset();
    // Start-up selects without force.
    select(theme, false);
    // Links that arrived during launch are acted on only after this first theme has been selected,
    // so they override it rather than being overridden.
    finishLinkStartup();
    // The --settings launch argument opens the settings window right after start-up's selection.
    if (std::find(launchArguments_.begin(), launchArguments_.end(), "--settings") != launchArguments_.end())
        openSettings();
    scheduleLaunchDecision();
}

void WallpaperController::stop() {
    applyIntent_.reset();
    // Closes the interval of the themes shown so far, before they go.
    recordUsage();
    advanceGeneration();
    teardown();
    selected_.reset();
    applied_.reset();
    failure_.reset();
    state_ = "stopped";
    // Recorded a second time, now in the stopped state, after the first call closed the interval
    // of the themes that were shown.
    recordUsage();
    rebuildStatusMenu();
    writeMetrics();
}

// ---- Menus ----

std::string WallpaperController::statusText() const {
    // A failure message takes precedence over every state's text.
    if (failure_) return *failure_;
    // "All displays" is only true while they all play one theme.
    if (state_ == "playing")
        for (const auto& view : views_)
            if (view->themeID() != views_.front()->themeID()) return "Applied per display";
    static const std::map<std::string, std::string> texts{{"stopped", "Stopped"},
                                                          {"loading", "Preparing\u2026"},
                                                          {"playing", "Applied to all displays"},
                                                          {"pausedByUser", "Paused"},
                                                          {"pausedByPolicy", "Paused by system policy"}};
    const auto found = texts.find(state_);
    // A state with no entry in the table shows its raw name.
    return found == texts.end() ? state_ : found->second;
}

// The action calls the member through a weak pointer, so a menu kept on screen after the
// controller is gone does nothing when used.
MenuItem WallpaperController::item(const std::string& title, void (WallpaperController::*action)(),
                                   const std::string& key) {
    MenuItem entry;
    entry.title = title;
    entry.keyEquivalent = key;
    std::weak_ptr<WallpaperController> weak = weak_from_this();
    entry.action = [weak, action] {
        if (auto controller = weak.lock()) ((*controller).*action)();
    };
    return entry;
}

MenuModel WallpaperController::statusMenu() {
    MenuModel menu;
    MenuItem name;
    name.title = "Zorvik";
    name.enabled = false;
    menu.push_back(name);
    MenuItem status;
    status.title = statusText();
    status.enabled = false;
    menu.push_back(status);
    menu.push_back(item("Wallpaper Gallery\u2026", &WallpaperController::openGallery, "g"));
    // X11 shows no application-wide menu bar, so the main menu's one item of its own lives here too.
    menu.push_back(item("Welcome\u2026", &WallpaperController::openWelcome));
    menu.push_back(MenuItem::separatorItem());
    menu.push_back(item("Send Feedback\u2026", &WallpaperController::sendFeedback));
    menu.push_back(item("Check for Updates\u2026", &WallpaperController::checkUpdates));
    MenuItem pause = item(userPaused_ ? "Resume" : "Pause", &WallpaperController::togglePause);
    // Pause and Resume are greyed out until a theme is selected.
    pause.enabled = selected_.has_value();
    menu.push_back(pause);
    // The fit toggle is offered only when the focus crop is not in use; toggleFit ignores the call
    // in that case too.
    if (!usesFocusCrop_) {
        MenuItem fit = item(fit_ ? "Fit \u00b7 entire artwork" : "Fill \u00b7 crop to screen",
                            &WallpaperController::toggleFit);
        fit.checked = fit_;
        menu.push_back(fit);
    }
    // Retry appears in the failed state or while a failure message is set; retry itself does
    // nothing without a selected theme.
    if (state_ == "failed" || failure_) menu.push_back(item("Retry", &WallpaperController::retry));
    menu.push_back(item("Stop", &WallpaperController::stopAction));
    menu.push_back(MenuItem::separatorItem());
    menu.push_back(item("Settings\u2026", &WallpaperController::openSettings, ","));
    menu.push_back(item("Quit Zorvik", &WallpaperController::quitAction, "q"));
    return menu;
}

MenuModel WallpaperController::mainMenu() {
    MenuItem top;
    top.submenu = {item("Wallpaper Gallery\u2026", &WallpaperController::openGallery), item("Welcome\u2026", &WallpaperController::openWelcome),
                   item("Settings\u2026", &WallpaperController::openSettings),          item("Send Feedback\u2026", &WallpaperController::sendFeedback),
                   item("Check for Updates\u2026", &WallpaperController::checkUpdates), item("Quit Zorvik", &WallpaperController::quitAction, "q")};
    return {top};
}

void WallpaperController::rebuildStatusMenu() {
    // Without a shell or a status item nothing is rebuilt, and no state-changed notification is
    // posted either.
    if (!shell_ || !shell_->hasStatusItem()) return;
    shell_->setStatusMenu(statusMenu());
    NotificationCenter::defaultCenter().post(stateChangedNotification);
}

void WallpaperController::togglePause() {
    userPaused_ = !userPaused_;
    // The flag is flipped first; updatePlayback then acts on the new value.
    updatePlayback();
}

void WallpaperController::stopAction() { stop(); }

void WallpaperController::quitAction() {
    stop();
    if (shell_) shell_->terminate();
}

void WallpaperController::retry() {
    if (selected_) reload(false);
}

void WallpaperController::openSettings() {
    if (settingsWindow_) settingsWindow_->show(*this);
}

void WallpaperController::sendFeedback() {
    if (showFeedback_) showFeedback_();
}

void WallpaperController::toggleFit() {
    if (usesFocusCrop_) return;
    fit_ = !fit_;
    // With a theme selected the new fit is shown by a forced reload, unlike Retry's unforced one;
    // with none, only the menu's label changes.
    if (selected_)
        reload(true);
    else
        rebuildStatusMenu();
}

}  // namespace zorvik
