#include "app/app_delegate.h"

#include <utility>

namespace zorvik {

AppDelegate::AppDelegate(std::shared_ptr<ThemeSource> themes, ApplicationShell* shell, DesktopEnvironment desktop,
                         WallpaperController::LinkServices links, std::unique_ptr<LivingSettings> settings,
                         std::shared_ptr<SupportServices> support)
    : themes_(std::move(themes)),
      shell_(shell),
      desktop_(std::move(desktop)),
      links_(std::move(links)),
      settings_(std::move(settings)),
      support_(std::move(support)) {}

void AppDelegate::applicationDidFinishLaunching() {
    controller_ = WallpaperController::make(themes_, shell_, desktop_, std::move(settings_));
    controller_->setSettingsWindow(settingsWindow);
    controller_->setGalleryWindow(galleryWindow);
    controller_->setWelcomeWindow(welcomeWindow);
    controller_->setFeedbackWindow(showFeedback);
    controller_->setLaunchArguments(launchArguments);
    controller_->setLaunchStill(std::move(launchStill));
    controller_->connectLinks(links_);
    if (support_) controller_->connectSupport(support_);
    controller_->queueStartupURLs(std::exchange(pendingURLs_, {}));
    controller_->setUp();
}

void AppDelegate::applicationWillTerminate() {
    if (!controller_) return;
    // Saved while the last themes are still on screen; the file is on disk before playback ends.
    if (const auto& support = controller_->support()) support->saveLedger();
    controller_->stop();
}

void AppDelegate::openURLs(std::vector<Url> urls) {
    if (!controller_) {
        for (auto& url : urls) pendingURLs_.push_back(std::move(url));
        return;
    }
    for (const auto& url : urls) controller_->handleURL(url);
}

void AppDelegate::handleLaunchRequests(const std::vector<LaunchRequest>& requests) {
    for (const auto& request : requests) {
        switch (request.kind) {
            case LaunchRequest::Kind::openURL:
                openURLs({*request.url});
                break;
            case LaunchRequest::Kind::showGallery:
                if (controller_) controller_->openGallery();
                break;
            case LaunchRequest::Kind::showSettings:
                if (controller_) controller_->openSettings();
                break;
            case LaunchRequest::Kind::showWelcome:
                if (controller_) controller_->openWelcome();
                break;
        }
    }
}

}  // namespace zorvik
