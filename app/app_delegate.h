#pragma once

// The application's delegate: creates the one controller when launching has finished and stops
// it when the application terminates. The toolkit's entry point calls these in order. URLs opened
// with the application, and windows a later launch asks for, wait here until the controller
// exists.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/wallpaper_controller.h"

namespace zorvik {

class AppDelegate {
public:
    // `settings`: the controller's store; none loads it from the standard user defaults.
    // `support`: the support services the controller starts and reports to; none: no support side.
    AppDelegate(std::shared_ptr<ThemeSource> themes, ApplicationShell* shell, DesktopEnvironment desktop,
                WallpaperController::LinkServices links = {}, std::unique_ptr<LivingSettings> settings = nullptr,
                std::shared_ptr<SupportServices> support = nullptr);
    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    // The open-URLs handler: each link in order to the controller, or queued until it exists.
    void openURLs(std::vector<Link> links);
    // A later launch's windows have this long, from their request, to reach the screen: less
    // than the single-instance server waits for the outcome.
    double windowDeadline = 20.0;
    // What a later launch handed over, in its order. `answered` runs once, with what could not be
    // shown ("the gallery", "the gallery and the settings window"), empty when every window
    // asked for reached the screen (or none was asked for).
    void handleLaunchRequests(const std::vector<LaunchRequest>& requests,
                              std::function<void(const std::string& notShown)> answered = {});
    const std::shared_ptr<WallpaperController>& controller() const { return controller_; }
    const std::vector<Link>& pendingURLs() const { return pendingURLs_; }
    // Handed to the controller when it is made.
    std::shared_ptr<AuxiliaryWindow> settingsWindow;
    std::shared_ptr<AuxiliaryWindow> galleryWindow;
    std::shared_ptr<WelcomeWindow> welcomeWindow;
    std::function<void()> showFeedback;
    std::vector<std::string> launchArguments;
    // The stills the launch shows until the controller's windows take over.
    std::unique_ptr<LaunchStill> launchStill;

private:
    struct WindowRequests;
    // Shows the windows of `requests` and follows each to the screen.
    void showWindows(const std::vector<LaunchRequest>& requests, const std::shared_ptr<WindowRequests>& answer);

    std::shared_ptr<ThemeSource> themes_;
    ApplicationShell* shell_;
    DesktopEnvironment desktop_;
    WallpaperController::LinkServices links_;
    std::unique_ptr<LivingSettings> settings_;
    std::shared_ptr<SupportServices> support_;
    std::shared_ptr<WallpaperController> controller_;
    std::vector<Link> pendingURLs_;
    // Windows asked for before the controller existed, with their answers.
    std::vector<std::pair<std::vector<LaunchRequest>, std::shared_ptr<WindowRequests>>> pendingWindows_;
};

}  // namespace zorvik
