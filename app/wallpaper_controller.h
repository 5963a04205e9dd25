#pragma once

// The one playback controller of the process: chooses the theme, loads it off the main thread,
// builds one layer tree, view and desktop window per display, drives them through the display
// driver, follows the playback states and keeps the tray menu in step. Everything runs on the
// main thread except the preparation of a reload, whose result carries the reload's generation
// and is dropped when a newer reload, a stop or a failure moved the generation on.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/application_shell.h"
#include "app/auxiliary_window.h"
#include "app/launch_still.h"
#include "app/living_settings.h"
#include "app/menu_model.h"
#include "app/metrics_file.h"
#include "app/playback_policy.h"
#include "app/resource_monitor.h"
#include "app/theme_apply_intent.h"
#include "app/theme_links.h"
#include "app/theme_source.h"
#include "app/wallpaper_view.h"
#include "app/wallpaper_window.h"
#include "base/cancellation.h"
#include "base/dispatch.h"
#include "base/notification_center.h"
#include "core/layertree/desktop_theme.h"
#include "core/layertree/v2_tuning.h"
#include "distribution/activity_sink.h"
#include "platform/desktop/desktop_layer.h"
#include "platform/desktop/screen.h"
#include "platform/graphics/image.h"
#include "platform/layers/backend.h"
#include "support/support_services.h"

namespace zorvik {

namespace desktop {
class XConnection;
}  // namespace desktop

// The desktop layer the desktop windows open on (none: the session has none, and nothing is
// drawn on the desktop), its displays, and the rendering backend the windows and their scenes run
// on.
struct DesktopEnvironment {
    std::shared_ptr<desktop::DesktopLayer> layer;
    // The displays, in the platform's order.
    std::function<std::vector<desktop::Screen>()> screens;
    std::shared_ptr<const Backend> backend;
    // Why the session has no desktop layer, told to the user once at set-up; empty when it has one.
    std::string unavailable;

    // The X display's active monitors; its desktop windows are never covered.
    static DesktopEnvironment of(void* x11Display, std::shared_ptr<const Backend> backend);
    // The same through the loop's connection, whose events say which windows are covered.
    static DesktopEnvironment of(desktop::XConnection& connection, std::shared_ptr<const Backend> backend);
    // The layer's own displays (none: no displays).
    static DesktopEnvironment of(std::shared_ptr<desktop::DesktopLayer> layer, std::shared_ptr<const Backend> backend) {
        auto screens = [layer] { return layer ? layer->screens() : std::vector<desktop::Screen>{}; };
        return {std::move(layer), std::move(screens), std::move(backend), {}};
    }
};

class WallpaperController : public std::enable_shared_from_this<WallpaperController> {
public:
    static constexpr const char* defaultThemeID = "living_seaside_daisies_v2";
    static constexpr const char* stateChangedNotification = "Zorvik.stateChanged";
    // How long a burst of settings changes must stay quiet before the one reload it causes.
    static constexpr double settingsDebounce = 0.35;

    // One screen at reload time, with everything installation needs of it, so that a display
    // change while the theme is prepared cannot blank a display or fail the apply.
    struct ScreenEntry {
        desktop::Screen screen;
        std::string themeID;
        std::string stillKey;
    };
    struct ReloadSnapshot {
        std::vector<ScreenEntry> entries;
        std::map<std::string, std::filesystem::path> packages;  // of the themes that have one
        bool fit = false;
        std::int64_t generation = 0;
        std::string selected;
        double clockTime = 0;
        V2Tuning tuning;
        std::string ablation;
        std::optional<std::string> previous;
        // Cancelled once the generation moves on: the preparation then stops at its next stage.
        CancellationToken cancellation;
    };
    struct PreparedScenes {
        std::map<std::string, std::shared_ptr<DesktopTheme>> themes;
        std::map<std::string, ImageRef> stills;  // by still key
    };

