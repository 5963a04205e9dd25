// The failure roads. A theme that cannot be prepared leaves the wallpaper already on screen
// playing and only changes the status line; anything that fails once windows are being built,
// or with nothing on screen, ends in "failed" with no windows. The choice itself stays, so
// "Retry" reloads it.

#include "app/wallpaper_controller.h"

#include <cstdio>

#include "base/display_text.h"

namespace zorvik {

void WallpaperController::tellUser(const std::string& title, const std::string& message) {
    // The log keeps what the tray shows for a moment, and is all there is without a tray. A
    // message may quote a link, a package or a file name: both show it escaped.
    const std::string shown = displayText(message, kDisplayLineMaxCharacters);
    std::fprintf(stderr, "zorvik: %s: %s\n", title.c_str(), shown.c_str());
    if (shell_) shell_->showNotice(title, shown);
}

void WallpaperController::tellUser(const std::string& message) {
    const std::string shown = displayText(message, kDisplayLineMaxCharacters);
    std::fprintf(stderr, "zorvik: %s\n", shown.c_str());
    if (shell_) shell_->showNotice("Zorvik", shown);
}

void WallpaperController::noticeSettingsProblems() {
    UserDefaults& defaults = settings_->defaults();
    if (defaults.loadedDamagedFile())
        tellUser("Settings were reset",
                 "Zorvik could not read its settings file, so every setting starts from its default. "
                 "The damaged file is kept as " + defaults.damagedFileCopy().string() + ".");
    std::weak_ptr<WallpaperController> weak = weak_from_this();
    auto tell = [weak] {
        auto self = weak.lock();
        if (!self || self->toldSaveFailure_) return;
        const auto& failure = self->settings_->defaults().lastWriteFailure();
        if (!failure) return;
        self->toldSaveFailure_ = true;
        self->tellUser("Settings could not be saved",
                       "Zorvik could not save its settings (" + *failure +
                           "). Your changes stay in effect until Zorvik quits.");
    };
    saveFailureToken_ = defaults.observeWriteFailure(tell);
    tell();
}

void WallpaperController::prepareFailed(std::int64_t generation, const std::string& message,
                                        std::optional<std::string> previous) {
    // A newer reload, a stop or a failure has moved on: this error is about nothing shown.
    if (generation != generation_) return;
    keepPreviousWallpaper(message, std::move(previous));
}

void WallpaperController::keepPreviousWallpaper(const std::string& message, std::optional<std::string> previous) {
    if (windows_.empty()) {
        fail(message);
        return;
    }
    applied_ = std::move(previous);
    failure_ = message;
    state_ = "playing";
    updatePlayback();
}

void WallpaperController::fail(const std::string& message) {
    advanceGeneration();
    teardown();
    applied_.reset();
    failure_ = message;
    state_ = "failed";
    rebuildStatusMenu();
    writeMetrics();
}

}  // namespace zorvik
