// The end of the start-up task: about two seconds after launch, the one window that greets the
// user, chosen from the launch arguments and the onboarding markers in the user defaults.

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "app/wallpaper_controller.h"

namespace zorvik {

namespace {

constexpr const char* onboardingKey = ThemeLinks::onboardingKey;
constexpr const char* galleryShownKey = ThemeLinks::galleryShownKey;

}  // namespace

void WallpaperController::scheduleLaunchDecision() {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - launchTime_).count();
    std::weak_ptr<WallpaperController> weak = weak_from_this();
    launchTimer_ = MainQueue::shared().postAfter(std::max(0.0, launchWindowDelay - elapsed), [weak] {
        if (auto controller = weak.lock()) {
            controller->launchTimer_ = 0;
            controller->decideLaunchWindow();
        }
    });
}

void WallpaperController::cancelLaunchWait() {
    if (!launchTimer_) return;
    MainQueue::shared().cancelTimer(std::exchange(launchTimer_, 0));
    // A cancelled wait is no error: the task goes straight on.
    decideLaunchWindow();
}

void WallpaperController::openWelcome() {
    if (welcomeWindow_) welcomeWindow_->show(*this);
}

void WallpaperController::decideLaunchWindow() {
    UserDefaults& defaults = settings_->defaults();
    const auto stored = defaults.value(onboardingKey);
    // Anything but an integer counts as absent.
    const bool onboarded = stored && stored->is_number_integer();
    const bool galleryShown = defaults.boolValue(galleryShownKey).value_or(false);
    const auto has = [this](std::string_view argument) {
        return std::find(launchArguments_.begin(), launchArguments_.end(), argument) != launchArguments_.end();
    };
    const auto openGalleryFromLaunch = [&] {
        defaults.set(galleryShownKey, true);
        openGallery();
    };
    if (openedByURL()) {
        defaults.set(onboardingKey, 1);
        return;
    }
    // "--welcome" asks for the welcome window whatever the markers and the other arguments say.
    const bool welcomeAsked = has("--welcome");
    constexpr std::array<std::string_view, 5> windowArguments{"--theme", "--diag", "--gallery", "--settings",
                                                              "--ui-preview"};
    if (galleryShown) {
        if (!onboarded) defaults.set(onboardingKey, 1);
        if (has("--gallery")) openGalleryFromLaunch();
        if (!welcomeAsked) return;
    } else if (std::any_of(windowArguments.begin(), windowArguments.end(), has)) {
        if (has("--gallery")) openGalleryFromLaunch();
        if (!welcomeAsked) return;
    } else if (onboarded && !welcomeAsked) {
        return;
    }
    if (!welcomeWindow_) return;
    // Marked once the welcome really reached the screen: a window that never showed (its QML
    // missing, the process killed first) greets the user again at the next launch.
    std::weak_ptr<WallpaperController> weak = weak_from_this();
    welcomeWindow_->show(*this, [weak] {
        if (auto controller = weak.lock()) controller->settings_->defaults().set(galleryShownKey, true);
    });
}

}  // namespace zorvik