    // `settings` none: the store of the standard user defaults and the application's login item.
    static std::shared_ptr<WallpaperController> make(std::shared_ptr<ThemeSource> themes, ApplicationShell* shell,
                                                     DesktopEnvironment desktop,
                                                     std::unique_ptr<LivingSettings> settings = nullptr);
    ~WallpaperController();
    WallpaperController(const WallpaperController&) = delete;
    WallpaperController& operator=(const WallpaperController&) = delete;

    // ---- Life ----
    void setUp();
    // Selects the saved theme, or the default when it has none or its package is missing.
    void startUp();
    // Back to "stopped" with no windows; pending reloads and apply requests become stale.
    void stop();

    // ---- Selection and reload ----
    void select(const std::string& themeID, bool force);
    void reload(bool force);
    void handleFirstFrame(std::int64_t generation);
    void fail(const std::string& message);
    void teardown();
    std::optional<std::string> themeForScreen(const desktop::Screen& screen) const;
    void screensChanged();
    void catalogChanged();
    // The connected displays, in the platform's order.
    std::vector<desktop::Screen> currentScreens() const;
    // The settings store's change handler: one forced reload once changes have been quiet for
    // settingsDebounce seconds, unless the changes leave what the displays play as it is.
    void scheduleReload();
    // True when a reload now would prepare what the last one prepared: the same displays, each
    // with the same theme, the same tuning, and the last one did not fail.
    bool reloadChangesNothing() const;
    std::string screenSignature() const;
    static std::string stillKey(const std::string& themeID, double width, double height, double scale);
    static std::string screenSignatureOf(const std::vector<desktop::Screen>& screens);

    // ---- Playback ----
    void updatePlayback();
    bool isSystemPaused() const;
    // The window's covered state changed (it is reported for every new window too).
    void handleOcclusion(unsigned long window, bool occluded);
    // Displays of one size showing one theme in step share one composition: the first such
    // window composites it and the others show its frames. A covered display plays nothing, so
    // it neither leads nor follows. Only where the backend shares compositions (the CPU's).
    void shareCompositions();
    void reduceMotionChanged();
    // The 15-second tick: catalog refresh when due, then one resource-monitor step.
    void periodicTick();
    TickInputs tickInputs() const;
    ResourceMonitor& resources();
    MetricsSnapshot metricsSnapshot();
    void writeMetrics();
    // The scene time all displays continue from: the first view that is neither occluded nor
    // paused, else the first unoccluded one, else the first.
    double referenceSceneTime() const;

    // ---- Menus and actions ----
    std::string statusText() const;
    MenuModel statusMenu();
    MenuModel mainMenu();
    void rebuildStatusMenu();
    void togglePause();
    void stopAction();
    void quitAction();
    void retry();
    void toggleFit();
    // Shows the settings window; nothing without one.
    void openSettings();
    // Shows the welcome window (or brings the open one forward); nothing without one.
    void openWelcome();
    // "Send Feedback…": shows the feedback window; nothing without one.
    void sendFeedback();

    // ---- Windows and launch (before setUp) ----
    void setSettingsWindow(std::shared_ptr<AuxiliaryWindow> window) { settingsWindow_ = std::move(window); }
    const std::shared_ptr<AuxiliaryWindow>& settingsWindow() const { return settingsWindow_; }
    void setGalleryWindow(std::shared_ptr<AuxiliaryWindow> window) { galleryWindow_ = std::move(window); }
    const std::shared_ptr<AuxiliaryWindow>& galleryWindow() const { return galleryWindow_; }
    void setWelcomeWindow(std::shared_ptr<WelcomeWindow> window) { welcomeWindow_ = std::move(window); }
    const std::shared_ptr<WelcomeWindow>& welcomeWindow() const { return welcomeWindow_; }
    // The feedback window is one for the whole process and needs nothing of the controller, so
    // it comes as a plain hook that shows it.
    void setFeedbackWindow(std::function<void()> show) { showFeedback_ = std::move(show); }
    bool hasFeedbackWindow() const { return static_cast<bool>(showFeedback_); }
    // The process's launch arguments: "--settings" opens the settings window after the first
    // selection; "--gallery" and "--welcome" open theirs when the launch decision is made.
    void setLaunchArguments(std::vector<std::string> arguments) { launchArguments_ = std::move(arguments); }
    // The stills a launch showed before the controller existed: kept on screen until the first
    // theme's own windows are, or until nothing will replace them (a failure, a stop).
    void setLaunchStill(std::unique_ptr<LaunchStill> still) { launchStill_ = std::move(still); }
    bool showsLaunchStill() const { return launchStill_ != nullptr; }

