#include "app/app_delegate.h"

namespace zorvik {

AppDelegate::AppDelegate(std::shared_ptr<ThemeSource> themes, ApplicationShell* shell, DesktopEnvironment desktop)
    : themes_(std::move(themes)), shell_(shell), desktop_(std::move(desktop)) {}

void AppDelegate::applicationDidFinishLaunching() {
    controller_ = WallpaperController::make(themes_, shell_, desktop_);
    controller_->setUp();
}

void AppDelegate::applicationWillTerminate() {
    if (controller_) controller_->stop();
}

}  // namespace zorvik