    // ---- Launch decision (wallpaper_controller_launch.cpp) ----
    // How long after the controller's creation the first window may greet the user.
    static constexpr double launchWindowDelay = 2.0;
    // Which window greets this launch, from the arguments and the onboarding markers; writes the
    // markers the rules ask for. The start-up task runs it launchWindowDelay after creation.
    void decideLaunchWindow();
    // The start-up task's wait for the decision is still running.
    bool launchDecisionPending() const { return launchTimer_ != 0; }
    // Ends the wait: the decision is made at once.
    void cancelLaunchWait();

    // ---- Links and download-and-apply (wallpaper_controller_links.cpp) ----
    // What the road from a link to an applied theme reaches outside the controller. The windows
    // it opens and closes plug in as hooks; an empty hook does nothing.
    struct LinkServices {
        std::shared_ptr<ThemeInstaller> installer;
        std::shared_ptr<UpdateChecker> updates;
        UserDefaults* defaults = nullptr;  // where the onboarding markers go
        std::shared_ptr<DistributionActivitySink> activity;  // usage events
        std::function<void()> showGallery;
        std::function<void()> closeWelcome;
    };
    // Called once, before setUp; a controller without it ignores URLs and downloads nothing.
    void connectLinks(LinkServices services);
    // URLs that arrived before the controller existed, in arrival order.
    void queueStartupURLs(std::vector<Link> links);
    void handleURL(const Link& link);
    // `displayKey`: the one display the request concerns; none for every display.
    void downloadAndApply(const std::string& themeID, const std::optional<std::string>& displayKey);
    void removeDownload(const std::string& themeID);
    void checkUpdates();
    // The gallery action: records the usage event, then shows the gallery window (and runs the
    // showGallery hook, for hosts without one).
    void openGallery();
    bool startupReady() const;
    bool openedByURL() const;

    // ---- Support services (wallpaper_controller_support.cpp) ----
    // Called once, before setUp; set-up starts them with this controller. Without them every
    // usage step and breadcrumb is dropped.
    void connectSupport(std::shared_ptr<SupportServices> support);
    const std::shared_ptr<SupportServices>& support() const { return support_; }

    // ---- State (main thread) ----
    const std::vector<std::unique_ptr<WallpaperWindow>>& windows() const { return windows_; }
    const std::vector<std::shared_ptr<WallpaperView>>& views() const { return views_; }
    const std::optional<std::string>& selected() const { return selected_; }
    const std::optional<std::string>& applied() const { return applied_; }
    const std::string& state() const { return state_; }
    const std::optional<std::string>& failure() const { return failure_; }
    std::int64_t generation() const { return generation_; }
    bool userPaused() const { return userPaused_; }
    bool fit() const { return fit_; }
    bool usesFocusCrop() const { return usesFocusCrop_; }
    LivingSettings& settings() { return *settings_; }
    ThemeApplyIntent& applyIntent() { return applyIntent_; }
    bool asleep = false;
    bool displayAsleep = false;
    bool inactive = false;

private:
    WallpaperController(std::shared_ptr<ThemeSource> themes, ApplicationShell* shell, DesktopEnvironment desktop,
                        std::unique_ptr<LivingSettings> settings);
    void observe(const std::string& name, void (WallpaperController::*reaction)());
    static void prepareScenes(std::weak_ptr<WallpaperController> weak, std::shared_ptr<const ReloadSnapshot> snapshot);
    // Raises the generation by one (a reload, a stop, a failure) and cancels the preparation
    // under way, whose result the new generation would drop anyway; returns the new value.
    std::int64_t advanceGeneration();
    void installWindows(std::shared_ptr<PreparedScenes> prepared, std::shared_ptr<const ReloadSnapshot> snapshot);
    void prepareFailed(std::int64_t generation, const std::string& message, std::optional<std::string> previous);
    void keepPreviousWallpaper(const std::string& message, std::optional<std::string> previous);
    // A notice for the user: written to the log ("zorvik: title: message"), and shown beside the
    // tray item when there is one.
    void tellUser(const std::string& title, const std::string& message);
    // A notice whose subject is the application itself: titled with its name beside the tray,
    // and logged without a title, since the log line's prefix already names it.
    void tellUser(const std::string& message);
    // Tells the user once that the settings were reset from a damaged file, and once per run that
    // they could not be saved.
    void noticeSettingsProblems();
    static void releasePrepared(PreparedScenes& prepared);
    MenuItem item(const std::string& title, void (WallpaperController::*action)(), const std::string& key = "");
    void observeSystem();
    void startPeriodicTick();
    // Start-up has selected its first theme: the queued URLs are handled now.
    void finishLinkStartup();
    void scheduleLaunchDecision();
    class LinkHost;
    class SupportView;
    void startSupport();
    // One usage step (with or without an event) and one line of the recent-log ring.
    void recordUsage(std::optional<UsageEvent> event = std::nullopt);
    void supportBreadcrumb(const std::string& category, const std::string& message,
                           const std::optional<std::string>& theme = std::nullopt);

    std::shared_ptr<ThemeSource> themes_;
    ApplicationShell* shell_;
    DesktopEnvironment desktop_;
    std::unique_ptr<LivingSettings> settings_;
    std::vector<std::unique_ptr<WallpaperWindow>> windows_;
    std::vector<std::shared_ptr<WallpaperView>> views_;
    std::optional<std::string> selected_;
    std::optional<std::string> applied_;
    std::string state_ = "stopped";
    std::optional<std::string> failure_;
    bool userPaused_ = false;
    std::int64_t generation_ = 0;
    std::string screenSignature_;
    std::shared_ptr<const ReloadSnapshot> lastReload_;
    // Preparations run one at a time, only the newest reload's waiting: a burst of reloads
    // prepares its first (cancelled at its next stage) and its last.
    std::shared_ptr<LatestTaskLane> preparations_ = LatestTaskLane::make();
    CancellationToken preparation_;  // the newest reload's
    double overlayScale_ = 2.0;
    bool fit_ = false;
    bool usesFocusCrop_ = false;
    std::string ablation_ = "full";
    MainQueue::TimerID pendingReload_ = 0;  // the settings debounce; 0 when none is due
    ThemeApplyIntent applyIntent_;
    std::vector<NotificationCenter::Token> observers_;
    ChangeSignal::Token saveFailureToken_;
    bool toldSaveFailure_ = false;
    std::unique_ptr<ResourceMonitor> resources_;
    MainQueue::TimerID resourceTimer_ = 0;
    LinkServices linkServices_;
    std::unique_ptr<ThemeLinkHost> linkHost_;  // before links_, which refers to it
    std::shared_ptr<ThemeLinks> links_;
    std::shared_ptr<AuxiliaryWindow> settingsWindow_;
    std::shared_ptr<AuxiliaryWindow> galleryWindow_;
    std::shared_ptr<WelcomeWindow> welcomeWindow_;
    std::function<void()> showFeedback_;
    std::vector<std::string> launchArguments_;
    std::chrono::steady_clock::time_point launchTime_ = std::chrono::steady_clock::now();
    MainQueue::TimerID launchTimer_ = 0;  // the start-up task's wait; 0 when none is running
    std::unique_ptr<LaunchStill> launchStill_;
    MainQueue::TimerID launchStillTimer_ = 0;  // the wait for the new windows to show; 0 when none
    // Retires the launch still once every desktop window is viewable (the window manager maps
    // them a moment after they are made), or after a second and a half whatever they are.
    void retireLaunchStillOnceShown(double deadline);
    void retireLaunchStill();
    std::shared_ptr<SupportServices> support_;
    // What the support services read of this controller; they hold it weakly.
    std::shared_ptr<SupportView> supportView_;
};

}  // namespace zorvik
